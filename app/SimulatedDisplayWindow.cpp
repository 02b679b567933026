// The simulated pen display's screen window.
#include "app/SimulatedDisplayWindow.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kGap = 8;  // between the operator's window and this one
}

SimulatedDisplayWindow::SimulatedDisplayWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("SimulatedDisplayWindow"));
    setWindowTitle(QStringLiteral("Penvora simulated pen display"));
    setWindowIcon(QIcon(QStringLiteral(":/res/img/logo_64x64.png")));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(kNativeWidth, kNativeHeight);
}

QSize SimulatedDisplayWindow::clientSizeFor(const QRect& available, const QMargins& frame)
{
    const int roomW = available.width() - frame.left() - frame.right();
    const int roomH = available.height() - frame.top() - frame.bottom();
    if (roomW >= kNativeWidth && roomH >= kNativeHeight)
        return QSize(kNativeWidth, kNativeHeight);
    if (roomW <= 0 || roomH <= 0)
        return QSize(kNativeWidth / 8, kNativeHeight / 8);
    // The smaller of the two scales, rounded down so that the result fits.
    if (qint64(roomW) * kNativeHeight <= qint64(roomH) * kNativeWidth)
        return QSize(roomW, std::max(1, int(qint64(roomW) * kNativeHeight / kNativeWidth)));
    return QSize(std::max(1, int(qint64(roomH) * kNativeWidth / kNativeHeight)), roomH);
}

QPoint SimulatedDisplayWindow::placementBeside(const QRect& operatorFrame, const QSize& frameSize,
                                               const QList<QRect>& screens)
{
    if (screens.isEmpty())
        return operatorFrame.topRight() + QPoint(kGap, 0);
    int home = 0;
    for (int i = 0; i < screens.size(); ++i) {
        if (screens[i].contains(operatorFrame.center())) {
            home = i;
            break;
        }
    }
    const QRect own = screens[home];
    const int top = std::clamp(operatorFrame.top(), own.top(),
                               std::max(own.top(), own.bottom() + 1 - frameSize.height()));

    // To the right of the operator's window.
    const QRect right(QPoint(operatorFrame.right() + 1 + kGap, top), frameSize);
    if (own.contains(right))
        return right.topLeft();
    // On a screen of its own, like a real pen display: centred on the first that holds it.
    for (int i = 0; i < screens.size(); ++i) {
        if (i == home)
            continue;
        const QRect s = screens[i];
        if (s.width() >= frameSize.width() && s.height() >= frameSize.height())
            return QPoint(s.left() + (s.width() - frameSize.width()) / 2,
                          s.top() + (s.height() - frameSize.height()) / 2);
    }
    // To the left of the operator's window.
    const QRect left(QPoint(operatorFrame.left() - kGap - frameSize.width(), top), frameSize);
    if (own.contains(left))
        return left.topLeft();
    // Over the operator's window, against the screen's right edge.
    return QPoint(std::max(own.left(), own.right() + 1 - frameSize.width()), top);
}

void SimulatedDisplayWindow::placeBeside(const QRect& operatorFrame, const QMargins& frame)
{
    QList<QRect> screens;
    const QScreen* home = QGuiApplication::screenAt(operatorFrame.center());
    if (!home)
        home = QGuiApplication::primaryScreen();
    if (home)
        screens << home->availableGeometry();
    for (const QScreen* s : QGuiApplication::screens())
        if (s != home)
            screens << s->availableGeometry();

    // Sized for the screen it is going to: its own when it gets one, else the operator's.
    QSize client = clientSizeFor(screens.value(0), frame);
    QSize frameSize = client.grownBy(frame);
    QPoint at = placementBeside(operatorFrame, frameSize, screens);
    if (const QScreen* target = QGuiApplication::screenAt(QRect(at, frameSize).center());
        target && target != home) {
        client = clientSizeFor(target->availableGeometry(), frame);
        frameSize = client.grownBy(frame);
        at = placementBeside(operatorFrame, frameSize, screens);
    }
    setFixedSize(client);
    move(at);  // the frame's position, as for any top-level window
}

void SimulatedDisplayWindow::paintEvent(QPaintEvent*)
{
    // An idle pen display: a dark screen with a word on what it is for. The signer's windows
    // cover it during a run.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(34, 38, 46));
    painter.setPen(QColor(200, 205, 215));
    QFont font = painter.font();
    font.setPixelSize(std::max(12, height() / 28));
    painter.setFont(font);
    painter.drawText(rect().adjusted(40, 40, -40, -40), Qt::AlignCenter | Qt::TextWordWrap,
                     tr("模拟签名屏\n\n开始签名后，签名人的窗口显示在这里。\n"
                                    "鼠标就是笔：按住左键书写，松开即抬笔。"));
}

void SimulatedDisplayWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    emit screenAreaChanged();
}

void SimulatedDisplayWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The platform may put the client area inside a frame while showing the window, without a
    // move event: look again once that is done.
    emit screenAreaChanged();
    QTimer::singleShot(0, this, [this] { emit screenAreaChanged(); });
}

void SimulatedDisplayWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit screenAreaChanged();
}
