// The operator window's last geometry in dataDir()/window.ini.
#include "config/WindowPlacement.h"

#include "config/DataDir.h"

#include <QSettings>

namespace {
// Loading and saving both take the path from here, so they cannot drift apart.
QString placementFile()
{
    return dataDir() + QStringLiteral("/window.ini");
}
}  // namespace

QByteArray loadWindowGeometry()
{
    QSettings file(placementFile(), QSettings::IniFormat);
    // A missing file or key gives an empty array.
    return file.value(QStringLiteral("operator/geometry")).toByteArray();
}

void saveWindowGeometry(const QByteArray& geometry)
{
    QSettings file(placementFile(), QSettings::IniFormat);
    file.setValue(QStringLiteral("operator/geometry"), geometry);
    // Writes the value out now instead of leaving it to the destructor.
    file.sync();
}
