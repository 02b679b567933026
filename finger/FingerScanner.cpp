// Run-time loading of the two fingerprint libraries and one scan attempt through them.
#include "finger/FingerScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <atomic>
#include <mutex>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// The libraries use the platform's standard calling convention for exported functions.
#if defined(_WIN32) && !defined(_WIN64)
#define FINGER_CALL __stdcall
#else
#define FINGER_CALL
#endif

namespace {

extern "C" {
typedef int(FINGER_CALL* FpGetVersionFn)();
typedef int(FINGER_CALL* FpBeginFn)();
typedef int(FINGER_CALL* FpGetQualityScoreFn)(const unsigned char* image, unsigned char* score);
typedef int(FINGER_CALL* FpEndFn)();
typedef int(FINGER_CALL* LiveScanInitFn)();
typedef int(FINGER_CALL* LiveScanCloseFn)();
typedef int(FINGER_CALL* LiveScanBeginCaptureFn)(int channel);
typedef int(FINGER_CALL* LiveScanEndCaptureFn)(int channel);
typedef int(FINGER_CALL* LiveScanSetBrightFn)(int channel, int bright);
typedef int(FINGER_CALL* LiveScanGetFPRawDataFn)(int channel, unsigned char* raw);
}

struct EntryPoints {
    FpGetVersionFn fpGetVersion = nullptr;
    FpBeginFn fpBegin = nullptr;
    FpGetQualityScoreFn fpGetQualityScore = nullptr;
    FpEndFn fpEnd = nullptr;
    LiveScanInitFn liveScanInit = nullptr;
    LiveScanCloseFn liveScanClose = nullptr;
    LiveScanBeginCaptureFn liveScanBeginCapture = nullptr;
    LiveScanEndCaptureFn liveScanEndCapture = nullptr;
    LiveScanSetBrightFn liveScanSetBright = nullptr;
    LiveScanGetFPRawDataFn liveScanGetFPRawData = nullptr;
};

// Written once, before the loaded flag is set; only read afterwards.
EntryPoints g_entry;
// Installed at start-up, before any capture thread exists; only read afterwards.
FingerScanSource g_source;
std::atomic<bool> g_loaded{false};
std::mutex g_loadMutex;

template <class Fn>
bool resolve(QLibrary& library, const char* name, Fn& out)
{
    out = reinterpret_cast<Fn>(library.resolve(name));
    return out != nullptr;
}

// Keeps the current directory out of the search for libraries loaded by bare name.
void excludeCurrentDirectoryFromSearch()
{
#ifdef Q_OS_WIN
    SetDllDirectoryW(L"");
#endif
    // Elsewhere the dynamic loader does not look in the current directory for a bare name
    // (unless the user's own library path names it).
}

// The scanner library is delivered beside the program: that copy first, by its full path,
// then whatever the platform's normal search finds.
bool loadScannerLibrary(QLibrary& library)
{
    if (QCoreApplication::instance()) {
        library.setFileName(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ID_FprCap")));
        if (library.load())
            return true;
    }
    library.setFileName(QStringLiteral("ID_FprCap"));
    return library.load();
}

}  // namespace

bool loadFingerLibraries()
{
    std::lock_guard<std::mutex> lock(g_loadMutex);
    if (g_loaded.load(std::memory_order_acquire))
        return true;

    excludeCurrentDirectoryFromSearch();

    // The QLibrary objects are discarded without unloading: the libraries stay loaded.
    EntryPoints entry;
    QLibrary quality(QStringLiteral("ID_Fpr"));
    if (!quality.load())
        return false;
    if (!resolve(quality, "FP_GetVersion", entry.fpGetVersion) ||
        !resolve(quality, "FP_Begin", entry.fpBegin) ||
        !resolve(quality, "FP_GetQualityScore", entry.fpGetQualityScore) ||
        !resolve(quality, "FP_End", entry.fpEnd))
        return false;

    QLibrary scanner;
    if (!loadScannerLibrary(scanner))
        return false;
    if (!resolve(scanner, "LIVESCAN_Init", entry.liveScanInit) ||
        !resolve(scanner, "LIVESCAN_Close", entry.liveScanClose) ||
        !resolve(scanner, "LIVESCAN_BeginCapture", entry.liveScanBeginCapture) ||
        !resolve(scanner, "LIVESCAN_EndCapture", entry.liveScanEndCapture) ||
        !resolve(scanner, "LIVESCAN_SetBright", entry.liveScanSetBright) ||
        !resolve(scanner, "LIVESCAN_GetFPRawData", entry.liveScanGetFPRawData))
        return false;

    g_entry = entry;
    g_loaded.store(true, std::memory_order_release);
    return true;
}

void setFingerScanSource(FingerScanSource source)
{
    g_source = std::move(source);
}

FingerScanner::FingerScanner()
{
    if (!g_source)
        loadFingerLibraries();
}

FingerScanner::~FingerScanner()
{
    if (g_source || !isLoaded())
        return;
    g_entry.fpEnd();
    g_entry.liveScanClose();
}

bool FingerScanner::isLoaded() const
{
    return g_source || g_loaded.load(std::memory_order_acquire);
}

bool FingerScanner::captureOnce(unsigned char* image, unsigned char* quality)
{
    if (!isLoaded())
        return false;
    int ready = 0;
    if (g_source) {
        ready = g_source(image, quality) ? 1 : 0;
    } else {
        // The scanner is initialised afresh for every attempt.
        if (g_entry.liveScanInit() != 1)
            return false;
        g_entry.liveScanBeginCapture(0);
        g_entry.liveScanSetBright(0, 160);
        g_entry.liveScanGetFPRawData(0, image);
        g_entry.liveScanEndCapture(0);

        // The score is asked for even when the quality library says it is not ready.
        ready = g_entry.fpBegin();
        g_entry.fpGetQualityScore(image, quality);
        g_entry.fpEnd();
    }

    if (ready != 1 || *quality < kFingerQualityFloor)
        return false;
    for (int i = 0; i < kFingerRawSize; ++i) {
        if (image[i] > kFingerBackgroundLevel)
            image[i] = 0;
    }
    return true;
}
