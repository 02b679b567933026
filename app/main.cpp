// Program entry: one application, one operator window, the Qt event loop.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Placeholder operator window until the main window exists.
    QLabel window(QStringLiteral("Penvora"));
    window.setWindowTitle(QStringLiteral("Penvora"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
