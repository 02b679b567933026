// The settings dialog: what it shows from setting.xml, what "保存" writes and hands on, and a
// failed write.
#include "config/DataDir.h"
#include "config/SettingConfig.h"
#include "config/SettingFile.h"
#include "common/ProgramVersion.h"
#include "config/SettingWindow.h"
#include "config/SettingsApply.h"
#include "tests/config/DialogLayout.h"
#include "tests/config/HostileFiles.h"
#include "tests/config/ModalDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

// Drives the settings dialog through its child widgets and checks what it shows, stores and passes
// on. Each test starts without a settings file and with an empty list of received records. A test
// that needs stored settings writes them before it builds the dialog, and builds a second dialog
// to see what a later opening would show. The receiver registered at the start collects each
// record the dialog hands on, so a test can compare that record with the file. Message boxes and
// file dialogs are met by a ModalAnswerer, which has to exist before the click that opens them.
class tst_SettingWindow : public QObject {
    Q_OBJECT

    QList<SettingConfig> received;

    // Looks through the whole widget tree under w, so a field is found on whichever tab it sits.
    // Both the object name and the type must match, otherwise findChild gives null. The callers
    // use the pointer at once, which makes the object names in the dialog part of what these tests
    // depend on.
    template <class T>
    static T* child(QWidget* w, const char* name)
    {
        return w->findChild<T*>(QLatin1String(name));
    }

