// The program's logging categories: nothing below a critical message unless switched on.
#include "common/Logging.h"

Q_LOGGING_CATEGORY(lcDocument, "penvora.document", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcViewer, "penvora.viewer", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcDevice, "penvora.device", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcRun, "penvora.run", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcConfig, "penvora.config", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcApp, "penvora.app", QtCriticalMsg)

void enableVerboseLogging()
{
    QLoggingCategory::setFilterRules(QStringLiteral("penvora.*=true"));
}
