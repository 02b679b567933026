// Style sheets come from compiled-in resources; a missing one leaves a window unstyled.
#pragma once

#include <QString>

// The whole text of the file at path decoded as UTF-8, or an empty string.
QString loadStyleSheet(const QString& path);
