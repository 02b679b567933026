// The operator picks the signer side's language in the main window; lower layers ask here.
// Until a main window installs its answer, the signer side speaks Chinese.
#pragma once

#include <functional>

bool isEnglishSelected();
void setEnglishSelectedQuery(std::function<bool()> query);
