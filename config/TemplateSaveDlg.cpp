// Saving the current marks as a template: name, details, count.
#include "config/TemplateSaveDlg.h"

#include "config/OperatorMessage.h"
#include "config/TemplateFile.h"
#include "ui_TemplateSaveDlg.h"

TemplateSaveDlg::TemplateSaveDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint), ui(new Ui::TemplateSaveDlg)
{
    ui->setupUi(this);
}

TemplateSaveDlg::~TemplateSaveDlg()
{
    delete ui;
}

int TemplateSaveDlg::run(const MarkList& marks)
{
    QString detail;
    for (const MarkRecord* mark : marks)
        detail += templateDetailLine(*mark);
    ui->editTemplateDetail->setPlainText(detail);
    ui->labelCount->setText(tr("共%1项").arg(marks.size()));
    m_marks = marks;
    return exec();
}

void TemplateSaveDlg::on_btnOK_clicked()
{
    const QString name = ui->editTemplateName->text();
    // A blank name, or one that could not be listed under that name afterwards, is refused
    // with the reason; the operator corrects it in place.
    const QString problem = templateNameProblem(name);
    if (!problem.isEmpty()) {
        showOperatorMessage(this, QMessageBox::Warning, problem);
        ui->editTemplateName->setFocus();
        return;
    }
    // The name is used as typed, surrounding blanks included.
    if (writeTemplate(name, m_marks))
        accept();
    else
        reject();
}

void TemplateSaveDlg::on_btnCancel_clicked()
{
    reject();
}
