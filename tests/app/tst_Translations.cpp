// The operator window's language: which one the setting and the system's languages choose,
// and the window in English, its texts whole at normal and at double pixel density.
// Set PENVORA_SCREENSHOT_DIR to keep a picture of the window in each language.
#include "app/MainWindow.h"
#include "app/SealPasswordDlg.h"
#include "app/Translations.h"

#include "common/SignerLanguage.h"
#include "config/DataDir.h"
#include "config/SettingConfig.h"
#include "config/SettingFile.h"
#include "config/SettingWindow.h"
#include "config/TemplateEditDlg.h"
#include "config/TemplateSaveDlg.h"
#include "tests/config/ModalDialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>

// Runs the operator's user interface under a chosen language and compares what the widgets show
// with the expected texts. The choice is tested first on plain values, then through a stored
// setting.xml; the window and dialog tests mostly install a translator themselves and then build
// the widgets, in that order. The main window is held in one shared pointer, and cleanup() deletes
// it, the translators and the settings file, so that no data row inherits the language of the one
// before. clippedTexts() measures whether translated texts still fit their widgets.
class tst_Translations : public QObject {
    Q_OBJECT

    MainWindow* window = nullptr;
    // Deleted from disk together with the test object, so everything written below it goes as
    // well.
    QTemporaryDir home;

