// Settings dialog: shows setting.xml as loaded for use, writes it back on "保存" and hands
// the saved record to the main window.
#include "config/SettingWindow.h"

#include "ui_SettingWindow.h"

#include "common/ProgramVersion.h"
#include "common/StyleSheet.h"
#include "config/SettingConfig.h"
#include "config/SettingFile.h"
#include "config/SettingsApply.h"
#include "config/OperatorMessage.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

namespace {
// Signing device choices, in the order of the record's codes.
const int kDedicatedScreen = 0;
// The codes double as positions in the device box: the constructor adds the items in this order,
// and its handler compares an index with this code. A new device has to keep code and position
// equal.
const int kSystemTablet = 1;

// False for a missing path and for a folder; a link to a file passes, since QFileInfo follows it.
bool isRegularFile(const QString& path)
{
    return QFileInfo(path).isFile();
}
}  // namespace

// Sets up ranges and choices first, then lays the loaded record over them. When setting.xml cannot
// be read, the widgets keep the starting values given here and in the form.
SettingWindow::SettingWindow(QWidget* parent) : QDialog(parent), ui(new Ui::SettingWindow), typeGroup(nullptr)
{
    // Must come first, since it creates the widgets used below. It also connects the
    // on_<object>_<signal> slots by name, so renaming a button or its slot disconnects it without
    // a compile error.
    ui->setupUi(this);
    setWindowTitle(tr("软件设置 Version:%1.%2.%3 Built on %4")
                       .arg(programVersionPart(0))
                       .arg(programVersionPart(1))
                       .arg(programVersionPart(2))
                       .arg(programBuildNumber()));
    setStyleSheet(loadStyleSheet(QStringLiteral(":/res/qss/MainWindow.qss")));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/res/img/logo_64x64.png")));

    // The range is set before the value because a spin box limits setValue to its current range;
    // with Qt's default maximum of 99, 128 would be cut to 99.
    ui->spinBoxW->setRange(128, 640);
    ui->spinBoxW->setValue(128);
    ui->spinBoxH->setRange(64, 640);
    ui->spinBoxH->setValue(64);
    typeGroup = new QButtonGroup(this);
    typeGroup->setExclusive(true);
    // The button ids are the mark type codes, which lets the loaded markType select its radio
    // button directly.
    typeGroup->addButton(ui->radioSign, 1);
    typeGroup->addButton(ui->radioFinger, 2);
    typeGroup->addButton(ui->radioBoth, 3);
    ui->radioSign->setChecked(true);

    ui->comboSignDevice->addItem(tr("专用签名屏"), kDedicatedScreen);
    ui->comboSignDevice->addItem(tr("系统手写板"), kSystemTablet);
    // The item data, not the visible text, is what gets saved, so captions can be translated
    // freely. Empty data stands for following the system locale.
    ui->comboUiLanguage->addItem(tr("跟随系统"), QString());
    ui->comboUiLanguage->addItem(QStringLiteral("中文"), QStringLiteral("zh"));
    ui->comboUiLanguage->addItem(QStringLiteral("English"), QStringLiteral("en"));
    // The screen matters only for a system tablet; the dedicated screen finds its own.
    connect(ui->comboSignDevice, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { ui->comboSignScreen->setEnabled(index == kSystemTablet); });

    // The seal's levels, each saying what it adds.
    ui->comboSealLevel->addItem(tr("B-B（签名）"), QStringLiteral("B-B"));
    // The data strings must equal the names in effectiveSealLevel; otherwise findData returns -1
    // and the box shows no selection.
    ui->comboSealLevel->addItem(tr("B-T（加时间戳）"), QStringLiteral("B-T"));
    ui->comboSealLevel->addItem(tr("B-LT（加证书验证数据）"), QStringLiteral("B-LT"));
    ui->comboSealLevel->addItem(tr("B-LTA（加文档时间戳）"), QStringLiteral("B-LTA"));

    SettingConfig record;
    const bool loaded = loadSettingsForUse(record);
    // Done outside the loaded branch, since a default record also has an effective level, "B-B".
    // An empty stored level appears as the one it resolves to, for example "B-T" with a server,
    // and saving then stores that level by name.
    ui->comboSealLevel->setCurrentIndex(ui->comboSealLevel->findData(effectiveSealLevel(record)));
    fillScreens(loaded ? record.signScreenName : QString());
    // Matches the device box's starting index 0. Selecting index 0 again emits no change signal,
    // so without this line the screen box would stay enabled for the dedicated screen.
    ui->comboSignScreen->setEnabled(false);
    if (loaded) {
        ui->spinBoxW->setValue(record.markSize.width());
        ui->spinBoxH->setValue(record.markSize.height());
        // button() returns null for an unknown id, hence the test; the clamp has already limited
        // the type to 1-3.
        if (QAbstractButton* radio = typeGroup->button(record.markType))
            radio->setChecked(true);
        ui->checkSyncPagePosition->setChecked(record.pageSync);
        ui->checkSoud->setChecked(record.soundEnabled);
        ui->spinBoxFingerThreshold->setValue(static_cast<int>(record.fingerThreshold));
        ui->editTemplatePath->setText(record.pdfTemplate);
        ui->editTemplatePath->setToolTip(record.pdfTemplate);
        ui->editSavePath->setText(record.defaultSaveDir);
        ui->editSavePath->setToolTip(record.defaultSaveDir);
        // Code 1 changes the index, and the handler connected above then enables the screen box.
        ui->comboSignDevice->setCurrentIndex(ui->comboSignDevice->findData(record.signDevice));
        ui->checkOpaqueInk->setChecked(record.opaqueInk);
        // After the clamp the language is empty, "zh" or "en", so one of the three items matches.
        ui->comboUiLanguage->setCurrentIndex(ui->comboUiLanguage->findData(record.uiLanguage));
        ui->checkSealOnSave->setChecked(record.sealEnabled);
        ui->editStationCertificate->setText(record.stationCertificate);
        ui->editTimestampServer->setText(record.timestampServer);
        ui->editEvidenceCertificate->setText(record.evidenceCertificate);
        ui->editTrustAnchorFolder->setText(record.trustAnchorFolder);
        ui->checkCertify->setChecked(record.certifyFirstSeal);
    }
}

