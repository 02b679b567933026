// Listing, showing, deleting and choosing mark templates.
#include "config/TemplateEditDlg.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>

#include "ui_TemplateEditDlg.h"

TemplateEditDlg::TemplateEditDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint), ui(new Ui::TemplateEditDlg)
{
    ui->setupUi(this);
}

TemplateEditDlg::~TemplateEditDlg()
{
    clearTemplates(m_templates);
    delete ui;
}

void TemplateEditDlg::reload()
{
    clearTemplates(m_templates);
    m_templates = loadTemplates(&m_files);
    // A fresh list has no chosen template, so there is nothing "确定" could apply.
    ui->btnOK->setEnabled(false);
    QStandardItemModel* old = m_model;
    if (m_templates.isEmpty()) {
        m_model = nullptr;
        ui->listView->setModel(nullptr);
        ui->editDetail->clear();
    } else {
        m_model = new QStandardItemModel(this);
        for (auto it = m_templates.cbegin(); it != m_templates.cend(); ++it) {
            auto* item = new QStandardItem(it.key());
            item->setEditable(false);
            m_model->appendRow(item);
        }
        ui->listView->setModel(m_model);
    }
    delete old;
}

int TemplateEditDlg::runWithTitle(const QString& title)
{
    setWindowTitle(title);
    reload();
    return exec();
}

void TemplateEditDlg::runEdit()
{
    runWithTitle(tr("编辑模板"));
}

int TemplateEditDlg::runImport(MarkList& marks)
{
    const int result = runWithTitle(tr("导入模板"));
    if (result != QDialog::Accepted)
        return result;
    // Applying replaces the operator's marks: without a chosen template that would only wipe
    // them, so it is treated as cancelling.
    const QModelIndex current = ui->listView->currentIndex();
    const QString name = current.isValid() ? current.data().toString() : QString();
    if (name.isEmpty() || !m_templates.contains(name))
        return QDialog::Rejected;
    marks.append(m_templates.take(name));  // ownership moves to the caller
    return result;
}

void TemplateEditDlg::on_listView_clicked(const QModelIndex& index)
{
    ui->btnOK->setEnabled(true);
    const QString name = index.data().toString();
    if (name.isEmpty()) {
        ui->editDetail->clear();
        return;
    }
    const MarkList marks = m_templates.value(name);
    if (marks.isEmpty())
        return;
    QString detail;
    for (const MarkRecord* mark : marks)
        detail += templateDetailLine(*mark);
    ui->editDetail->setPlainText(detail);
}

void TemplateEditDlg::on_listView_doubleClicked(const QModelIndex&)
{
    accept();
}

void TemplateEditDlg::on_btnOK_clicked()
{
    accept();
}

void TemplateEditDlg::on_btnCancel_clicked()
{
    reject();
}

void TemplateEditDlg::on_btnDel_clicked()
{
    const QModelIndex current = ui->listView->currentIndex();
    if (!current.isValid())
        return;
    QMessageBox box(QMessageBox::Question, tr("编辑模板"), tr("确定删除该模板"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(tr("是"));
    box.button(QMessageBox::No)->setText(tr("否"));
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
        return;

    // Exactly the file the listed template was read from; a link is removed, not its target.
    const QString path = m_files.value(current.data().toString());
    if (!path.isEmpty())
        QFile::remove(path);
    reload();
}