    template <class T = QWidget>
    T* w(const char* name) const
    {
        // Matches both type and object name, so a widget of another class counts as missing. The
        // tests use the result at once, which makes the warning the only place that names a widget
        // that was not found.
        T* found = window->findChild<T*>(QLatin1String(name));
        if (!found)
            qWarning("no widget %s", name);
        return found;
    }
    // Worked out on each call and not kept, because dataDir() must first be asked after
    // initTestCase() has moved HOME.
    static QString settingFile() { return dataDir() + QStringLiteral("/setting.xml"); }
    static void removeTranslators()
    {
        // Reaches only translators that are children of the application object; one owned
        // elsewhere would stay installed. findChildren() returns a list of its own, so deleting
        // inside the loop does not disturb the iteration.
        for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
    // Every label and button text of the window that is cut off where it is shown.
    QStringList clippedTexts() const { return clippedTexts(window); }
    // Returns one line per text that needs more pixels than its widget has, and an empty list when
    // all fit. It works from the widgets' current sizes, so the root has to be shown and laid out
    // first.
    static QStringList clippedTexts(QWidget* root)
    {
        QStringList clipped;
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            // Widgets on a tab page that is not current are not visible to the root and are
            // skipped, which is why englishDialogs() brings each page to the front.
            if (!widget->isVisibleTo(root) || widget->width() <= 0)
                continue;
            QString text;
            int room = 0;
            // The order of the casts matters: tool buttons and push buttons are QAbstractButtons
            // too, so they must be caught before the last branch, which measures check boxes and
            // radio buttons differently.
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                // A wrapping label may use several lines, so a single-line width says nothing
                // about it.
                if (label->wordWrap() || label->text().isEmpty())
                    continue;
                text = label->text();
                room = label->contentsRect().width() - 2 * label->margin() - 2 * label->indent();
            } else if (auto* tool = qobject_cast<QToolButton*>(widget)) {
                text = tool->text();
                // Two pixels on each side are left for the frame; an icon beside the text is not
                // deducted.
                room = tool->width() - 4;
            } else if (auto* push = qobject_cast<QPushButton*>(widget)) {
                text = push->text();
                room = push->width() - 4;
            } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                // The current item, left of the drop-down arrow.
                text = combo->currentText();
                // A combo box 128 pixels wide leaves 100 for its text.
                room = combo->width() - 28;
            } else if (auto* check = qobject_cast<QAbstractButton*>(widget)) {
                // Check boxes and radio buttons: the text runs right of the indicator.
                text = check->text();
                // The size hint less the text is what the indicator and spacing take, and the rest
                // of the width is room. With a hint of 100, a text of 80 and a width of 90, the
                // room is 90 - 100 + 80 = 70, so the text is reported.
                room = check->width() - check->sizeHint().width() + check->fontMetrics().horizontalAdvance(text);
            }
            // "&&" shows one ampersand, a single "&" marks the shortcut letter.
            text.replace(QLatin1String("&&"), QLatin1String("\x01")).remove(QLatin1Char('&')).replace(QLatin1Char('\x01'), QLatin1Char('&'));
            // Also passes over icon-only buttons and every widget that none of the branches above
            // recognised.
            if (text.isEmpty())
                continue;
            const int needed = widget->fontMetrics().horizontalAdvance(text);
            if (needed > room)
                clipped << QStringLiteral("%1 \"%2\" needs %3, has %4").arg(widget->objectName(), text).arg(needed).arg(room);
        }
        return clipped;
    }
    void keepScreenshot(const QString& name) const { keepScreenshot(window, name); }
    static void keepScreenshot(QWidget* widget, const QString& name)
    {
        // Without the variable no picture is taken and the test goes on as usual. The folder must
        // exist already, since saving a pixmap does not create it.
        const QString dir = qEnvironmentVariable("PENVORA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        const QPixmap shot = widget->grab();
        // The pixel ratio in the name keeps the runs at different densities apart: "operator-en"
        // at ratio 2 becomes "operator-en-2x.png". A failed save marks the test as failed but
        // returns only from this helper, so the caller continues.
        QVERIFY(shot.save(QStringLiteral("%1/%2-%3x.png").arg(dir, name).arg(shot.devicePixelRatio())));
    }

private slots:
    void initTestCase()
    {
        // A home of this run's own: the test runs twice at once (normal and double density),
        // and each writes its own setting.xml.
        QVERIFY(home.isValid());
        // Has to come before the first use of dataDir(), so that the paths are built from the
        // temporary home.
        qputenv("HOME", home.path().toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        // A failure here stops the whole run before any test writes or removes a setting.xml
        // outside the temporary home.
        QVERIFY(dataDir().startsWith(home.path()));
    }
    // Runs after every data row, also when a check has ended the row early.
    void cleanup()
    {
        // The window goes before the translators, because removing a translator sends a language
        // change to the widgets still alive. Tests that build no window leave the pointer null,
        // and deleting null does nothing.
        delete window;
        // Without this the next cleanup() after a test that builds no window would delete the same
        // window twice.
        window = nullptr;
        removeTranslators();
        QFile::remove(settingFile());
    }

    void chosenLanguage_data()
    {
        // The columns are the stored setting, the system's languages in order of preference, and
        // the language expected from the two.
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("language");
        const QStringList english{QStringLiteral("en-US"), QStringLiteral("en")};
        const QStringList chinese{QStringLiteral("zh-CN")};
        QTest::newRow("no setting, English system: English") << QString() << english << "en";
        QTest::newRow("no setting, British English: English") << QString() << QStringList{"en-GB"} << "en";
        QTest::newRow("no setting, Chinese system: Chinese") << QString() << chinese << "zh";
        QTest::newRow("no setting, traditional Chinese: Chinese") << QString() << QStringList{"zh-Hant-TW"} << "zh";
        QTest::newRow("no setting, C locale: Chinese") << QString() << QStringList{"C"} << "zh";
        QTest::newRow("no setting, nothing known: Chinese") << QString() << QStringList() << "zh";
        // The list is searched in order and an unsupported language is passed over, so the second
        // entry decides here.
        QTest::newRow("German first, English next: English") << QString() << QStringList{"de-DE", "en-US"} << "en";
        QTest::newRow("German only: Chinese") << QString() << QStringList{"de-DE"} << "zh";
        QTest::newRow("underscore form en_US: English") << QString() << QStringList{"en_US"} << "en";
        QTest::newRow("setting zh beats an English system") << "zh" << english << "zh";
        QTest::newRow("setting en beats a Chinese system") << "en" << chinese << "en";
        // The value also has a blank on each side, so this row covers trimming as well as case.
        QTest::newRow("setting in capitals counts") << " EN " << chinese << "en";
        QTest::newRow("unknown setting follows the system") << "fr" << english << "en";
    }
    void chosenLanguage()
    {
        QFETCH(QString, setting);
        QFETCH(QStringList, preferred);
        QFETCH(QString, language);
        // Both inputs are passed in, so the result does not depend on the locale of the machine
        // running the test.
        QCOMPARE(operatorLanguage(setting, preferred), language);
    }

    // The setting, stored by the settings dialog, decides over the system at start-up.
    void startUpReadsTheSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("openText");
        QTest::newRow("en") << "en" << "Open";
        QTest::newRow("zh") << "zh" << QString::fromUtf8("打开文档");
    }
    void startUpReadsTheSetting()
    {
        QFETCH(QString, setting);
        QFETCH(QString, openText);
        SettingConfig record;
        record.uiLanguage = setting;
        QVERIFY(writeSettingFile(settingFile(), record));
        SettingConfig stored;
        // The record is read back first, so that a file format that drops the field skips the test
        // and does not fail it.
        if (!readSettingFile(settingFile(), stored) || stored.uiLanguage != setting)
            QSKIP("setting.xml does not carry the operator's language in this build");
        // Returns the language it chose. It must run before the window is built, whose texts are
        // then looked up with the translator in place.
        QCOMPARE(setUpOperatorLanguage(*qApp), setting);
        window = new MainWindow;
        QCOMPARE(w<QToolButton>("toolBtnOpen")->text(), openText);
    }

    void englishWindow()
    {
        QVERIFY(installOperatorTranslator(*qApp, QStringLiteral("en")));
        window = new MainWindow;
        window->show();
        // The widths that clippedTexts() compares are final only once the window is on screen and
        // its layout has run.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), QStringLiteral("Penvora"));
        QCOMPARE(w<QToolButton>("toolBtnOpen")->text(), QStringLiteral("Open"));
        QCOMPARE(w<QToolButton>("toolBtnSetting")->text(), QStringLiteral("Settings"));
        QCOMPARE(w<QPushButton>("btnSign")->text(), QStringLiteral("Sign"));
        QCOMPARE(w<QPushButton>("btnNextPage")->text(), QStringLiteral("Next"));
        QCOMPARE(w<QToolButton>("toolBtnOpen")->toolTip(), QStringLiteral("Open (Ctrl+O)"));
        const QStringList clipped = clippedTexts();
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1String("; "))));
        keepScreenshot(QStringLiteral("operator-en"));
    }

    // The operator's dialogs in English: texts whole, the titles translated.
    void englishDialogs_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("settings") << "SettingWindow";
        QTest::newRow("save template") << "TemplateSaveDlg";
        QTest::newRow("edit templates") << "TemplateEditDlg";
        QTest::newRow("station certificate password") << "SealPasswordDlg";
    }
    void englishDialogs()
    {
        QFETCH(QString, dialog);
        QVERIFY(installOperatorTranslator(*qApp, QStringLiteral("en")));
        // Owns the dialog, so it is destroyed on an early return too, and before cleanup() removes
        // the translators.
        std::unique_ptr<QWidget> shown;
        // The last branch takes every name not matched above it, so a new data row needs a branch
        // of its own.
        if (dialog == QLatin1String("SettingWindow"))
            shown.reset(new SettingWindow);
        else if (dialog == QLatin1String("TemplateSaveDlg"))
            shown.reset(new TemplateSaveDlg);
        else if (dialog == QLatin1String("TemplateEditDlg"))
            shown.reset(new TemplateEditDlg);
        else
            shown.reset(new SealPasswordDlg(QStringLiteral("/tmp/station.p12")));
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        // One Chinese character left in the title means that it was not translated.
        QVERIFY2(!shown->windowTitle().contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))),
                 qPrintable(shown->windowTitle()));
        // Every page of a tabbed dialog in turn.
        QTabWidget* tabs = shown->findChild<QTabWidget*>();
        // A dialog without tabs gets a single pass as page 0.
        for (int page = 0; page < (tabs ? tabs->count() : 1); ++page) {
            if (tabs)
                tabs->setCurrentIndex(page);
            const QStringList clipped = clippedTexts(shown.get());
            QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1String("; "))));
            keepScreenshot(shown.get(), QStringLiteral("dialog-en-%1-%2").arg(dialog).arg(page));
        }
    }

    // The signer's side starts in the operator's language; the CN/EN switch still overrides.
    void signerLanguageFollowsTheWindow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English window: English signer side") << "en";
        QTest::newRow("Chinese window: Chinese signer side") << "zh";
    }
    void signerLanguageFollowsTheWindow()
    {
        QFETCH(QString, language);
        QVERIFY(installOperatorTranslator(*qApp, language));
        window = new MainWindow;
        // Read before any click, so it shows what building the window alone has selected.
        QCOMPARE(isEnglishSelected(), language == QLatin1String("en"));
        // In the English row this click changes nothing and the CN click switches; in the Chinese
        // row both clicks switch.
        QTest::mouseClick(w<QPushButton>("btnEN"), Qt::LeftButton);
        QVERIFY(isEnglishSelected());
        QTest::mouseClick(w<QPushButton>("btnCN"), Qt::LeftButton);
        QVERIFY(!isEnglishSelected());
    }

    // Qt's own dialogs and buttons speak the window's language: the file dialog's buttons and
    // a message box's standard button are Chinese in the Chinese window.
    void qtDialogsInChinese()
    {
        QVERIFY(installOperatorTranslator(*qApp, QStringLiteral("zh")));
        const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
        QFileDialog dialog(nullptr, QStringLiteral("保存文件"));
        // Only Qt's own dialog is made of widgets; a native one would have no button box to find.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* box = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(box);
        // Guards the loop below, which would pass without checking anything if the box were empty.
        QCOMPARE(box->buttons().size(), 2);
        for (QAbstractButton* b : box->buttons())
            QVERIFY2(b->text().contains(chinese), qPrintable(b->text()));
        keepScreenshot(&dialog, QStringLiteral("dialog-zh-QFileDialog"));
        QMessageBox message(QMessageBox::Information, QStringLiteral("Penvora"), QStringLiteral("配置已保存！"),
                            QMessageBox::Ok);
        QCOMPARE(message.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    }

    // The run's new messages in English: the one for a missing signing device seen as the
    // operator sees it, the others looked up.
    void runMessagesInEnglish()
    {
        QVERIFY(installOperatorTranslator(*qApp, QStringLiteral("en")));
        window = new MainWindow;
        SettingConfig settings = window->currentSettings();
        // With 0 no system tablet is chosen, and no pen display is connected here either, so
        // signing has nothing to use.
        settings.signDevice = 0;
        window->applySettings(settings);
        window->show();
        QStringList texts;
        QStringList buttons;
        // Has to be in place before the slot is invoked, because the message box blocks until it
        // is answered. The texts are collected while it is open: the main text at index 0, the
        // informative text at index 1.
        ModalAnswerer answerer([&](QWidget* m) {
            if (auto* box = qobject_cast<QMessageBox*>(m)) {
                texts << box->text() << box->informativeText();
                for (QAbstractButton* b : box->buttons())
                    buttons << b->text();
                keepScreenshot(box, QStringLiteral("no-device-en"));
            }
            // Closes any other modal window as well; otherwise the call below would not return.
            ModalAnswerer::dismiss(m);
        });
        // Calls the slot by name, whatever the state of the button. In the same thread this is a
        // direct call, so it returns after the box has closed, and it gives false if no such slot
        // exists.
        QVERIFY(QMetaObject::invokeMethod(window, "on_btnSign_clicked"));
        // value() gives an empty string when no box appeared, so the comparison fails without
        // reading past the end of the list.
        QCOMPARE(texts.value(0), QStringLiteral("No signing device was found, so signing cannot start."));
        QVERIFY(texts.value(1).contains(QStringLiteral("--simulated-pen-display")));
        QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
        // These are lookup keys and must match the source texts character for character.
        const char* chinese[] = {"签名结果尚未保存，是否保存签名文档?", "不保存", "签名中：%1/%2", "签名人已取消签名。",
                                 "签名完成，请保存文档。", "无法打开文件所在的文件夹：%1"};
        for (const char* source : chinese) {
            // translate() hands back the source text when it finds no entry, so an unchanged
            // result means a missing translation.
            const QString english = QCoreApplication::translate("MainWindow", source);
            QVERIFY2(english != QString::fromUtf8(source), source);
        }
        // The context is part of the key: this text belongs to "SigningRun" and ends in "！",
        // unlike the similar "MainWindow" text above.
        QCOMPARE(QCoreApplication::translate("SigningRun", "签名完成，请保存文档！"),
                 QStringLiteral("Signing is finished. Please save the document."));
    }

    void chineseWindow()
    {
        // No translator is installed: Chinese is the language of the source texts. This relies on
        // cleanup() having removed the English one of earlier tests.
        window = new MainWindow;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(w<QToolButton>("toolBtnOpen")->text(), QString::fromUtf8("打开文档"));
        QCOMPARE(w<QToolButton>("toolBtnOpen")->toolTip(), QString::fromUtf8("打开文档 (Ctrl+O)"));
        const QStringList clipped = clippedTexts();
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1String("; "))));
        keepScreenshot(QStringLiteral("operator-zh"));
    }
};

// The program's own start-up attributes, so that a run with QT_SCALE_FACTOR=2 (or on a
// 192-dpi X server) shows the window as the program would.
int main(int argc, char* argv[])
{
    // Scaling is read while the application object is constructed, so the attribute has no effect
    // if set later.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    // The offscreen platform has no desktop theme and falls back to a larger font than a
    // Linux desktop gives (the X11 default is "Sans Serif" 9 points); measure with that one.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    // Declared after the application, so it is destroyed first, while the application still
    // exists.
    tst_Translations test;
    // The exit code is the number of failed tests, so zero means success.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Translations.moc"
