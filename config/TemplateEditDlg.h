// The dialog that lists the saved templates, shows and deletes them, or picks one to apply.
#pragma once

#include <QDialog>

#include "config/TemplateFile.h"

class QModelIndex;
class QStandardItemModel;

namespace Ui {
class TemplateEditDlg;
}

class TemplateEditDlg : public QDialog {
    Q_OBJECT

public:
    explicit TemplateEditDlg(QWidget* parent = nullptr);
    ~TemplateEditDlg() override;

    // Managing: list, show and delete templates.
    void runEdit();
    // Choosing: on acceptance the chosen template's marks are appended to marks (the caller
    // then owns them); returns the dialog result. Accepting with no template chosen (none
    // listed, or the chosen one deleted) counts as cancelling and returns 0.
    int runImport(MarkList& marks);

private slots:
    void on_btnOK_clicked();
    void on_btnCancel_clicked();
    void on_listView_clicked(const QModelIndex& index);
    void on_listView_doubleClicked(const QModelIndex& index);
    void on_btnDel_clicked();

private:
    // Reads the template directory afresh and lists what it holds.
    void reload();
    int runWithTitle(const QString& title);

    Ui::TemplateEditDlg* ui;
    TemplateMap m_templates;
    QMap<QString, QString> m_files;  // listed name -> the file its marks came from
    QStandardItemModel* m_model = nullptr;
};
