// Runs the fingerprint library binding alone, driven by commands on its command line, and
// prints what happened, so that tests can arrange where the libraries lie per process:
//   new                 create a scanner, print "loaded 0|1"
//   control:PATH        record the calls of the stand-in library at PATH ("call ..." lines)
//   attempt             one captureOnce, print "capture 0|1 quality N"
//   delete              destroy the scanner (its teardown calls appear as "call" lines)
//   copy:SOURCE:TARGET  copy a file
#include "FakeScanner.h"
#include "finger/FingerScanner.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>

#include <cstdio>
#include <memory>
#include <vector>

namespace {
void printCall(const char* call)
{
    std::printf("call %s\n", call);
    std::fflush(stdout);
}

bool attachRecorder(const QString& path)
{
    QLibrary library(path);
    if (!library.load())
        return false;
    if (auto set = reinterpret_cast<FakeFpr_SetRecorderFn>(library.resolve("FakeFpr_SetRecorder")))
        set(printCall);
    if (auto set = reinterpret_cast<FakeCap_SetRecorderFn>(library.resolve("FakeCap_SetRecorder")))
        set(printCall);
    return true;
}
}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::unique_ptr<FingerScanner> scanner;
    const QStringList args = app.arguments().mid(1);
    for (const QString& arg : args) {
        if (arg == QLatin1String("new")) {
            scanner = std::make_unique<FingerScanner>();
            std::printf("loaded %d\n", scanner->isLoaded() ? 1 : 0);
        } else if (arg.startsWith(QLatin1String("control:"))) {
            if (!attachRecorder(arg.mid(8)))
                std::printf("no control %s\n", qPrintable(arg.mid(8)));
        } else if (arg == QLatin1String("attempt")) {
            if (!scanner || !scanner->isLoaded()) {
                std::printf("attempt without libraries\n");
                continue;
            }
            std::vector<unsigned char> image(kFingerRawSize);
            unsigned char quality = 0;
            const bool ok = scanner->captureOnce(image.data(), &quality);
            std::printf("capture %d quality %d\n", ok ? 1 : 0, quality);
        } else if (arg == QLatin1String("delete")) {
            std::fflush(stdout);
            scanner.reset();
            std::printf("deleted\n");
        } else if (arg.startsWith(QLatin1String("copy:"))) {
            const QStringList parts = arg.mid(5).split(QLatin1Char(':'));
            if (parts.size() != 2 || !QFile::copy(parts[0], parts[1]))
                std::printf("copy failed %s\n", qPrintable(arg));
        } else {
            std::printf("unknown command %s\n", qPrintable(arg));
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
