// Settings dialog: shows setting.xml as loaded for use, writes it back on "保存" and hands
// the saved record to the main window.
#include "config/SettingWindow.h"

#include "ui_SettingWindow.h"

#include "common/StyleSheet.h"
#include "config/SettingConfig.h"
#include "config/SettingFile.h"
#include "config/SettingsApply.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QMessageBox>

SettingWindow::SettingWindow(QWidget* parent) : QDialog(parent), ui(new Ui::SettingWindow), typeGroup(nullptr)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("软件设置 Version:%1.%2.%3 Built on %4").arg(1).arg(4).arg(2).arg(240429));
    setStyleSheet(loadStyleSheet(QStringLiteral(":/res/qss/MainWindow.qss")));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/res/img/logo_64x64.png")));

    ui->spinBoxW->setRange(128, 640);
    ui->spinBoxW->setValue(128);
    ui->spinBoxH->setRange(64, 640);
    ui->spinBoxH->setValue(64);
    typeGroup = new QButtonGroup(this);
    typeGroup->setExclusive(true);
    typeGroup->addButton(ui->radioSign, 1);
    typeGroup->addButton(ui->radioFinger, 2);
    typeGroup->addButton(ui->radioBoth, 3);
    ui->radioSign->setChecked(true);

    SettingConfig record;
    if (loadSettingsForUse(record)) {
        ui->spinBoxW->setValue(record.markSize.width());
        ui->spinBoxH->setValue(record.markSize.height());
        if (QAbstractButton* radio = typeGroup->button(record.markType))
            radio->setChecked(true);
        ui->checkSyncPagePosition->setChecked(record.pageSync);
        ui->checkSoud->setChecked(record.soundEnabled);
        ui->spinBoxFingerThreshold->setValue(static_cast<int>(record.fingerThreshold));
        ui->editTemplatePath->setText(record.pdfTemplate);
        ui->editTemplatePath->setToolTip(record.pdfTemplate);
        ui->editSavePath->setText(record.defaultSaveDir);
        ui->editSavePath->setToolTip(record.defaultSaveDir);
    }
}

SettingWindow::~SettingWindow()
{
    delete ui;
}

void SettingWindow::on_btnCancelSetting_clicked()
{
    close();
}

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

    if (writeSettingFile(settingFilePath(), record)) {
        QMessageBox::information(nullptr, QStringLiteral("Penvora"), QStringLiteral("配置已保存！"),
                                 QMessageBox::Ok);
        applySavedSettings(record);
    } else {
        QMessageBox::critical(nullptr, QStringLiteral("Penvora"), QStringLiteral("配置保存失败！"),
                              QMessageBox::Ok);
    }
}

void SettingWindow::on_btnSetTemplate_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("打开PDF模板文件"), QString(),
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