    // Clears whatever stands at the settings path. failedWriteIsReported leaves a directory there,
    // which QFile::remove cannot delete, hence the separate branch. When nothing is there, remove
    // just returns false and the result is ignored.
    static void removeSettingFile()
    {
        const QString path = settingFilePath();
        QFileInfo info(path);
        if (info.isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }

private slots:
    void initTestCase()
    {
        // Has to come before any path is asked for, so that locations taken from QStandardPaths
        // are the test ones and not those of the user running the tests.
        QStandardPaths::setTestModeEnabled(true);
        // Registered once for the whole run. The lambda holds this, which is fine because the test
        // object outlives all its test functions.
        setSettingsReceiver([this](const SettingConfig& s) { received.append(s); });
    }
    void init()
    {
        // Cleaning happens before a test and not after it, because a failed QVERIFY or QCOMPARE
        // returns early and would skip clean-up code at the end of that test.
        removeSettingFile();
        received.clear();
    }
    void cleanupTestCase() { removeSettingFile(); }

    // init() has removed the file, so the values here are the built-in defaults.
    void showsDefaultsWithoutAFile()
    {
        SettingWindow dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("SettingWindow"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("软件设置 Version:%1 Built on %2").arg(programVersion(), programBuildNumber()));
        QCOMPARE(dialog.size(), QSize(640, 530));
        QCOMPARE(dialog.contextMenuPolicy(), Qt::NoContextMenu);
        QVERIFY(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!dialog.windowIcon().isNull());
        QVERIFY(!dialog.styleSheet().isEmpty());
        auto* tabs = child<QTabWidget>(&dialog, "tabWidget");
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QStringLiteral("签名设置"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("页面设置"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("其它设置"));
        auto* w = child<QSpinBox>(&dialog, "spinBoxW");
        auto* h = child<QSpinBox>(&dialog, "spinBoxH");
        QCOMPARE(w->value(), 128);
        QCOMPARE(w->minimum(), 128);
        QCOMPARE(w->maximum(), 640);
        QCOMPARE(h->value(), 64);
        // The box accepts heights up to 640 although the height used is at most 480. A height
        // between the two can therefore be entered and stored, and is cut only when the settings
        // are loaded for use.
        QCOMPARE(h->maximum(), 640);
        QCOMPARE(w->geometry(), QRect(130, 20, 51, 22));
        QVERIFY(child<QRadioButton>(&dialog, "radioSign")->isChecked());
        // In a button text a single & marks the shortcut key, so a visible one is written twice.
        // text() returns the doubled form, while the screen shows 签名&指纹.
        QCOMPARE(child<QRadioButton>(&dialog, "radioBoth")->text(), QStringLiteral("签名&&指纹"));
        QVERIFY(child<QCheckBox>(&dialog, "checkSyncPagePosition")->isChecked());
        QVERIFY(child<QCheckBox>(&dialog, "checkSoud")->isChecked());
        QCOMPARE(child<QSpinBox>(&dialog, "spinBoxFingerThreshold")->value(), 60);
        QVERIFY(child<QLineEdit>(&dialog, "editTemplatePath")->text().isEmpty());
        QVERIFY(child<QLineEdit>(&dialog, "editSavePath")->text().isEmpty());
        QCOMPARE(child<QPushButton>(&dialog, "btnSaveSetting")->geometry(), QRect(510, 480, 90, 31));
        QCOMPARE(child<QPushButton>(&dialog, "btnCancelSetting")->text(), QStringLiteral("关闭"));
    }

    void showsTheFileClampedForUse()
    {
        SettingConfig stored;
        // Both sides lie outside the range, in opposite directions: width 1000 is cut to 640 and
        // height 10 is raised to 64.
        stored.markSize = QSize(1000, 10);
        // 7 belongs to none of the three radio buttons, so the dialog has to fall back to
        // radioSign. The values seen in use are 2 for radioFinger and 3 for radioBoth.
        stored.markType = 7;
        stored.pageSync = false;
        stored.soundEnabled = false;
        stored.fingerThreshold = 42;
        stored.pdfTemplate = QStringLiteral("/forms/form.pdf");
        stored.defaultSaveDir = QStringLiteral("/out");
        QVERIFY(writeSettingFile(settingFilePath(), stored));
        SettingWindow dialog;
        QCOMPARE(child<QSpinBox>(&dialog, "spinBoxW")->value(), 640);
        QCOMPARE(child<QSpinBox>(&dialog, "spinBoxH")->value(), 64);
        QVERIFY(child<QRadioButton>(&dialog, "radioSign")->isChecked());
        QVERIFY(!child<QCheckBox>(&dialog, "checkSyncPagePosition")->isChecked());
        QVERIFY(!child<QCheckBox>(&dialog, "checkSoud")->isChecked());
        QCOMPARE(child<QSpinBox>(&dialog, "spinBoxFingerThreshold")->value(), 42);
        QCOMPARE(child<QLineEdit>(&dialog, "editTemplatePath")->text(), stored.pdfTemplate);
        // The tool tip must repeat the whole path, since a line edit shows only as much of a long
        // one as its width allows.
        QCOMPARE(child<QLineEdit>(&dialog, "editTemplatePath")->toolTip(), stored.pdfTemplate);
        QCOMPARE(child<QLineEdit>(&dialog, "editSavePath")->toolTip(), stored.defaultSaveDir);

        // Now a type that is valid and a height that is too large: 600 must show as 480, which
        // pins the upper height limit apart from the 640 of the width. A new dialog is built so
        // that the rewritten file is read.
        stored.markType = 2;
        stored.markSize = QSize(200, 600);
        QVERIFY(writeSettingFile(settingFilePath(), stored));
        SettingWindow again;
        QVERIFY(child<QRadioButton>(&again, "radioFinger")->isChecked());
        QCOMPARE(child<QSpinBox>(&again, "spinBoxH")->value(), 480);
    }

    // Follows one save to its three results: the record given to the receiver, the raw file, and
    // the settings loaded for use. The first two keep what was entered; the limits are applied
    // only in the third.
    void saveWritesTheFileAndHandsTheRecordOn()
    {
        SettingWindow dialog;
        dialog.show();
        child<QSpinBox>(&dialog, "spinBoxW")->setValue(300);
        child<QSpinBox>(&dialog, "spinBoxH")->setValue(600);  // above the limit for use
        child<QRadioButton>(&dialog, "radioBoth")->setChecked(true);
        child<QCheckBox>(&dialog, "checkSoud")->setChecked(false);
        child<QSpinBox>(&dialog, "spinBoxFingerThreshold")->setValue(70);
        // The spaces around the path are deliberate. They must survive in the record handed on and
        // also through writing and reading the XML, so trimming at any of these steps would fail
        // the test.
        child<QLineEdit>(&dialog, "editTemplatePath")->setText(QStringLiteral(" /表单.pdf "));
        QCheckBox* opaqueInk = child<QCheckBox>(&dialog, "checkOpaqueInk");
        QCOMPARE(opaqueInk->text(), QStringLiteral("墨迹不透明"));
        QVERIFY(!opaqueInk->isChecked());
        opaqueInk->setChecked(true);
        // Built before the click because the message box is modal: something has to answer it
        // while the click is still being handled. It also notes the text, title, icon, buttons and
        // parent of what it met, for the checks below.
        ModalAnswerer answerer;
        QTest::mouseClick(child<QPushButton>(&dialog, "btnSaveSetting"), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().text, QStringLiteral("配置已保存！"));
        QCOMPARE(answerer.seen.first().title, QStringLiteral("Penvora"));
        QCOMPARE(answerer.seen.first().icon, QMessageBox::Information);
        QCOMPARE(answerer.seen.first().buttons, QStringList{QStringLiteral("确定")});
        // The box for a successful save has no parent, unlike the warnings about refused input,
        // which belong to the dialog.
        QVERIFY(!answerer.seen.first().parent);
        QVERIFY(dialog.isVisible());  // the dialog stays open

        // Exactly one record for one click; a second call of the receiver would show up here.
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().markSize, QSize(300, 600));
        QCOMPARE(received.first().markType, 3);
        QVERIFY(!received.first().soundEnabled);
        QCOMPARE(received.first().pdfTemplate, QStringLiteral(" /表单.pdf "));
        QVERIFY(received.first().opaqueInk);

        // readSettingFile gives the stored values without limits, so the height is still 600.
        // loadSettingsForUse reads the same file and returns 480; the width of 300 is within range
        // and stays the same in both.
        SettingConfig raw;
        QVERIFY(readSettingFile(settingFilePath(), raw));
        QCOMPARE(raw.markSize, QSize(300, 600));
        QCOMPARE(raw.fingerThreshold, 70u);
        QCOMPARE(raw.pdfTemplate, QStringLiteral(" /表单.pdf "));
        SettingConfig forUse;
        QVERIFY(loadSettingsForUse(forUse));
        QCOMPARE(forUse.markSize, QSize(300, 480));
        SettingWindow again;
        QVERIFY(child<QCheckBox>(&again, "checkOpaqueInk")->isChecked());
    }

    // A write that fails must be reported as an error and must not reach the receiver, otherwise
    // the running program would use settings that are not in the file.
    void failedWriteIsReported()
    {
        SettingConfig before;
        before.fingerThreshold = 33;
        // mkpath creates the settings path itself as a directory, so no file can be put in its
        // place.
        QVERIFY(QDir().mkpath(settingFilePath()));  // a directory where the file should be
        SettingWindow dialog;
        ModalAnswerer answerer;
        QTest::mouseClick(child<QPushButton>(&dialog, "btnSaveSetting"), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().text, QStringLiteral("配置保存失败！"));
        // The icon tells the outcomes apart: Critical for a failed write, Warning for input that
        // is refused, Information for success.
        QCOMPARE(answerer.seen.first().icon, QMessageBox::Critical);
        QCOMPARE(answerer.seen.first().buttons, QStringList{QStringLiteral("确定")});
        QVERIFY(received.isEmpty());
    }

    void aFullDiskKeepsTheSavedSettings()
    {
        SettingConfig stored;
        stored.fingerThreshold = 42;
        stored.markSize = QSize(300, 200);
        QVERIFY(writeSettingFile(settingFilePath(), stored));
        // The raw bytes are kept, not the parsed values, so that even a partial rewrite that still
        // parses would be noticed.
        const QByteArray old = hostile::readBytes(settingFilePath());
        SettingWindow dialog;
        // Makes the new content about 4000 characters longer than the old, far beyond the 100
        // spare bytes allowed below. The write must therefore run out of room after it has begun.
        child<QLineEdit>(&dialog, "editSavePath")->setText(QString(4000, QLatin1Char('d')));
        ModalAnswerer answerer;
        {
            // The limit lasts only as long as this object, so the block ends it right after the
            // click. The checks and the next dialog then run under normal conditions.
            hostile::DiskFullAfter full(old.size() + 100);
            QTest::mouseClick(child<QPushButton>(&dialog, "btnSaveSetting"), Qt::LeftButton);
        }
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().text, QStringLiteral("配置保存失败！"));
        QVERIFY(received.isEmpty());
        // The next start still finds the operator's settings, not the defaults.
        QCOMPARE(hostile::readBytes(settingFilePath()), old);
        // Stands for the next start of the program: 42 and 300 come from the old file, where the
        // defaults would be 60 and 128.
        SettingWindow next;
        QCOMPARE(child<QSpinBox>(&next, "spinBoxFingerThreshold")->value(), 42);
        QCOMPARE(child<QSpinBox>(&next, "spinBoxW")->value(), 300);
    }

