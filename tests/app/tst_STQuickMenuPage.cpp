// The start page and the "打开模板" button: the form link from setting.xml, opening through
// the page, and the messages when that fails.
#include "app/MainWindow.h"
#include "app/STQuickMenuPage.h"

#include "config/DataDir.h"
#include "config/SettingFile.h"
#include "tests/config/ModalDialogs.h"
#include "tests/viewer/TestPdfs.h"
#include "viewer/PdfViewer.h"

#include <QAction>
#include <QFileDialog>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QTextDocument>
#include <QToolButton>
#include <QPushButton>
#include <QtTest>

class tst_STQuickMenuPage : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Owned by hand: startWith() and cleanup() delete it and reset it to null, so a second delete
    // does nothing.
    MainWindow* window = nullptr;

    STQuickMenuPage* page() const { return window->findChild<STQuickMenuPage*>(); }
    QLabel* link() const { return page()->findChild<QLabel*>(QStringLiteral("labelQuickTemplatePath")); }
    PdfViewer* viewer() const { return window->findChild<PdfViewer*>(QStringLiteral("Viewer")); }

    static QString settingPath() { return dataDir() + QStringLiteral("/setting.xml"); }

    // Writes setting.xml with this form path (or removes it for a null path) and builds the
    // window, which builds the start page.
    void startWith(const QString& form, bool withFile = true)
    {
        delete window;
        window = nullptr;
        QFile::remove(settingPath());
        // withFile alone decides whether the file exists: startWith(QString()) writes one with an
        // empty form path, startWith(QString(), false) leaves none. The tests expect a visible,
        // empty link in the first case and a hidden one in the second.
        if (withFile) {
            SettingConfig s;
            s.pdfTemplate = form;
            QVERIFY(writeSettingFile(settingPath(), s));
        }
        // Built after the file is in place, because the start page takes the form path from it
        // during construction.
        window = new MainWindow;
        window->show();
        // The visibility checks and mouse clicks that follow need a window that is really on the
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    // Writes a PDF of equal pages into the temporary directory and returns its path, or an empty
    // string when writing failed.
    QString pdf(const QString& name, int pages = 2)
    {
        const QString path = dir.filePath(name);
        return TestPdfs::writeUniform(path, pages, QSizeF(200, 300)) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        // Switches QStandardPaths to its test locations before the first test removes or writes a
        // setting file.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
    }
    void cleanup()
    {
        delete window;
        window = nullptr;
        QFile::remove(settingPath());
    }

    void form()
    {
        startWith(QString(), false);
        STQuickMenuPage* p = page();
        QVERIFY(p);
        QCOMPARE(p->parentWidget()->objectName(), QStringLiteral("centralwidget"));
        QCOMPARE(p->size(), QSize(590, 400));
        QVERIFY(p->windowTitle().isEmpty());
        QVERIFY(p->isVisible());
        // The page's geometry is relative to centralwidget and the rectangle to the window, so the
        // comparison takes both origins to coincide.
        QCOMPARE(p->geometry().center(), window->rect().center());
        auto* open = p->findChild<QPushButton*>(QStringLiteral("btnOpenPdf"));
        QCOMPARE(open->text(), QStringLiteral("打开PDF文件"));
        QCOMPARE(open->geometry(), QRect(335, 80, 200, 50));
        auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(open->graphicsEffect());
        QVERIFY(shadow);
        QCOMPARE(shadow->offset(), QPointF(0, 0));
        QCOMPARE(shadow->color(), QColor(100, 100, 100, 80));
        QCOMPARE(shadow->blurRadius(), 10.0);
        QCOMPARE(p->findChild<QWidget*>(QStringLiteral("btnClose"))->geometry(), QRect(566, 0, 24, 24));
        QCOMPARE(p->findChild<QWidget*>(QStringLiteral("labImg1"))->geometry(), QRect(0, 5, 270, 390));
        auto* heading = p->findChild<QLabel*>(QStringLiteral("label"));
        QCOMPARE(heading->text(), QStringLiteral("从模板打开"));
        QVERIFY(heading->font().bold());
        QCOMPARE(link()->geometry(), QRect(340, 240, 231, 101));
        QVERIFY(link()->wordWrap());
        QVERIFY(link()->alignment().testFlag(Qt::AlignTop));
        QVERIFY(p->styleSheet().contains(QStringLiteral("btnOpenPdf")));
    }

    void linkHiddenWithoutSettingFile()
    {
        startWith(QString(), false);
        QVERIFY(!link()->isVisible());
    }

    void emptyFormPathGivesAnEmptyLink()
    {
        startWith(QString());
        QVERIFY(link()->isVisible());
        // The label holds HTML; a text document reduces it to what the user would read, so an
        // empty link may still contain tags.
        QTextDocument doc;
        doc.setHtml(link()->text());
        QVERIFY(doc.toPlainText().isEmpty());
    }

    // A path with markup characters is shown as it is and opens the right file.
    void linkOpensTheForm()
    {
        // Put into HTML unescaped, "<b>" would vanish as a tag and "&amp;" would shrink to "&", so
        // the visible text would differ from the path. Three pages, not the default two, identify
        // this file in the viewer.
        const QString form = pdf(QStringLiteral("form <b>&amp; x.pdf"), 3);
        QVERIFY(!form.isEmpty());
        startWith(form);
        QTextDocument doc;
        doc.setHtml(link()->text());
        QCOMPARE(doc.toPlainText(), form);
        QVERIFY(link()->text().contains(QStringLiteral("color:#1080F0;text-decoration:none")));
        QCOMPARE(link()->contextMenuPolicy(), Qt::NoContextMenu);
        // The link target carried by the signal is made up on purpose: the configured form must
        // open whatever the signal says.
        emit link()->linkActivated(QStringLiteral("anything"));
        QVERIFY(!page()->isVisible());
        QCOMPARE(viewer()->pageImageCount(), 3);
        QCOMPARE(window->windowTitle(), QStringLiteral("Penvora  ") + QDir::toNativeSeparators(form));
    }

    void linkToAMissingForm()
    {
        startWith(dir.filePath(QStringLiteral("gone.pdf")));
        // Must exist before the signal is emitted, since the message box appears and has to be
        // answered during the emit.
        ModalAnswerer answerer;
        emit link()->linkActivated(QString());
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().text, QStringLiteral("打开PDF文件失败，请检查文件是否有效！"));
        QCOMPARE(answerer.seen.first().parent, page());
        QCOMPARE(answerer.seen.first().icon, QMessageBox::Critical);
        // After a failure the page stays, so the user can choose something else.
        QVERIFY(page()->isVisible());
    }

    void openPdfButton_data()
    {
        QTest::addColumn<QByteArray>("bytes");  // empty: cancel the dialog
        QTest::addColumn<bool>("opens");
        QTest::addColumn<int>("messages");
        // "pdf" is only a marker that makes openPdfButton() generate a real PDF; other bytes that
        // are not empty are written to the file as they stand.
        QTest::newRow("a PDF opens and hides the page") << QByteArray("pdf") << true << 0;
        QTest::newRow("a non-PDF is reported with the page as parent") << QByteArray("text") << false << 1;
        QTest::newRow("a cancelled dialog says nothing") << QByteArray() << false << 0;
    }
    void openPdfButton()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, opens);
        QFETCH(int, messages);
        startWith(QString(), false);
        QString path;
        if (bytes == "pdf")
            path = pdf(QStringLiteral("button.pdf"));
        else if (!bytes.isEmpty())
            QVERIFY(TestPdfs::writeBytes(path = dir.filePath(QStringLiteral("text.pdf")), bytes));
        QList<QWidget*> boxParents;
        // The path is captured by value, so it must be settled before this line. A file dialog
        // gets that path, where an empty one stands for cancelling, and other dialogs are
        // dismissed.
        ModalAnswerer answerer([path](QWidget* w) {
            if (auto* d = qobject_cast<QFileDialog*>(w)) {
                ModalAnswerer::chooseFile(d, path);
                return;
            }
            ModalAnswerer::dismiss(w);
        });
        QTest::mouseClick(page()->findChild<QPushButton*>(QStringLiteral("btnOpenPdf")), Qt::LeftButton);
        // One entry for the file dialog plus the expected message boxes: 1 + 0 for a PDF or a
        // cancelled dialog, 1 + 1 for a file that is no PDF.
        QCOMPARE(answerer.seen.size(), 1 + messages);
        QCOMPARE(answerer.seen.first().parent, window);  // the file dialog belongs to the window
        if (messages) {
            QCOMPARE(answerer.seen.at(1).text, QStringLiteral("打开PDF文件失败，请检查文件是否有效！"));
            QCOMPARE(answerer.seen.at(1).parent, page());
        }
        // The page hides exactly when a document was opened; a failed or cancelled choice leaves
        // it where it was.
        QCOMPARE(page()->isVisible(), !opens);
        QCOMPARE(viewer()->pageImageCount() > 0, opens);
    }

    void closeButtonHidesUntilADocumentWasClosed()
    {
        startWith(QString(), false);
        QTest::mouseClick(page()->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
        QVERIFY(!page()->isVisible());
        // Resizing the window must not bring back a page that the user closed.
        window->resize(1500, 900);
        QVERIFY(!page()->isVisible());
        bool cancelled = false;
        QVERIFY(window->openDocument(pdf(QStringLiteral("c.pdf")), cancelled));
        QVERIFY(!page()->isVisible());
        // The closing command is reached through the actions attached to the tool button, not
        // through a click on it.
        for (QAction* a :
             window->findChildren<QToolButton*>(QStringLiteral("toolBtnClose")).first()->actions())
            a->trigger();
        QVERIFY(page()->isVisible());
    }

    void openTemplateButton_data()
    {
        QTest::addColumn<QString>("form");  // "pdf", "text", "missing", "empty"
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        QTest::newRow("a configured form opens") << "pdf" << QString() << 0;
        QTest::newRow("a form that is no PDF")
            << "text" << QStringLiteral("打开PDF文件失败，请检查文件是否有效！")
            << int(QMessageBox::Critical);
        // A form that is missing and one that was not configured give the same hint, as
        // information and not as an error.
        QTest::newRow("a missing form")
            << "missing" << QStringLiteral("未找到PDF模板文件，请先指定！") << int(QMessageBox::Information);
        QTest::newRow("no form configured")
            << "empty" << QStringLiteral("未找到PDF模板文件，请先指定！") << int(QMessageBox::Information);
    }
    void openTemplateButton()
    {
        QFETCH(QString, form);
        QFETCH(QString, message);
        QFETCH(int, icon);
        QString path;
        if (form == QLatin1String("pdf"))
            path = pdf(QStringLiteral("template form.pdf"), 4);
        else if (form == QLatin1String("text"))
            QVERIFY(TestPdfs::writeBytes(path = dir.filePath(QStringLiteral("t.pdf")), "not a pdf"));
        else if (form == QLatin1String("missing"))
            path = dir.filePath(QStringLiteral("missing.pdf"));
        // For "empty" the path is still null here, but the setting file is written all the same,
        // with no form in it.
        startWith(path);
        ModalAnswerer answerer;
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnOpenTemplate")), Qt::LeftButton);
        if (message.isEmpty()) {
            QVERIFY(answerer.seen.isEmpty());
            QCOMPARE(viewer()->pageImageCount(), 4);
            QVERIFY(!page()->isVisible());
            // Leaves before the checks below, which read the first recorded dialog and need one to
            // exist.
            return;
        }
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().text, message);
        QCOMPARE(int(answerer.seen.first().icon), icon);
        // The button sits in the window, so its message belongs to the window; the page's own link
        // and button use the page as parent.
        QCOMPARE(answerer.seen.first().parent, window);
        QCOMPARE(answerer.seen.first().title, QStringLiteral("Penvora"));
        QVERIFY(page()->isVisible());
    }
};

QTEST_MAIN(tst_STQuickMenuPage)
#include "tst_STQuickMenuPage.moc"
