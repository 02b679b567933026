// The dialog that saves the current marks as a named template.
#pragma once

#include <QDialog>

#include "common/MarkRecord.h"

namespace Ui {
class TemplateSaveDlg;
}

class TemplateSaveDlg : public QDialog {
    Q_OBJECT

public:
    explicit TemplateSaveDlg(QWidget* parent = nullptr);
    ~TemplateSaveDlg() override;

    // Shows the marks, asks for a name and saves them under it; returns the dialog result
    // (1 saved, 0 cancelled or not written). The caller keeps owning marks.
    int run(const MarkList& marks);

private slots:
    void on_btnOK_clicked();
    void on_btnCancel_clicked();

private:
    Ui::TemplateSaveDlg* ui;
    MarkList m_marks;  // the caller's records, not owned
};