    void hostileFileOpensWithDefaults()
    {
        // The document is well formed, but its elements are nested 50000 deep. The threshold of 40
        // stands before the nesting, so the expected 60 shows that a refused file is dropped as a
        // whole and that values met earlier are not kept.
        QVERIFY(
            hostile::writeBytes(settingFilePath(), "<Configure><Other><Finger threshold=\"40\"/></Other>" +
                                                       QByteArray("<a>").repeated(50000) +
                                                       QByteArray("</a>").repeated(50000) + "</Configure>"));
        SettingWindow dialog;
        QCOMPARE(child<QSpinBox>(&dialog, "spinBoxFingerThreshold")->value(), 60);
    }

    void newSettingsDefaults()
    {
        SettingWindow dialog;
        auto* device = child<QComboBox>(&dialog, "comboSignDevice");
        QCOMPARE(device->count(), 2);
        QCOMPARE(device->itemText(0), QStringLiteral("专用签名屏"));
        QCOMPARE(device->itemText(1), QStringLiteral("系统手写板"));
        QCOMPARE(device->currentIndex(), 0);
        auto* screen = child<QComboBox>(&dialog, "comboSignScreen");
        QCOMPARE(screen->itemText(0), QStringLiteral("主屏幕"));
        // One entry for the primary screen and then one for each attached screen, so a machine
        // with two screens gives three. The count is worked out at run time because the test has
        // to pass on any machine.
        QCOMPARE(screen->count(), 1 + QGuiApplication::screens().size());
        QVERIFY(!screen->isEnabled());  // only a system tablet needs it
        // Changing the device must enable the screen list at once, without saving or reopening the
        // dialog.
        device->setCurrentIndex(1);
        QVERIFY(screen->isEnabled());
        auto* language = child<QComboBox>(&dialog, "comboUiLanguage");
        QCOMPARE(language->currentText(), QStringLiteral("跟随系统"));
        QCOMPARE(language->itemText(1), QStringLiteral("中文"));
        QCOMPARE(language->itemText(2), QStringLiteral("English"));
        QCOMPARE(child<QLabel>(&dialog, "labelUiLanguage")->text(), QStringLiteral("界面语言"));
        // The note must tell the operator that a new language takes effect at the next start.
        QVERIFY(child<QLabel>(&dialog, "labelUiLanguageNote")->text().contains(QStringLiteral("下次启动")));
        QCOMPARE(child<QLabel>(&dialog, "labelSignDevice")->text(), QStringLiteral("签名设备"));
        QCOMPARE(child<QLabel>(&dialog, "labelStationCertificate")->text(),
                 QStringLiteral("签章证书 (PKCS#12)"));
        QCOMPARE(child<QCheckBox>(&dialog, "checkSealOnSave")->text(), QStringLiteral("保存时加盖数字签章"));
        QVERIFY(!child<QCheckBox>(&dialog, "checkSealOnSave")->isChecked());
        QCOMPARE(child<QLabel>(&dialog, "labelTimestampServer")->text(), QStringLiteral("时间戳服务器"));
        QCOMPARE(child<QLabel>(&dialog, "labelEvidenceCertificate")->text(), QStringLiteral("笔迹证据证书"));
        QCOMPARE(
            child<QLabel>(&dialog, "labelEvidenceNote")->text(),
            QStringLiteral("未设置证据证书时，笔迹数据（个人生物特征数据）只保留在内存中，不写入文件。"));
        // The key's password is asked when it is used, never kept here.
        for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
            QVERIFY2(edit->echoMode() == QLineEdit::Normal, qPrintable(edit->objectName()));
    }

