// Program entry: one application, one operator window, the Qt event loop. The one option,
// "--verify FILE", checks a signed copy's signatures without opening a window.
#include "app/MainWindow.h"
#include "app/Verify.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--verify") == 0) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return verifySignedFile(QString::fromLocal8Bit(argv[2]), out, err);
    }
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    return app.exec();
}