void SettingWindow::fillScreens(const QString& stored)
{
    ui->comboSignScreen->clear();
    // The primary screen is first and carries an empty name, so it is the selection whenever
    // nothing is stored.
    ui->comboSignScreen->addItem(tr("主屏幕"), QString());
    for (const QScreen* screen : QGuiApplication::screens())
        ui->comboSignScreen->addItem(screen->name(), screen->name());
    if (stored.isEmpty())
        return;
    int index = ui->comboSignScreen->findData(stored);
    // A stored "DP-2" that is not connected gets an item captioned "DP-2（未连接）" whose data is still
    // "DP-2", so the marker never reaches the file.
    if (index < 0) {
        ui->comboSignScreen->addItem(tr("%1（未连接）").arg(stored), stored);
        index = ui->comboSignScreen->count() - 1;
    }
    ui->comboSignScreen->setCurrentIndex(index);
}

// Stops at the first problem, so the operator sees one message at a time. Empty optional fields
// pass, and filled ones are checked even while sealing is off.
bool SettingWindow::validateForSave(const SettingConfig& record)
{
    // Raises the tab first so the field is visible behind the message, and sets the focus after
    // the box has closed. Returning false lets each check end with a single return statement.
    auto refuse = [this](QWidget* field, const QString& text) {
        ui->tabWidget->setCurrentWidget(ui->tab_4);
        showOperatorMessage(this, QMessageBox::Warning, text);
        field->setFocus();
        return false;
    };
    if (!record.stationCertificate.isEmpty() && !isRegularFile(record.stationCertificate))
        return refuse(
            ui->editStationCertificate,
            tr("签章证书文件不存在或不是普通文件：\n%1").arg(record.stationCertificate));
    if (record.sealEnabled && record.stationCertificate.isEmpty())
        return refuse(ui->editStationCertificate, tr("加盖数字签章需要先设置签章证书"));
    // Checks the form of the address without contacting the server. A bare host name is refused
    // because it has no scheme, and so is an ftp address.
    if (!record.timestampServer.isEmpty()) {
        const QUrl url(record.timestampServer, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return refuse(ui->editTimestampServer,
                          tr("时间戳服务器地址应为以 http:// 或 https:// 开头的网址"));
    }
    // Applies only while sealing is on: "B-LT" without a server can be saved as long as no seal is
    // to be made.
    if (record.sealEnabled && record.sealLevel != QLatin1String("B-B") &&
        record.timestampServer.trimmed().isEmpty())
        return refuse(ui->editTimestampServer, tr("B-T 及以上的签章级别需要时间戳服务器"));
    if (!record.evidenceCertificate.isEmpty() && !isRegularFile(record.evidenceCertificate))
        return refuse(
            ui->editEvidenceCertificate,
            tr("证据证书文件不存在或不是普通文件：\n%1").arg(record.evidenceCertificate));
    if (!record.trustAnchorFolder.isEmpty() && !QFileInfo(record.trustAnchorFolder).isDir())
        return refuse(ui->editTrustAnchorFolder,
                      tr("信任证书文件夹不存在：\n%1").arg(record.trustAnchorFolder));
    return true;
}

SettingWindow::~SettingWindow()
{
    // The Ui object is not a QObject and has no parent, so it is freed by hand. The widgets and
    // typeGroup belong to the dialog, and Qt deletes them with it.
    delete ui;
}

void SettingWindow::on_btnCancelSetting_clicked()
{
    // Edits live in the widgets until saving, so closing discards them.
    close();
}

// Collects the widgets into a record, then checks, writes and applies it in that order; a failure
// at one step keeps the later ones from running.
void SettingWindow::on_btnSaveSetting_clicked()
{
    SettingConfig record;
    record.markSize = QSize(ui->spinBoxW->value(), ui->spinBoxH->value());
    if (ui->radioSign->isChecked())
        record.markType = 1;
    else if (ui->radioFinger->isChecked())
        record.markType = 2;
    else if (ui->radioBoth->isChecked())
        record.markType = 3;
    record.pageSync = ui->checkSyncPagePosition->isChecked();
    record.soundEnabled = ui->checkSoud->isChecked();
    record.fingerThreshold = static_cast<unsigned int>(ui->spinBoxFingerThreshold->value());
    record.pdfTemplate = ui->editTemplatePath->text();
    record.defaultSaveDir = ui->editSavePath->text();
    // Reads the item data, so the stored code and the names below do not depend on the translated
    // captions.
    record.signDevice = ui->comboSignDevice->currentData().toInt();
    record.signScreenName = ui->comboSignScreen->currentData().toString();
    record.opaqueInk = ui->checkOpaqueInk->isChecked();
    record.uiLanguage = ui->comboUiLanguage->currentData().toString();
    record.sealEnabled = ui->checkSealOnSave->isChecked();
    record.stationCertificate = ui->editStationCertificate->text();
    record.timestampServer = ui->editTimestampServer->text();
    record.evidenceCertificate = ui->editEvidenceCertificate->text();
    record.trustAnchorFolder = ui->editTrustAnchorFolder->text();
    record.sealLevel = ui->comboSealLevel->currentData().toString();
    record.certifyFirstSeal = ui->checkCertify->isChecked();
    // validateForSave has already told the operator why; the widgets keep their contents for
    // correction.
    if (!validateForSave(record))
        return;

    // The record is applied only once it is on disk, so a failed write does not leave the program
    // running on settings that the next start would not find. The message box blocks, so applying
    // waits until it is closed.
    if (writeSettingFile(settingFilePath(), record)) {
        showOperatorMessage(nullptr, QMessageBox::Information, tr("配置已保存！"));
        applySavedSettings(record);
    } else {
        showOperatorMessage(nullptr, QMessageBox::Critical, tr("配置保存失败！"));
    }
}

// Like the other pickers, changes just the edit field, and a cancelled dialog returns an empty
// path that leaves the field alone. Nothing is stored until the save button is pressed.
void SettingWindow::on_btnSetTemplate_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("打开PDF模板文件"), QString(),
                                                      QStringLiteral("*.pdf"));
    if (!path.isEmpty())
        ui->editTemplatePath->setText(path);
}

