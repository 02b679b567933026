// Message boxes of the configuration dialogs: caption "Penvora", one button labelled in the
// operator's language.
#pragma once

#include <QMessageBox>

// Shows a modal box with one "确定" button and waits until it is closed.
void showOperatorMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text);
