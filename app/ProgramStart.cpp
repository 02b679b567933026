// Program start-up after the command line was read.
#include "app/ProgramStart.h"

#include "app/MainWindow.h"
#include "app/SignerPenInput.h"
#include "app/SimulatedDisplayWindow.h"
#include "device/SimulatedPenDisplay.h"
#include "finger/SimulatedFingerScanner.h"
#include "signer/SignViewer.h"
#include "signer/SignWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {

// Keeps a fixed ending on a window's title, whatever the window sets as its title.
class TitleSuffix : public QObject {
public:
    TitleSuffix(QWidget* window, const QString& suffix) : m_window(window), m_suffix(suffix)
    {
        apply();
        window->installEventFilter(this);
    }
    ~TitleSuffix() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::WindowTitleChange)
            apply();
        return false;
    }

private:
    void apply()
    {
        // Setting the title again sends one more change, which then finds the ending in place.
        if (m_window && !m_window->windowTitle().endsWith(m_suffix))
            m_window->setWindowTitle(m_window->windowTitle() + m_suffix);
    }

    QPointer<QWidget> m_window;
    QString m_suffix;
};

// Closing the simulated display's window does not unplug the display: it stays while the
// program runs and never keeps the program from ending.
class KeepOpen : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        return false;
    }
};

// The operator's window starts at the top left of the primary screen's free area, at its form size.
QRect operatorStartFrame()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QPoint at = primary ? primary->availableGeometry().topLeft() : QPoint();
    return QRect(at, QSize(1361, 726));
}

QMargins frameOf(const QWidget& window)
{
    const QRect f = window.frameGeometry();
    const QRect g = window.geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

}  // namespace

ProgramStart::ProgramStart(const CommandLine& commandLine) : m_commandLine(commandLine)
{
    const bool simulated = commandLine.simulatedPenDisplay;
    if (simulated) {
        useSimulatedFingerScanner();
        m_display = std::make_unique<SimulatedDisplayWindow>();
        m_display->setAttribute(Qt::WA_QuitOnClose, false);
        m_display->installEventFilter(new KeepOpen(m_display.get()));
        m_display->placeBeside(operatorStartFrame());
        QPointer<SimulatedDisplayWindow> display = m_display.get();
        SimulatedPenDisplay::enable([display] { return display ? display->screenArea() : QRect(); });
        QObject::connect(m_display.get(), &SimulatedDisplayWindow::screenAreaChanged, m_display.get(),
                         [this] { followDisplayArea(); });
    }

    m_window = std::make_unique<MainWindow>();
    if (simulated) {
        m_window->move(operatorStartFrame().topLeft());
        m_titleSuffix =
            std::make_unique<TitleSuffix>(m_window.get(), QCoreApplication::translate("ProgramStart", kSimulatedTitleSuffix));
    }
    m_penInput = std::make_unique<SignerPenInput>(*m_window, simulated);
    // Closing the operator's window ends the program, whatever other windows (the simulated
    // display's) are still up.
    QObject::connect(m_window.get(), &MainWindow::closed, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
}

ProgramStart::~ProgramStart()
{
    m_penInput.reset();
    m_titleSuffix.reset();
    m_window.reset();
    m_display.reset();
}

// The display's window moved (a window manager put its frame round it, or the user dragged it):
// the screen lookup answers the new area, and the ink canvas, which took the display's record
// when it was plugged, maps pen positions onto it.
void ProgramStart::followDisplayArea()
{
    SimulatedPenDisplay::updateScreenArea();
    SignWindow* sign = m_window ? m_window->findChild<SignWindow*>() : nullptr;
    if (!sign)
        return;
    SSDeviceContext context = sign->viewer()->deviceContext();
    if (context.hasScreen && context.productId == SimulatedPenDisplay::kProductId) {
        context.screenRect = SimulatedPenDisplay::screenArea();
        sign->viewer()->setDeviceContext(context);
    }
}

void ProgramStart::start()
{
    m_window->showAtLastPlace();
    if (m_display) {
        // Placed again now that the operator's window has its real frame.
        m_display->placeBeside(m_window->frameGeometry(), frameOf(*m_window));
        m_display->show();
        m_window->raise();
        m_window->activateWindow();
    }
    if (!m_commandLine.file.isEmpty()) {
        // As the open dialog would give it: an absolute path.
        const QString file = QFileInfo(m_commandLine.file).absoluteFilePath();
        MainWindow* window = m_window.get();
        QTimer::singleShot(0, window, [window, file] { window->openStartDocument(file); });
    }
}
