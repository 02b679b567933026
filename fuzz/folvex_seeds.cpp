// Writes the document fixtures into a directory as the fuzzer's starting corpus.
#include "tests/support/ImageFixtures.h"
#include "tests/support/PdfFixtures.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus-dir>\n", argv[0]);
        return 2;
    }
    using namespace fixtures;
    const std::vector<std::pair<const char*, std::string>> seeds = {
        {"a4.pdf", a4Page()},
        {"mixed.pdf", mixedSizes()},
        {"rotate90.pdf", rotatedA4(90)},
        {"rotate180.pdf", rotatedA4(180)},
        {"rotate270.pdf", rotatedA4(270)},
        {"flipped-cm.pdf", flippedCmLetter()},
        {"cm-tf-q.pdf", cmTfThenQ()},
        {"crop.pdf", offsetCropBox()},
        {"media.pdf", offsetMediaBox()},
        {"inline-image.pdf",
         pageWithContent("BI /W 2 /H 1 /CS /G /BPC 8 ID \x10\x80 EI\n2 0 0 2 0 0 cm q Q\n")},
        {"owner-rc4-40.pdf", ownerPasswordOnly(Cipher::Rc4_40)},
        {"owner-rc4-128.pdf", ownerPasswordOnly(Cipher::Rc4_128)},
        {"owner-aes-128.pdf", ownerPasswordOnly(Cipher::Aes128)},
        {"owner-aes-256.pdf", ownerPasswordOnly(Cipher::Aes256)},
        {"user.pdf", userPasswordEncrypted()},
        {"truncated.pdf", truncatedPdf()},
        {"garbage.bin", garbageBytes()},
        {"three-pages.pdf", manyPages(3)},
    };
    int failures = 0;
    for (const auto& entry : seeds) {
        const std::string path = std::string(argv[1]) + "/" + entry.first;
        if (!writeFile(path, entry.second)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
