// Binding of the fingerprint scanner library (ID_FprCap, LIVESCAN_ functions) and the
// fingerprint quality library (ID_Fpr, FP_ functions), both loaded by name at run time.
// Once loaded, the libraries stay loaded for the rest of the process.
#pragma once

#include <functional>

// Size of one raw scan: 256 x 360 grey pixels, one byte each, row by row.
constexpr int kFingerRawWidth = 256;
constexpr int kFingerRawHeight = 360;
constexpr int kFingerRawSize = kFingerRawWidth * kFingerRawHeight;

// Lowest quality score the binding accepts, whatever the caller asks for.
constexpr unsigned char kFingerQualityFloor = 55;
// Raw values above this are light background and are cleared to 0.
constexpr unsigned char kFingerBackgroundLevel = 210;

// Loads both libraries and resolves their entry points; true once everything resolved.
// A failed attempt leaves nothing behind, so a later call tries again from the start.
bool loadFingerLibraries();

// A scan source that stands in for both libraries (a scanner that is simulated, not
// attached): fills the raw image and the quality score, true when it had a scan to give.
using FingerScanSource = std::function<bool(unsigned char* image, unsigned char* quality)>;
// Installs the source for the rest of the process, before the first FingerScanner is made and
// before any capture runs. From then on scanners neither load nor call the libraries; the
// quality floor and the background clearing still apply to what the source delivers.
void setFingerScanSource(FingerScanSource source);

class FingerScanner {
public:
    // Loads the libraries (see isLoaded for the outcome).
    FingerScanner();
    // Ends the libraries' use (FP_End, then LIVESCAN_Close) when they are loaded.
    ~FingerScanner();

    FingerScanner(const FingerScanner&) = delete;
    FingerScanner& operator=(const FingerScanner&) = delete;

    bool isLoaded() const;

    // One scan-and-judge attempt. image must hold kFingerRawSize bytes, quality one byte;
    // both hold the attempt's results either way. True when the quality library was ready
    // and the score reached the floor; the light background is then cleared to 0.
    // Only call while isLoaded() is true, and from one thread at a time.
    bool captureOnce(unsigned char* image, unsigned char* quality);
};
