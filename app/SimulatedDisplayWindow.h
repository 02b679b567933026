// The screen of the simulated pen display: a window of its own beside the operator's, whose
// client area stands for the pen display's screen. The signer's windows open over it, and the
// mouse over them is the pen.
#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QWidget>

class SimulatedDisplayWindow : public QWidget {
    Q_OBJECT

public:
    // The screen size of the display it stands for.
    static constexpr int kNativeWidth = 1280;
    static constexpr int kNativeHeight = 800;

    explicit SimulatedDisplayWindow(QWidget* parent = nullptr);

    // The display's screen in global desktop coordinates: the client area.
    QRect screenArea() const { return geometry(); }

    // The client size for a screen whose free area is `available`, with `frame` the window
    // decoration around the client area: the native size when it fits, otherwise scaled down
    // to fit, keeping the aspect.
    static QSize clientSizeFor(const QRect& available, const QMargins& frame = QMargins());

    // Where the window's frame (of size frameSize) goes beside the operator's window frame:
    // to its right on the same screen when there is room, else on another screen, else to its
    // left, else against the right edge of the operator's screen. `screens` are the free areas
    // of the screens, the operator's window on the first that contains its centre.
    static QPoint placementBeside(const QRect& operatorFrame, const QSize& frameSize,
                                  const QList<QRect>& screens);

    // Sizes the window for the screen the operator's window is on and moves it beside that
    // frame; frame is the decoration the window will get (none before it is first shown).
    void placeBeside(const QRect& operatorFrame, const QMargins& frame = QMargins());

signals:
    // The client area moved or changed size.
    void screenAreaChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
