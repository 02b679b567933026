// Limits for settings put to use, and where the settings file lives.
#include "config/SettingConfig.h"

#include "config/DataDir.h"
#include "config/SettingFile.h"

#include <QStringList>

// Turns the stored file into a record that can be acted on: loadSettingsForUse reads into a local
// record, clampLoadedSettings pulls that into range, and the caller's record is replaced after
// both. effectiveSealLevel holds the accepted level names, and the clamp relies on it to spot an
// unknown one.
void clampLoadedSettings(SettingConfig& record)
{
    if (record.markSize.width() < 128)
        record.markSize.setWidth(128);
    if (record.markSize.width() > 640)
        record.markSize.setWidth(640);
    if (record.markSize.height() < 64)
        record.markSize.setHeight(64);
    if (record.markSize.height() > 480)
        record.markSize.setHeight(480);
    if (record.markType < 1 || record.markType > 3)
        record.markType = 1;
    if (record.signDevice < 0 || record.signDevice > 1)
        record.signDevice = 0;
    if (record.uiLanguage != QLatin1String("zh") && record.uiLanguage != QLatin1String("en"))
        record.uiLanguage.clear();
    // An unknown level such as "X" differs from the effective "B-B" or "B-T" and is cleared, while
    // "B-LT" equals its own result and stays.
    if (record.sealLevel != effectiveSealLevel(record))
        record.sealLevel.clear();
}

QString settingFilePath()
{
    return dataDir() + QStringLiteral("/setting.xml");
}

bool loadSettingsForUse(SettingConfig& record)
{
    SettingConfig loaded;
    if (!readSettingFile(settingFilePath(), loaded))
        return false;
    clampLoadedSettings(loaded);
    record = loaded;
    return true;
}

QString effectiveSealLevel(const SettingConfig& record)
{
    static const QStringList levels = {QStringLiteral("B-B"), QStringLiteral("B-T"), QStringLiteral("B-LT"),
                                       QStringLiteral("B-LTA")};
    // Case-sensitive match; the server is not consulted when a level is named.
    if (levels.contains(record.sealLevel))
        return record.sealLevel;
    return record.timestampServer.trimmed().isEmpty() ? QStringLiteral("B-B") : QStringLiteral("B-T");
}
