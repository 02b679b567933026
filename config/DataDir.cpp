// The per-user data directory and the template directory under it.
#include "config/DataDir.h"

#include <QDir>
#include <QStandardPaths>

QString dataDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir;
}

QString templateDir()
{
    const QString dir = dataDir() + QStringLiteral("/template");
    QDir().mkpath(dir);
    return dir;
}
