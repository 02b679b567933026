// Test-side handle on the stand-in fingerprint libraries loaded into this process: scripts
// their answers and collects their calls, in order, from whichever thread makes them.
// Open it only after the code under test has loaded the libraries, so that opening it
// cannot make a library findable that the loading code would not have found.
#pragma once

#include "FakeScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStringList>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

class FakeLibraries {
public:
    // The scanner library beside the test program, the quality library from the fakes' folder.
    bool open()
    {
        QLibrary fpr(QStringLiteral(FAKE_FPR_PATH));
        QLibrary cap(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libID_FprCap.so")));
        if (!fpr.load() || !cap.load())
            return false;
        fprSetRecorder = reinterpret_cast<FakeFpr_SetRecorderFn>(fpr.resolve("FakeFpr_SetRecorder"));
        fprSetBegin = reinterpret_cast<FakeFpr_SetBeginResultFn>(fpr.resolve("FakeFpr_SetBeginResult"));
        fprSetScores = reinterpret_cast<FakeFpr_SetScoresFn>(fpr.resolve("FakeFpr_SetScores"));
        fprReset = reinterpret_cast<FakeFpr_ResetFn>(fpr.resolve("FakeFpr_Reset"));
        capSetRecorder = reinterpret_cast<FakeCap_SetRecorderFn>(cap.resolve("FakeCap_SetRecorder"));
        capSetInit = reinterpret_cast<FakeCap_SetInitResultFn>(cap.resolve("FakeCap_SetInitResult"));
        capSetRaw = reinterpret_cast<FakeCap_SetRawImageFn>(cap.resolve("FakeCap_SetRawImage"));
        capReset = reinterpret_cast<FakeCap_ResetFn>(cap.resolve("FakeCap_Reset"));
        return fprSetRecorder && fprSetBegin && fprSetScores && fprReset && capSetRecorder && capSetInit &&
               capSetRaw && capReset;
    }

    // Default answers (ready, score 80, the synthetic print) and an empty record.
    void reset()
    {
        fprReset();
        capReset();
        fprSetRecorder(&FakeLibraries::record);
        capSetRecorder(&FakeLibraries::record);
        clearCalls();
    }

    void setScores(std::vector<unsigned char> scores) { fprSetScores(scores.data(), int(scores.size())); }
    void setBeginResult(int result) { fprSetBegin(result); }
    void setInitResult(int result) { capSetInit(result); }
    void setRawImage(const std::vector<unsigned char>& raw) { capSetRaw(raw.data(), int(raw.size())); }

    static QStringList calls()
    {
        std::lock_guard<std::mutex> lock(mutex());
        QStringList calls;
        for (const std::string& call : log())
            calls << QString::fromStdString(call);
        return calls;
    }
    static int count(const QString& call)
    {
        const std::string wanted = call.toStdString();
        std::lock_guard<std::mutex> lock(mutex());
        return int(std::count(log().begin(), log().end(), wanted));
    }
    static void clearCalls()
    {
        std::lock_guard<std::mutex> lock(mutex());
        log().clear();
    }

private:
    static void record(const char* call)
    {
        std::lock_guard<std::mutex> lock(mutex());
        log().emplace_back(call);
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    // Plain standard-library storage: the calls arrive on the capture thread.
    static std::vector<std::string>& log()
    {
        static std::vector<std::string> l;
        return l;
    }

    FakeFpr_SetRecorderFn fprSetRecorder = nullptr;
    FakeFpr_SetBeginResultFn fprSetBegin = nullptr;
    FakeFpr_SetScoresFn fprSetScores = nullptr;
    FakeFpr_ResetFn fprReset = nullptr;
    FakeCap_SetRecorderFn capSetRecorder = nullptr;
    FakeCap_SetInitResultFn capSetInit = nullptr;
    FakeCap_SetRawImageFn capSetRaw = nullptr;
    FakeCap_ResetFn capReset = nullptr;
};
