// Feeds arbitrary bytes to the signature checker as a PDF file, then seals them with a test
// key and checks the sealed copy: the checker must never crash, hang or read outside the
// file, and a seal the library has just written must always check as valid over the whole
// file.
//
//   fuzz_seal --write-seeds=DIR   writes a few sealed files made by the library as seeds
//
// The station key is made once at start-up by the openssl tool in a temporary folder, which
// is removed at exit. With -fork or -jobs the workers are started by one parent process and
// share its folder (named in the environment), so a worker that dies on a finding leaves no
// keys behind; each worker writes its inputs to files of its own in that folder.
#include "document/folvex.h"
#include "tests/support/PdfFixtures.h"
#include "tests/support/SealKeys.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string g_dir;
std::string g_inPath;
std::string g_outPath;
fixtures::SealKeys g_keys;

std::vector<FolvexSignatureInfo> check(const std::string& path)
{
    const int n = VerifyPdfSignatures(path.c_str(), nullptr, 0);
    std::vector<FolvexSignatureInfo> infos(static_cast<size_t>(n > 0 ? n : 0));
    if (n > 0 && VerifyPdfSignatures(path.c_str(), infos.data(), n) != n) {
        std::fprintf(stderr, "the signature count changed between two checks of one file\n");
        std::abort();
    }
    return infos;
}

bool seal(const std::string& in, const std::string& out, const char* reason)
{
    return SealPdfFile(in.c_str(), out.c_str(), g_keys.stationP12.c_str(), g_keys.password.c_str(), reason);
}

// Sealed files of a few kinds: once, twice, with a cross-reference stream, with evidence.
int writeSeeds(const std::string& dir)
{
    using namespace fixtures;
    std::filesystem::create_directories(dir);
    DocumentOptions streamed;
    streamed.crossReferenceStream = true;
    FixturePage page;
    page.content = artContent();
    const std::vector<std::pair<std::string, std::string>> sources = {
        {"a4", a4Page()},
        {"xref-stream", pdfDocument({page}, streamed)},
        {"three-pages", manyPages(3)},
    };
    int failures = 0;
    for (const auto& source : sources) {
        const std::string plain = g_dir + "/seed-plain.pdf";
        const std::string once = dir + "/sealed-" + source.first + ".pdf";
        const std::string twice = dir + "/sealed-twice-" + source.first + ".pdf";
        if (!writeFile(plain, source.second) || !seal(plain, once, "seed") || !seal(once, twice, "second"))
            ++failures;
    }
    const std::string plain = g_dir + "/seed-plain.pdf";
    const std::string json = R"({"version":1,"strokes":[[[10,20,300,0],[30,40,500,8]]]})";
    const FolvexPenEvidence evidence[2] = {
        {0, reinterpret_cast<const unsigned char*>(json.data()), static_cast<int>(json.size())},
        {1, reinterpret_cast<const unsigned char*>(json.data()), static_cast<int>(json.size())},
    };
    if (!writeFile(plain, manyPages(2)) ||
        !SealPdfFileWithEvidence(plain.c_str(), (dir + "/sealed-evidence.pdf").c_str(),
                                 g_keys.stationP12.c_str(), g_keys.password.c_str(), "seed",
                                 g_keys.evidenceCert.c_str(), evidence, 2, nullptr))
        ++failures;
    std::remove(plain.c_str());
    if (failures)
        std::fprintf(stderr, "%d seeds could not be written\n", failures);
    return failures ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // A worker started by the fuzzing parent finds the parent's keys in its environment.
    const char* shared = std::getenv("FOLVEX_SEAL_FUZZ_DIR");
    const char* p12 = std::getenv("FOLVEX_SEAL_FUZZ_P12");
    const char* password = std::getenv("FOLVEX_SEAL_FUZZ_PASSWORD");
    const char* evidence = std::getenv("FOLVEX_SEAL_FUZZ_EVIDENCE");
    std::error_code error;
    if (shared && p12 && password && evidence && std::filesystem::is_directory(shared, error)) {
        g_dir = shared;
        g_keys.stationP12 = p12;
        g_keys.password = password;
        g_keys.evidenceCert = evidence;
    } else {
        static char shm[] = "/dev/shm/folvex-seal-fuzz-XXXXXX";
        static char tmp[] = "/tmp/folvex-seal-fuzz-XXXXXX";
        const char* dir = ::mkdtemp(shm) ? shm : ::mkdtemp(tmp);
        if (!dir) {
            std::fprintf(stderr, "no temporary folder\n");
            std::exit(1);
        }
        g_dir = dir;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(g_dir, ignored);
        });
        if (!fixtures::makeSealKeys(g_dir, g_keys)) {
            std::fprintf(stderr, "the openssl tool could not make the test keys\n");
            std::exit(1);
        }
        ::setenv("FOLVEX_SEAL_FUZZ_DIR", g_dir.c_str(), 1);
        ::setenv("FOLVEX_SEAL_FUZZ_P12", g_keys.stationP12.c_str(), 1);
        ::setenv("FOLVEX_SEAL_FUZZ_PASSWORD", g_keys.password.c_str(), 1);
        ::setenv("FOLVEX_SEAL_FUZZ_EVIDENCE", g_keys.evidenceCert.c_str(), 1);
    }
    g_inPath = g_dir + "/in-" + std::to_string(::getpid()) + ".pdf";
    g_outPath = g_dir + "/out-" + std::to_string(::getpid()) + ".pdf";

    for (int i = 1; i < *argc; ++i) {
        static const char flag[] = "--write-seeds=";
        if (std::strncmp((*argv)[i], flag, sizeof flag - 1) == 0)
            std::exit(writeSeeds((*argv)[i] + sizeof flag - 1));
    }
    // The library's diagnostic lines would drown the fuzzer's own report.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, 1);
        ::close(null);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    if (!fixtures::writeFile(g_inPath, std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    const std::vector<FolvexSignatureInfo> before = check(g_inPath);
    for (const FolvexSignatureInfo& info : before) {
        // A range that reaches the end of the file is a range the checker read in full.
        if (info.coversWholeFile && (info.signedLength <= 0 || info.signedLength > static_cast<long long>(size)))
            std::abort();
        if (info.revision < 0 || info.revision > info.revisionCount)
            std::abort();
        // One verdict, consistent with what it is made of.
        if ((info.status != 0 && info.status != 1 && info.status != 3) || info.valid != (info.status != 1))
            std::abort();
        if (info.changeCount > 0 && (info.status != 1 || info.changes[0] == '\0'))
            std::abort();
        if (info.status == 0 && (!info.intact || !info.trusted))
            std::abort();
    }

    std::remove(g_outPath.c_str());
    if (!seal(g_inPath, g_outPath, "fuzz"))
        return 0;
    // What the library has just sealed checks as valid over the whole file.
    const std::vector<FolvexSignatureInfo> after = check(g_outPath);
    bool sealFound = false;
    for (const FolvexSignatureInfo& info : after) {
        if (info.valid && info.coversWholeFile && std::strcmp(info.subFilter, "ETSI.CAdES.detached") == 0)
            sealFound = true;
    }
    if (!sealFound) {
        std::fprintf(stderr, "a freshly sealed copy does not check as sealed (%zu signatures)\n", after.size());
        for (const FolvexSignatureInfo& info : after)
            std::fprintf(stderr, "  valid %d, whole file %d, signed %lld, revision %d of %d, %s\n", info.valid,
                         info.coversWholeFile, info.signedLength, info.revision, info.revisionCount,
                         info.subFilter);
        std::abort();
    }
    return 0;
}
