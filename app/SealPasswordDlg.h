// Asks the operator for the password of the station's signing key. The password is checked
// against the key before the dialog closes, and lives only in memory.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class SealPasswordDlg : public QDialog {
    Q_OBJECT

public:
    SealPasswordDlg(const QString& certificatePath, QWidget* parent = nullptr);
    ~SealPasswordDlg() override;

    // The accepted password; empty until the dialog was accepted.
    QString password() const { return m_accepted; }

public slots:
    void accept() override;

private:
    QString m_certificatePath;
    QString m_accepted;
    QLabel* m_prompt = nullptr;
    QLabel* m_error = nullptr;
    QLineEdit* m_edit = nullptr;
};
