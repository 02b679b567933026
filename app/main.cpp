// Program entry: one application, one operator window, the Qt event loop. No argument is
// interpreted.
#include "app/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    return app.exec();
}
