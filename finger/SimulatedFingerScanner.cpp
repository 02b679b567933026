// The simulated fingerprint scanner and its generated print.
#include "finger/SimulatedFingerScanner.h"

#include "finger/FingerScanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

SimulatedFingerScanner::SimulatedFingerScanner(Clock clock) : clock_(std::move(clock)) {}

bool SimulatedFingerScanner::scan(unsigned char* image, unsigned char* quality)
{
    const auto now = clock_();
    bool ready = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pressed_ || now - lastScan_ > kNewCaptureGap) {
            pressed_ = true;
            pressStart_ = now;
        }
        lastScan_ = now;
        ready = now - pressStart_ >= kPressTime;
        if (ready)
            pressed_ = false;  // the finger is lifted with the print
    }
    if (!ready) {
        std::memset(image, 255, kFingerRawSize);
        *quality = 0;
        return false;
    }
    generateFingerprint(image);
    *quality = kQuality;
    return true;
}

void generateFingerprint(unsigned char* image)
{
    constexpr double kPi = 3.14159265358979323846;
    const double cx = kFingerRawWidth / 2.0, cy = kFingerRawHeight * 0.53;   // centre of the oval
    const double ax = kFingerRawWidth * 0.40, ay = kFingerRawHeight * 0.42;  // its half axes
    const double coreX = cx, coreY = cy - ay * 0.18;                         // the whorl's core
    const double period = 9.0;                                               // ridge spacing
    for (int y = 0; y < kFingerRawHeight; ++y) {
        for (int x = 0; x < kFingerRawWidth; ++x) {
            const double ex = (x - cx) / ax, ey = (y - cy) / ay;
            const double oval = std::sqrt(ex * ex + ey * ey);  // 1 on the oval's edge
            unsigned char value = 255;
            if (oval < 1.0) {
                // Ridges run round the core, slightly flattened and wavy, like a whorl.
                const double dx = x - coreX, dy = (y - coreY) * 0.85;
                const double r = std::sqrt(dx * dx + dy * dy);
                const double angle = std::atan2(dy, dx);
                const double phase = r / period + 0.35 * std::sin(2 * angle + r / 40.0);
                const double ridge = 0.5 + 0.5 * std::cos(2 * kPi * phase);  // 1 on a ridge
                // Pressure fades towards the oval's edge.
                const double contact = std::clamp((1.0 - oval) / 0.15, 0.0, 1.0);
                const double darkness = std::clamp((ridge - 0.35) / 0.4, 0.0, 1.0) * contact;
                value = static_cast<unsigned char>(std::lround(240 - darkness * 140));
            }
            image[y * kFingerRawWidth + x] = value;
        }
    }
}

void useSimulatedFingerScanner()
{
    auto scanner = std::make_shared<SimulatedFingerScanner>();
    setFingerScanSource(
        [scanner](unsigned char* image, unsigned char* quality) { return scanner->scan(image, quality); });
}