    void newSettingsShownAndSaved()
    {
        QTemporaryDir certs;
        const QString station = certs.filePath(QStringLiteral("station.p12"));
        const QString evidence = certs.filePath(QStringLiteral("evidence.pem"));
        // The files have to exist because saving refuses a certificate path that leads to no
        // regular file. Their content does not matter here: three bytes that are no certificate
        // are accepted.
        QVERIFY(hostile::writeBytes(station, "p12"));
        QVERIFY(hostile::writeBytes(evidence, "pem"));
        SettingConfig stored;
        stored.signDevice = 1;
        // A screen name that matches no attached screen, as after a monitor has been unplugged.
        stored.signScreenName = QStringLiteral("DP-9 not here");
        stored.uiLanguage = QStringLiteral("en");
        stored.sealEnabled = true;
        stored.stationCertificate = station;
        stored.timestampServer = QStringLiteral("http://tsa.example/");
        stored.evidenceCertificate = evidence;
        QVERIFY(writeSettingFile(settingFilePath(), stored));

        SettingWindow dialog;
        QCOMPARE(child<QComboBox>(&dialog, "comboSignDevice")->currentIndex(), 1);
        auto* screen = child<QComboBox>(&dialog, "comboSignScreen");
        QVERIFY(screen->isEnabled());
        // The item's data holds the bare name that is saved, while the visible text only has to
        // begin with it and may say more. Saving the text instead of the data could change the
        // stored name.
        QCOMPARE(screen->currentData().toString(), stored.signScreenName);  // kept though absent
        QVERIFY(screen->currentText().startsWith(stored.signScreenName));
        QCOMPARE(child<QComboBox>(&dialog, "comboUiLanguage")->currentText(), QStringLiteral("English"));
        QVERIFY(child<QCheckBox>(&dialog, "checkSealOnSave")->isChecked());
        QCOMPARE(child<QLineEdit>(&dialog, "editStationCertificate")->text(), station);
        QCOMPARE(child<QLineEdit>(&dialog, "editTimestampServer")->text(), stored.timestampServer);
        QCOMPARE(child<QLineEdit>(&dialog, "editEvidenceCertificate")->text(), evidence);

        // Unchanged, saved again: nothing lost, the absent screen included.
        ModalAnswerer answerer;
        QTest::mouseClick(child<QPushButton>(&dialog, "btnSaveSetting"), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().text, QStringLiteral("配置已保存！"));
        QCOMPARE(received.size(), 1);
        SettingConfig raw;
        QVERIFY(readSettingFile(settingFilePath(), raw));
        // The same checks run on the record handed on and on the file, so a field that is lost on
        // only one of the two ways is found.
        for (const SettingConfig& r : {received.first(), raw}) {
            QCOMPARE(r.signDevice, 1);
            QCOMPARE(r.signScreenName, stored.signScreenName);
            QCOMPARE(r.uiLanguage, QStringLiteral("en"));
            QVERIFY(r.sealEnabled);
            QCOMPARE(r.stationCertificate, station);
            QCOMPARE(r.timestampServer, stored.timestampServer);
            QCOMPARE(r.evidenceCertificate, evidence);
        }

        // Back to the primary screen and the system's language.
        child<QComboBox>(&dialog, "comboSignScreen")->setCurrentIndex(0);
        child<QComboBox>(&dialog, "comboUiLanguage")->setCurrentIndex(0);
        QTest::mouseClick(child<QPushButton>(&dialog, "btnSaveSetting"), Qt::LeftButton);
        // raw still holds the screen name and "en" from the earlier read. The empty strings
        // expected below therefore show that reading replaces old values, and that the first entry
        // of both lists is stored as an empty string.
        QVERIFY(readSettingFile(settingFilePath(), raw));
        QVERIFY(raw.signScreenName.isEmpty());
        QVERIFY(raw.uiLanguage.isEmpty());
    }

