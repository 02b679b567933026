// A fingerprint scanner for trying the program without one: a finger counts as laid on the
// glass from the first scan of a capture, and about half a second later the scanner gives a
// generated print of good quality. It stands in for both libraries behind FingerScanner, so
// the capture dialog works with it exactly as with a real scanner.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

class SimulatedFingerScanner {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Time from the first scan of a capture to the print.
    static constexpr std::chrono::milliseconds kPressTime{500};
    // A pause between two scans longer than this means a new capture (the dialog polls far
    // more often while it captures).
    static constexpr std::chrono::milliseconds kNewCaptureGap{250};
    // Quality score of the generated print.
    static constexpr unsigned char kQuality = 80;

    explicit SimulatedFingerScanner(Clock clock = &std::chrono::steady_clock::now);

    // One scan (kFingerRawSize bytes of image, one quality byte): true with the print and
    // kQuality once the finger has lain long enough; false with an empty glass (all light
    // background) and a quality of 0 before. After a print the next scan starts a new press.
    bool scan(unsigned char* image, unsigned char* quality);

private:
    Clock clock_;
    std::mutex mutex_;
    bool pressed_ = false;  // a press is under way (guarded by mutex_)
    std::chrono::steady_clock::time_point pressStart_;
    std::chrono::steady_clock::time_point lastScan_;
};

// Draws a plausible raw print into image (kFingerRawSize bytes): dark ridges in an oval on a
// light background, as the scanner delivers it before the background is cleared.
void generateFingerprint(unsigned char* image);

// Makes every fingerprint capture of this process use one simulated scanner. Call once at
// start-up, before the capture dialog exists.
void useSimulatedFingerScanner();
