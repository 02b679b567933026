// Holds the receiver of saved settings (the main window's applySettings).
#include "config/SettingsApply.h"

namespace {
std::function<void(const SettingConfig&)>& settingsReceiver()
{
    static std::function<void(const SettingConfig&)> receiver;
    return receiver;
}
}  // namespace

void setSettingsReceiver(std::function<void(const SettingConfig&)> receiver)
{
    settingsReceiver() = std::move(receiver);
}

void applySavedSettings(const SettingConfig& record)
{
    if (settingsReceiver())
        settingsReceiver()(record);
}
