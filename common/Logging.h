// The program's logging categories, one per layer. Their messages are off unless asked for:
// QT_LOGGING_RULES="penvora.*=true" (or a single category, "penvora.run.debug=true"), or the
// --verbose option. The diagnostic lines the program always writes are not logged here.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDocument)  // penvora.document: opening, rendering, saving copies
Q_DECLARE_LOGGING_CATEGORY(lcViewer)    // penvora.viewer
Q_DECLARE_LOGGING_CATEGORY(lcDevice)    // penvora.device: tablets, displays, pen input
Q_DECLARE_LOGGING_CATEGORY(lcRun)       // penvora.run: the signing run and the signer's windows
Q_DECLARE_LOGGING_CATEGORY(lcConfig)    // penvora.config: settings and templates
Q_DECLARE_LOGGING_CATEGORY(lcApp)       // penvora.app: start-up, command line, languages

// Switches every category of the program on (--verbose). QT_LOGGING_RULES still has the
// last word.
void enableVerboseLogging();
