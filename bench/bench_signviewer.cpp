// Cost of one pen move on the ink canvas of the handwriting dialog (620 x 350 widget, 1240 x 700
// canvas): the work done for every pen packet while the signer writes. Prints medians.
#include "signer/SignViewer.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
constexpr uint32_t kMaxX = 10000;
constexpr uint32_t kMaxY = 6000;
constexpr uint16_t kMaxPressure = 1023;
constexpr int kPackets = 2000;
constexpr int kRuns = 15;

// A looping signature-like path: short steps, as a pen reports them at some 200 per second.
std::vector<std::shared_ptr<SSPenDataPacket>> strokePackets(const QRect& area)
{
    std::vector<std::shared_ptr<SSPenDataPacket>> packets;
    for (int i = 0; i < kPackets; ++i) {
        const double t = i * 0.01;
        auto p = std::make_shared<SSPenDataPacket>();
        p->status = SSPenDataPacket::TipDown;
        p->x = uint32_t(area.x() + area.width() * (0.5 + 0.4 * std::sin(3 * t) * std::cos(0.7 * t)));
        p->y = uint32_t(area.y() + area.height() * (0.5 + 0.4 * std::sin(2 * t)));
        p->pressure = uint16_t(kMaxPressure * (0.4 + 0.5 * std::fabs(std::sin(5 * t))));
        packets.push_back(p);
    }
    return packets;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median microseconds per move packet over kRuns strokes.
double timeMoves(SignViewer& viewer, const std::vector<std::shared_ptr<SSPenDataPacket>>& packets)
{
    std::vector<double> perPacket;
    for (int run = 0; run < kRuns; ++run) {
        SignViewer::resetStrokeState();
        viewer.clear();
        viewer.handlePenPacket(packets.front());  // pen down, not timed
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 1; i < packets.size(); ++i)
            viewer.handlePenPacket(packets[i]);
        const auto end = std::chrono::steady_clock::now();
        perPacket.push_back(std::chrono::duration<double, std::micro>(end - start).count() /
                            double(packets.size() - 1));
        QCoreApplication::processEvents();  // let the rate-limited repaints happen between runs
    }
    return median(perPacket);
}
}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    SignViewer viewer(nullptr);
    viewer.resize(620, 350);
    viewer.show();
    QCoreApplication::processEvents();
    viewer.setPenWidthRange(1, 8);

    SSDeviceContext plain;
    plain.maxX = kMaxX;
    plain.maxY = kMaxY;
    plain.maxPressure = kMaxPressure;
    viewer.setDeviceContext(plain);
    const double plainUs = timeMoves(viewer, strokePackets(QRect(0, 0, kMaxX, kMaxY)));

    // A pen display whose device units are desktop pixels; the strokes stay over the widget.
    SSDeviceContext display = plain;
    display.hasScreen = true;
    display.screenRect = QRect(0, 0, 4000, 3000);
    display.maxX = 4000;
    display.maxY = 3000;
    viewer.setDeviceContext(display);
    const QPoint origin = viewer.mapToGlobal(QPoint(0, 0));
    const double screenUs = timeMoves(viewer, strokePackets(QRect(origin, viewer.size())));

    // The widest stroke the settings allow.
    viewer.setPenWidthRange(1, 24);
    viewer.setDeviceContext(plain);
    const double wideUs = timeMoves(viewer, strokePackets(QRect(0, 0, kMaxX, kMaxY)));

    std::printf("handlePenPacket move, tablet without screen, width 8: median %.2f us/packet (goal < 50)\n",
                plainUs);
    std::printf("handlePenPacket move, pen display, width 8:           median %.2f us/packet (goal < 50)\n",
                screenUs);
    std::printf("handlePenPacket move, tablet without screen, width 24: median %.2f us/packet (goal < 50)\n",
                wideUs);
    return 0;
}
