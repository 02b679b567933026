// Feeds arbitrary bytes to the signature checker as a PDF file, then seals them with a test
// key, once invisibly and once with visible signatures whose ink and places come from the
// input's bytes (the second signing the document's first empty signature field in place when
// it has one), and checks the sealed copies: the checker must never crash, hang or read
// outside the file, and a seal the library has just written must always check as valid over
// the whole file.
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

// The name of the document's first signature field that is not signed yet; empty without one.
std::string firstEmptyField(const std::string& path, int& pageIndex)
{
    std::string name;
    PdfHandle* h = OpenPdfFromFile(path.c_str());
    if (!h)
        return name;
    const int n = GetSignatureFields(h, nullptr, 0);
    std::vector<FolvexSignatureField> fields(static_cast<size_t>(n > 0 ? n : 0));
    if (n > 0 && GetSignatureFields(h, fields.data(), n) == n) {
        for (const FolvexSignatureField& f : fields) {
            if (!f.isSigned && f.pageIndex >= 0 && f.name[0]) {
                name = f.name;
                pageIndex = f.pageIndex;
                break;
            }
        }
    }
    ClosePdf(h);
    return name;
}

// Two visible signatures: ink whose points come from the input's first bytes (outside the
// box, zero and huge widths included), pages and places from its last bytes (sizes that are
// not positive and places off the page included). A seal reported made must check as sealed.
void sealVisibly(const uint8_t* data, size_t size)
{
    FolvexInkPoint points[8];
    const int pointCount = static_cast<int>(size < 8 ? size : 8);
    for (int i = 0; i < pointCount; ++i)
        points[i] = FolvexInkPoint{static_cast<double>(static_cast<int8_t>(data[i])) * 3.0,
                                   static_cast<double>(data[i] % 40), static_cast<double>(data[i] % 7)};
    const FolvexInkStroke stroke{points, pointCount};
    const FolvexInk ink{&stroke, 1, 80, 40, 20, 30, 200, 0.8};
    auto byteFromEnd = [&](size_t i) { return static_cast<int>(data[size - 1 - (i % size)]); };
    FolvexVisibleSignature signatures[2] = {};
    for (int i = 0; i < 2; ++i) {
        FolvexVisibleSignature& s = signatures[i];
        s.pageIndex = byteFromEnd(5 * i) % 3;
        s.pos[0] = byteFromEnd(5 * i + 1) * 4 - 64;
        s.pos[1] = byteFromEnd(5 * i + 2) * 5 - 64;
        s.size[0] = byteFromEnd(5 * i + 3) - 8;
        s.size[1] = byteFromEnd(5 * i + 4) - 8;
        s.ink = &ink;
    }
    int fieldPage = 0;
    const std::string empty = firstEmptyField(g_inPath, fieldPage);
    if (!empty.empty()) {
        signatures[1].existingField = empty.c_str();
        signatures[1].pageIndex = fieldPage;
    }
    FolvexSealRequest request{};
    request.reason = "fuzz";
    request.level = FOLVEX_LEVEL_B_B;
    int reached = -1;
    std::remove(g_outPath.c_str());
    if (SealPdfFileWithSignatures(g_inPath.c_str(), g_outPath.c_str(), g_keys.stationP12.c_str(),
                                  g_keys.password.c_str(), &request, signatures, 2,
                                  &reached) != FOLVEX_SEAL_OK)
        return;
    // The last signature made checks as valid over the whole file.
    const std::vector<FolvexSignatureInfo> after = check(g_outPath);
    bool sealFound = false;
    for (const FolvexSignatureInfo& info : after) {
        if (info.valid && info.coversWholeFile && std::strcmp(info.subFilter, "ETSI.CAdES.detached") == 0)
            sealFound = true;
    }
    if (reached != FOLVEX_LEVEL_B_B || !sealFound) {
        std::fprintf(stderr, "a fresh visible seal does not check as sealed (level %d, %zu signatures)\n",
                     reached, after.size());
        for (const FolvexSignatureInfo& info : after)
            std::fprintf(stderr, "  valid %d, whole file %d, signed %lld, revision %d of %d, %s: %s\n",
                         info.valid, info.coversWholeFile, info.signedLength, info.revision,
                         info.revisionCount, info.subFilter, info.finding);
        std::abort();
    }
}

// Sealed files of a few kinds: once, twice, with a cross-reference stream, with evidence, with
// visible signatures; and a document with an empty signature field.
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
    // An empty signature field to sign in place, as written and once visibly sealed.
    const std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (client) /Rect [100 100 300 160] /F 4 /P 3 0 R >>",
    };
    std::string form = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(form.size());
        form += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t xref = form.size();
    form += "xref\n0 5\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        form += line;
    }
    form += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const std::string formPath = dir + "/empty-field.pdf";
    if (!writeFile(formPath, form))
        ++failures;
    const FolvexInkPoint points[2] = {{10, 10, 4}, {70, 30, 4}};
    const FolvexInkStroke stroke{points, 2};
    const FolvexInk ink{&stroke, 1, 80, 40, 0, 0, 0, 1.0};
    FolvexVisibleSignature signatures[2] = {};
    for (FolvexVisibleSignature& s : signatures) {
        s.pageIndex = 0;
        s.pos[0] = 300;
        s.pos[1] = 400;
        s.size[0] = 160;
        s.size[1] = 80;
        s.ink = &ink;
    }
    signatures[1].existingField = "client";
    FolvexSealRequest request{};
    request.level = FOLVEX_LEVEL_B_B;
    if (SealPdfFileWithSignatures(formPath.c_str(), (dir + "/sealed-visible.pdf").c_str(),
                                  g_keys.stationP12.c_str(), g_keys.password.c_str(), &request, signatures, 2,
                                  nullptr) != FOLVEX_SEAL_OK)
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

    sealVisibly(data, size);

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
