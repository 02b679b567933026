// The background thread behind a fingerprint capture: polls a scan attempt until one is
// good enough or a stop is requested. Plain callbacks, no Qt, so it can be tested alone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CaptureWorker {
public:
    // One attempt: fills image (kFingerRawSize bytes) and quality; true when the scan is usable.
    using Attempt = std::function<bool(unsigned char* image, unsigned char* quality)>;
    // Runs on the worker thread with the accepted image, just before the thread ends.
    using Accepted = std::function<void(const unsigned char* image)>;

    // Pause between two attempts.
    static constexpr std::chrono::milliseconds kRetryInterval{50};

    CaptureWorker() = default;
    ~CaptureWorker();

    CaptureWorker(const CaptureWorker&) = delete;
    CaptureWorker& operator=(const CaptureWorker&) = delete;

    // Stops any previous run, then polls on a new thread: each attempt starts from a zeroed
    // buffer and a quality of 0; an attempt that succeeds with quality >= threshold is
    // handed to accepted and ends the run; otherwise the next one follows after kRetryInterval.
    void start(Attempt attempt, unsigned char threshold, Accepted accepted);

    // Asks the thread to end, wakes it from its pause and joins it. An attempt already in
    // progress is finished first; its result is then discarded. No-op without a thread.
    void stop();

    // True while a thread exists that has not been joined. GUI side only.
    bool hasThread() const { return thread_.joinable(); }

    // True once stop() was called for the current run; safe from any thread.
    bool stopRequested();

private:
    void run(const Attempt& attempt, unsigned char threshold, const Accepted& accepted);

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;  // guarded by mutex_
};
