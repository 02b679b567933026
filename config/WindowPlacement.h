// Where the operator's window was when it was last closed: its size, place and whether it
// was maximised, kept beside setting.xml so that the next start opens it the same way.
#pragma once

#include <QByteArray>

// What QWidget::saveGeometry gave at the last close; empty before the first.
QByteArray loadWindowGeometry();
void saveWindowGeometry(const QByteArray& geometry);
