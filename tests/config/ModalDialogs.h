// Answers the modal dialogs a test provokes: every modal widget that comes up is recorded
// and handed to an answer (by default: press its first button, or reject it).
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>

class ModalAnswerer : public QObject {
public:
    struct Seen {
        QString className;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        QWidget* parent = nullptr;
    };

    explicit ModalAnswerer(std::function<void(QWidget*)> answer = nullptr) : m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    QList<Seen> seen;
    bool stuck = false;  // a dialog stayed open after its answer and was closed by force

    // The default answer: a message box's first button, any other dialog rejected.
    static void dismiss(QWidget* w)
    {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            if (!box->buttons().isEmpty()) {
                box->buttons().first()->click();
                return;
            }
        }
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
    }

    // Answers a file dialog with path (an empty path cancels it). The name goes straight into
    // the dialog's file name field, which selectFile() leaves alone while that field has focus.
    static void chooseFile(QFileDialog* dialog, const QString& path)
    {
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->setText(path);
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    }

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        for (const QPointer<QWidget>& done : m_handled) {
            if (done != w)
                continue;
            // An answer that did not close its dialog would hang the test: give up on it.
            if (m_sinceAnswer.elapsed() > 3000) {
                stuck = true;
                if (auto* dialog = qobject_cast<QDialog*>(w))
                    dialog->done(QDialog::Rejected);
                else
                    w->close();
            }
            return;
        }
        m_handled.append(w);
        m_sinceAnswer.start();
        Seen s;
        s.className = QString::fromLatin1(w->metaObject()->className());
        s.title = w->windowTitle();
        s.parent = w->parentWidget();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            s.text = box->text();
            s.icon = box->icon();
            for (QAbstractButton* b : box->buttons())
                s.buttons.append(b->text());
        }
        seen.append(s);
        if (m_answer)
            m_answer(w);
        else
            dismiss(w);
    }

    std::function<void(QWidget*)> m_answer;
    QTimer m_timer;
    QList<QPointer<QWidget>> m_handled;
    QElapsedTimer m_sinceAnswer;
};
