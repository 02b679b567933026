// Stand-in for the fingerprint quality library: scripted readiness and scores.
#include "FakeScanner.h"

#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Guards the recorder, the begin result and the score script: tests set them on their own thread
// while calls arrive on the capture thread.
std::mutex g_mutex;
FakeRecorder g_recorder = nullptr;
int g_beginResult = 1;
std::vector<unsigned char> g_scores{80};
// Index of the next score to hand out; it stays below g_scores.size(), which is why the script is
// never left empty.
size_t g_nextScore = 0;

void record(const std::string& call)
{
    // The pointer is copied under the lock and called after its release, so a slow recorder, or
    // one that calls a control function, cannot block on g_mutex.
    FakeRecorder recorder;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        recorder = g_recorder;
    }
    if (recorder)
        recorder(call.c_str());
}
}  // namespace

#ifndef FAKE_WITHOUT_GET_VERSION
FAKE_EXPORT int FAKE_CALL FP_GetVersion()
{
    record("FP_GetVersion()");
    return 1;
}
#endif

FAKE_EXPORT int FAKE_CALL FP_Begin()
{
    // Must come before the lock: record() takes g_mutex itself, and a std::mutex locked twice by
    // one thread deadlocks.
    record("FP_Begin()");
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_beginResult;
}

FAKE_EXPORT int FAKE_CALL FP_GetQualityScore(const unsigned char* image, unsigned char* score)
{
    record("FP_GetQualityScore()");
    (void)image;
    std::lock_guard<std::mutex> lock(g_mutex);
    *score = g_scores[g_nextScore];
    // With scores 58, 61 the calls give 58, 61, 61 and so on.
    if (g_nextScore + 1 < g_scores.size())
        ++g_nextScore;
    return 1;
}

FAKE_EXPORT int FAKE_CALL FP_End()
{
    record("FP_End()");
    return 1;
}

FAKE_EXPORT void FakeFpr_SetRecorder(FakeRecorder recorder)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_recorder = recorder;
}

FAKE_EXPORT void FakeFpr_SetBeginResult(int result)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_beginResult = result;
}

FAKE_EXPORT void FakeFpr_SetScores(const unsigned char* scores, int count)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_scores.assign(scores, scores + (count > 0 ? count : 0));
    if (g_scores.empty())
        g_scores.push_back(0);
    g_nextScore = 0;
}

FAKE_EXPORT void FakeFpr_Reset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_recorder = nullptr;
    g_beginResult = 1;
    g_scores.assign(1, 80);
    g_nextScore = 0;
}