void SettingWindow::on_btnSetSavePath_clicked()
{
    const QString dir =
        QFileDialog::getExistingDirectory(nullptr, QString(), QString(), QFileDialog::ShowDirsOnly);
    if (!dir.isEmpty())
        ui->editSavePath->setText(dir);
}

// The filter only helps with choosing: any file can be picked or typed, and saving checks that it
// is a regular file, not that it holds a usable certificate.
void SettingWindow::on_btnSetStationCertificate_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("选择签章证书"), QString(),
                                                      tr("PKCS#12 (*.p12 *.pfx);;所有文件 (*)"));
    if (!path.isEmpty())
        ui->editStationCertificate->setText(path);
}

void SettingWindow::on_btnSetEvidenceCertificate_clicked()
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("选择笔迹证据证书"), QString(),
                                     tr("证书 (*.pem *.crt *.cer *.der);;所有文件 (*)"));
    if (!path.isEmpty())
        ui->editEvidenceCertificate->setText(path);
}

// Saving verifies that the folder exists but does not look at its contents.
void SettingWindow::on_btnSetTrustAnchorFolder_clicked()
{
    const QString path = QFileDialog::getExistingDirectory(this, tr("选择信任证书文件夹"));
    if (!path.isEmpty())
        ui->editTrustAnchorFolder->setText(path);
}
