// Reads a style sheet file (in practice a ":/res/qss/..." resource).
#include "common/StyleSheet.h"

#include <QFile>

QString loadStyleSheet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}
