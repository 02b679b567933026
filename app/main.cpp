// Program entry: reads the command line first (help, version and usage errors need no
// display), then one application, the operator's window and the Qt event loop.
#include "app/CommandLine.h"
#include "app/ProgramStart.h"
#include "app/RenderWorkerMain.h"
#include "app/Translations.h"
#include "common/Logging.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char* argv[])
{
    if (const int worker = runRenderWorkerIfAsked(argc, argv); worker >= 0)
        return worker;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = parseCommandLine(arguments);
    const int status = runConsoleTask(commandLine, stdout, stderr);
    if (status >= 0)
        return status;
    startRenderWorkers();  // they start while the windows are made

    // Scale the fixed-geometry windows with the screen's DPI, and use the @2x artwork there.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    if (commandLine.verbose)
        enableVerboseLogging();
    setUpOperatorLanguage(app);
    ProgramStart program(commandLine);
    program.start();
    return app.exec();
}
