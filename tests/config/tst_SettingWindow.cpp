// The settings dialog: what it shows from setting.xml, what "保存" writes and hands on, and a
// failed write.
#include "config/DataDir.h"
#include "config/SettingConfig.h"
#include "config/SettingFile.h"
#include "config/SettingWindow.h"
#include "config/SettingsApply.h"
#include "tests/config/DialogLayout.h"
#include "tests/config/ModalDialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

class tst_SettingWindow : public QObject {
    Q_OBJECT

    QList<SettingConfig> received;

    template <class T>
    static T* child(QWidget* w, const char* name)
    {
        return w->findChild<T*>(QLatin1String(name));
    }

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
        QStandardPaths::setTestModeEnabled(true);
        setSettingsReceiver([this](const SettingConfig& s) { received.append(s); });
    }
    void init()
    {
        removeSettingFile();
        received.clear();
    }
    void cleanupTestCase() { removeSettingFile(); }

    void showsDefaultsWithoutAFile()
    {
        SettingWindow dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("SettingWindow"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("软件设置 Version:1.4.2 Built on 240429"));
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
        QCOMPARE(h->maximum(), 640);
        QCOMPARE(w->geometry(), QRect(130, 20, 51, 22));
        QVERIFY(child<QRadioButton>(&dialog, "radioSign")->isChecked());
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
        stored.markSize = QSize(1000, 10);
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
        QCOMPARE(child<QLineEdit>(&dialog, "editTemplatePath")->toolTip(), stored.pdfTemplate);
        QCOMPARE(child<QLineEdit>(&dialog, "editSavePath")->toolTip(), stored.defaultSaveDir);

        stored.markType = 2;
        stored.markSize = QSize(200, 600);
        QVERIFY(writeSettingFile(settingFilePath(), stored));
        SettingWindow again;
        QVERIFY(child<QRadioButton>(&again, "radioFinger")->isChecked());
        QCOMPARE(child<QSpinBox>(&again, "spinBoxH")->value(), 480);
    }

    void saveWritesTheFileAndHandsTheRecordOn()
    {
        SettingWindow dialog;
        dialog.show();
        child<QSpinBox>(&dialog, "spinBoxW")->setValue(300);
        child<QSpinBox>(&dialog, "spinBoxH")->setValue(600);  // above the limit for use
        child<QRadioButton>(&dialog, "radioBoth")->setChecked(true);
        child<QCheckBox>(&dialog, "checkSoud")->setChecked(false);
        child<QSpinBox>(&dialog, "spinBoxFingerThreshold")->setValue(70);
        child<QLineEdit>(&dialog, "editTemplatePath")->setText(QStringLiteral(" /表单.pdf "));
        ModalAnswerer answerer;
        QTest::mouseClick(child<QPushButton>(&dialog, "btnSaveSetting"), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().text, QStringLiteral("配置已保存！"));
        QCOMPARE(answerer.seen.first().title, QStringLiteral("Penvora"));
        QCOMPARE(answerer.seen.first().icon, QMessageBox::Information);
        QVERIFY(!answerer.seen.first().parent);
        QVERIFY(dialog.isVisible());  // the dialog stays open

        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().markSize, QSize(300, 600));
        QCOMPARE(received.first().markType, 3);
        QVERIFY(!received.first().soundEnabled);
        QCOMPARE(received.first().pdfTemplate, QStringLiteral(" /表单.pdf "));

        SettingConfig raw;
        QVERIFY(readSettingFile(settingFilePath(), raw));
        QCOMPARE(raw.markSize, QSize(300, 600));
        QCOMPARE(raw.fingerThreshold, 70u);
        QCOMPARE(raw.pdfTemplate, QStringLiteral(" /表单.pdf "));
        SettingConfig forUse;
        QVERIFY(loadSettingsForUse(forUse));
        QCOMPARE(forUse.markSize, QSize(300, 480));
    }

    void failedWriteIsReported()
    {
        SettingConfig before;
        before.fingerThreshold = 33;
        QVERIFY(QDir().mkpath(settingFilePath()));  // a directory where the file should be
        SettingWindow dialog;
        ModalAnswerer answerer;
        QTest::mouseClick(child<QPushButton>(&dialog, "btnSaveSetting"), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().text, QStringLiteral("配置保存失败！"));
        QCOMPARE(answerer.seen.first().icon, QMessageBox::Critical);
        QVERIFY(received.isEmpty());
    }

    void everyTextFitsItsPlace()
    {
        layout::useDesktopFont();
        SettingWindow dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* tabs = child<QTabWidget>(&dialog, "tabWidget");
        QStringList found;
        for (int i = 0; i < tabs->count(); ++i) {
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
        QTimer::singleShot(0, &dialog, [&dialog] {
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
