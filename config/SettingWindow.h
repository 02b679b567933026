// The modal settings dialog: edits the preferences of setting.xml and saves them.
#pragma once

#include <QDialog>

#include "config/SettingConfig.h"

class QButtonGroup;

namespace Ui {
class SettingWindow;
}

class SettingWindow : public QDialog {
    Q_OBJECT

public:
    explicit SettingWindow(QWidget* parent = nullptr);
    ~SettingWindow() override;

private slots:
    void on_btnCancelSetting_clicked();
    void on_btnSaveSetting_clicked();
    void on_btnSetTemplate_clicked();
    void on_btnSetSavePath_clicked();
    void on_btnSetStationCertificate_clicked();
    void on_btnSetEvidenceCertificate_clicked();
    void on_btnSetTrustAnchorFolder_clicked();

private:
    // Fills the screen choice: the primary screen, the screens present, and a stored name that
    // is not present now (kept, so saving does not lose it).
    void fillScreens(const QString& stored);
    // Checks what can be checked cheaply before anything is written; on a problem says so,
    // shows the field and returns false.
    bool validateForSave(const SettingConfig& record);

    Ui::SettingWindow* ui;
    QButtonGroup* typeGroup;
};
