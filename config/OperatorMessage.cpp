// The dialogs' one-button message boxes.
#include "config/OperatorMessage.h"

#include <QCoreApplication>
#include <QPushButton>

void showOperatorMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, QStringLiteral("Penvora"), text, QMessageBox::Ok, parent);
    // The standard button would be labelled "OK" in a window that is otherwise Chinese.
    box.button(QMessageBox::Ok)->setText(QCoreApplication::translate("OperatorMessage", "确定"));
    box.exec();
}
