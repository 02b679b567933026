// Polling thread of the fingerprint capture.
#include "finger/CaptureWorker.h"

#include "finger/FingerScanner.h"

#include <vector>

CaptureWorker::~CaptureWorker()
{
    stop();
}

void CaptureWorker::start(Attempt attempt, unsigned char threshold, Accepted accepted)
{
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
    }
    thread_ = std::thread([this, attempt = std::move(attempt), threshold, accepted = std::move(accepted)] {
        run(attempt, threshold, accepted);
    });
}

void CaptureWorker::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool CaptureWorker::stopRequested()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

void CaptureWorker::run(const Attempt& attempt, unsigned char threshold, const Accepted& accepted)
{
    std::vector<unsigned char> image(kFingerRawSize);
    while (!stopRequested()) {
        std::fill(image.begin(), image.end(), 0);
        unsigned char quality = 0;
        if (attempt(image.data(), &quality) && quality >= threshold) {
            // A stop that came during the attempt wins: the caller no longer wants a capture.
            if (stopRequested())
                return;
            accepted(image.data());
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, kRetryInterval, [this] { return stop_; }))
            return;
    }
}
