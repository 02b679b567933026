// The settings dialog hands a freshly saved record to the main window through this hook,
// so that the dialog does not depend on the window. Without an installed receiver the
// record goes nowhere.
#pragma once

#include "config/SettingConfig.h"

#include <functional>

void setSettingsReceiver(std::function<void(const SettingConfig&)> receiver);
void applySavedSettings(const SettingConfig& record);