    // Each row pairs a button with the line edit it must fill, so a button wired to the other
    // certificate's field fails.
    void certificatesAreChosenWithAFileDialog_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("edit");
        QTest::newRow("station certificate") << "btnSetStationCertificate"
                                             << "editStationCertificate";
        QTest::newRow("evidence certificate") << "btnSetEvidenceCertificate"
                                              << "editEvidenceCertificate";
    }
    void certificatesAreChosenWithAFileDialog()
    {
        QFETCH(QString, button);
        QFETCH(QString, edit);
        QTemporaryDir certs;
        const QString path = certs.filePath(QStringLiteral("chosen.p12"));
        QVERIFY(hostile::writeBytes(path, "x"));
        SettingWindow dialog;
        dialog.show();
        // Only a file dialog is given the path. Any other window is dismissed, so that an
        // unexpected box makes the checks fail and does not leave the test waiting.
        ModalAnswerer answerer([&](QWidget* w) {
            if (auto* files = qobject_cast<QFileDialog*>(w))
                ModalAnswerer::chooseFile(files, path);
            else
                ModalAnswerer::dismiss(w);
        });
        QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
        QCOMPARE(dialog.findChild<QLineEdit*>(edit)->text(), path);
        QVERIFY(!QFile::exists(settingFilePath()));  // nothing saved until "保存"
    }

    // Each row puts one bad value into an otherwise default dialog, so the message can come only
    // from that value.
    void whatCannotBeUsedIsRefusedBeforeSaving_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("seal");
        QTest::addColumn<QString>("message");
        // Sealing is off in this row: a certificate path that has been entered is checked even
        // when it is not going to be used.
        QTest::newRow("station certificate missing")
            << "editStationCertificate"
            << "/no/such/station.p12" << false
            << QStringLiteral("签章证书文件不存在或不是普通文件：\n/no/such/station.p12");
        // The temporary directory exists, so a check for existence alone would let it through; it
        // must be a regular file.
        QTest::newRow("station certificate is a folder")
            << "editStationCertificate" << QDir::tempPath() << false
            << QStringLiteral("签章证书文件不存在或不是普通文件：\n%1").arg(QDir::tempPath());
        // An empty certificate is refused only together with sealing. With the box unticked, the
        // default dialog saves without a complaint.
        QTest::newRow("sealing without a certificate")
            << "editStationCertificate"
            << "" << true << QStringLiteral("加盖数字签章需要先设置签章证书");
        QTest::newRow("time-stamp server that is no web address")
            << "editTimestampServer"
            << "tsa.example" << false
            << QStringLiteral("时间戳服务器地址应为以 http:// 或 https:// 开头的网址");
        // This address does have a scheme, so it is not enough to look for one; only http and
        // https are accepted.
        QTest::newRow("time-stamp server with another scheme")
            << "editTimestampServer"
            << "file:///etc/passwd" << false
            << QStringLiteral("时间戳服务器地址应为以 http:// 或 https:// 开头的网址");
        QTest::newRow("evidence certificate missing")
            << "editEvidenceCertificate"
            << "/no/such/evidence.pem" << false
            << QStringLiteral("证据证书文件不存在或不是普通文件：\n/no/such/evidence.pem");
    }
    // The refusal has to come before anything happens: one warning that belongs to the dialog, no
    // file, and nothing handed on.
    void whatCannotBeUsedIsRefusedBeforeSaving()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, seal);
        QFETCH(QString, message);
        SettingWindow dialog;
        dialog.show();
        dialog.findChild<QLineEdit*>(field)->setText(value);
        child<QCheckBox>(&dialog, "checkSealOnSave")->setChecked(seal);
        ModalAnswerer answerer;
        QTest::mouseClick(child<QPushButton>(&dialog, "btnSaveSetting"), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().text, message);
        QCOMPARE(answerer.seen.first().icon, QMessageBox::Warning);
        QCOMPARE(answerer.seen.first().parent, &dialog);
        QCOMPARE(answerer.seen.first().buttons, QStringList{QStringLiteral("确定")});
        // The dialog opens on tab 0, so reaching index 3 means that the refused save itself
        // switched to the tab with the faulty field.
        QCOMPARE(child<QTabWidget>(&dialog, "tabWidget")->currentIndex(), 3);  // the field is shown
        QVERIFY(dialog.isVisible());
        QVERIFY(!QFile::exists(settingFilePath()));
        QVERIFY(received.isEmpty());
    }

    void theOkBoxSpeaksChinese()
    {
        layout::useDesktopFont();
        SettingWindow dialog;
        dialog.show();
        QImage shot;
        // The picture is taken inside the callback because the box exists only while the click is
        // being handled, and before dismiss closes it.
        ModalAnswerer answerer([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                shot = box->grab().toImage();
                layout::save(box, QStringLiteral("SettingWindow-saved"));
            }
            ModalAnswerer::dismiss(w);
        });
        QTest::mouseClick(child<QPushButton>(&dialog, "btnSaveSetting"), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().buttons, QStringList{QStringLiteral("确定")});
        // Stays null if the callback never met a QMessageBox, so this also confirms that the box
        // was of the expected kind.
        QVERIFY(!shot.isNull());
    }

    void everyTextFitsItsPlace()
    {
        layout::useDesktopFont();
        SettingWindow dialog;
        dialog.show();
        // Sizes and positions are final only once the window is really on screen, so measuring has
        // to wait for that.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* tabs = child<QTabWidget>(&dialog, "tabWidget");
        // Problems from all tabs are collected and reported together, so one run shows the full
        // list and does not stop at the first.
        QStringList found;
        for (int i = 0; i < tabs->count(); ++i) {
            // A page that is not current is hidden and may not be laid out yet. It is made current
            // and the pending events are processed before it is measured.
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            found << layout::problems(tabs->widget(i));
            layout::save(&dialog, QStringLiteral("SettingWindow-tab%1").arg(i));
        }
        found << layout::problems(&dialog);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1String("; "))));
    }

    void closeDoesNotSave()
    {
        SettingWindow dialog;
        // exec() blocks until the dialog closes, so the clicks are queued beforehand and run when
        // its event loop starts.
        QTimer::singleShot(0, &dialog, [&dialog] {
            // A changed value makes sure there is something that a wrong save on closing would
            // write.
            child<QSpinBox>(&dialog, "spinBoxW")->setValue(500);
            QTest::mouseClick(child<QPushButton>(&dialog, "btnCancelSetting"), Qt::LeftButton);
        });
        dialog.exec();
        QVERIFY(!dialog.isVisible());
        QVERIFY(!QFile::exists(settingFilePath()));
        QVERIFY(received.isEmpty());
    }
};

QTEST_MAIN(tst_SettingWindow)
#include "tst_SettingWindow.moc"
