// The modal settings dialog: edits the preferences of setting.xml and saves them.
#pragma once

#include <QDialog>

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

private:
    Ui::SettingWindow* ui;
    QButtonGroup* typeGroup;
};
