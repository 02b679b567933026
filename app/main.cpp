// Program entry: one application, one operator window, the Qt event loop. No argument is
// interpreted.
#include "app/MainWindow.h"
#include "app/Translations.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Scale the fixed-geometry windows with the screen's DPI, and use the @2x artwork there.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    setUpOperatorLanguage(app);
    MainWindow window;
    window.show();
    return app.exec();
}
