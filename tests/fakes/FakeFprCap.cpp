// Stand-in for the scanner library: scripted readiness and a synthetic fingerprint scan.
#include "FakeScanner.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr int kWidth = 256;
constexpr int kHeight = 360;

// A fingertip of grey ridges and light valleys on a light background, as a live scanner
// gives it: a loop pattern of wavy rings around a core inside an ellipse; valleys and
// everything outside the fingertip are brighter than 210.
std::vector<unsigned char> syntheticPrint()
{
    std::vector<unsigned char> image(kWidth * kHeight);
    // The ellipse is centred at (128, 162) and spans x 28 to 228 and y 12 to 312, so the corners
    // of the scan are plain background.
    const double cx = kWidth / 2.0, cy = kHeight * 0.45, rx = 100, ry = 150;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double dx = (x - cx) / rx, dy = (y - cy) / ry;
            // Distance scaled by the radii: 0 at the core, 1 on the rim of the ellipse.
            const double r = std::sqrt(dx * dx + dy * dy);
            unsigned char v = 235;
            if (r < 1.0) {
                const double angle = std::atan2(dy, dx);
                // The first term gives 13 rings between core and rim; the two sine terms shift
                // them with the angle, which makes the rings wavy.
                const double phase =
                    r * 2 * M_PI * 13 + 0.9 * std::sin(2 * angle) + 0.35 * std::sin(5 * angle + r * 6);
                const double ridge = 0.5 + 0.5 * std::cos(phase);  // 1 on a ridge line
                // Pressure fades towards the rim of the fingertip.
                const double depth = ridge * (1.0 - 0.5 * r * r);
                // Ridges run from 50 (depth 1) to just under 155 (depth just above 0.3), so they
                // stay well below 210 while valleys get 225.
                v = depth > 0.3 ? static_cast<unsigned char>(200 - depth * 150) : 225;
            }
            image[y * kWidth + x] = v;
        }
    }
    return image;
}

std::mutex g_mutex;
FakeRecorder g_recorder = nullptr;
int g_initResult = 1;
// Filled while the library is being loaded, so a scan is there even if no control function was
// called.
std::vector<unsigned char> g_image = syntheticPrint();

void record(const std::string& call)
{
    FakeRecorder recorder;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        recorder = g_recorder;
    }
    if (recorder)
        recorder(call.c_str());
}
}  // namespace

FAKE_EXPORT int FAKE_CALL LIVESCAN_Init()
{
    record("LIVESCAN_Init()");
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_initResult;
}

FAKE_EXPORT int FAKE_CALL LIVESCAN_Close()
{
    record("LIVESCAN_Close()");
    return 1;
}

FAKE_EXPORT int FAKE_CALL LIVESCAN_BeginCapture(int channel)
{
    // The arguments are part of the recorded text, so a test compares the exact string, such as
    // "LIVESCAN_BeginCapture(0)" for channel 0.
    record("LIVESCAN_BeginCapture(" + std::to_string(channel) + ")");
    return 1;
}

FAKE_EXPORT int FAKE_CALL LIVESCAN_EndCapture(int channel)
{
    record("LIVESCAN_EndCapture(" + std::to_string(channel) + ")");
    return 1;
}

FAKE_EXPORT int FAKE_CALL LIVESCAN_SetBright(int channel, int bright)
{
    record("LIVESCAN_SetBright(" + std::to_string(channel) + "," + std::to_string(bright) + ")");
    return 1;
}

#ifndef FAKE_WITHOUT_RAW_DATA
FAKE_EXPORT int FAKE_CALL LIVESCAN_GetFPRawData(int channel, unsigned char* raw)
{
    record("LIVESCAN_GetFPRawData(" + std::to_string(channel) + ")");
    std::lock_guard<std::mutex> lock(g_mutex);
    // Copies as many bytes as the current image holds, at most 256 x 360 = 92160, so raw needs
    // room for that many. A shorter image leaves the rest of the caller's buffer as it was.
    std::memcpy(raw, g_image.data(), g_image.size());
    return 1;
}
#endif

FAKE_EXPORT void FakeCap_SetRecorder(FakeRecorder recorder)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_recorder = recorder;
}

FAKE_EXPORT void FakeCap_SetInitResult(int result)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_initResult = result;
}

FAKE_EXPORT void FakeCap_SetRawImage(const unsigned char* image, int size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!image) {
        g_image = syntheticPrint();
        return;
    }
    // A negative size counts as 0 and a larger one is cut to a full scan, which keeps the copy in
    // LIVESCAN_GetFPRawData within 92160 bytes.
    const int n = size < 0 ? 0 : size > kWidth * kHeight ? kWidth * kHeight : size;
    g_image.assign(image, image + n);
}

FAKE_EXPORT void FakeCap_Reset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // A reset also ends the recording, so the recorder has to be set again afterwards, as
    // FakeLibraries::reset() does.
    g_recorder = nullptr;
    g_initResult = 1;
    g_image = syntheticPrint();
}
