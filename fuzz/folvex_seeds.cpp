// Writes the document fixtures into a directory as the fuzzer's starting corpus.
#include "tests/support/ImageFixtures.h"
#include "tests/support/PdfFixtures.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Builds the whole table of named documents in memory, then writes each one under the directory
// given as the only argument. A seed that cannot be written is reported and counted, and the loop
// goes on to the next. The exit status is 0 when all were written, 1 when some failed and 2 for
// wrong usage.
int main(int argc, char** argv)
{
    // argc counts the program name too, so one argument gives 2. Checking it first is what makes
    // reading argv[1] in the loop valid.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus-dir>\n", argv[0]);
        return 2;
    }
    using namespace fixtures;
    // Each name becomes a file name in one directory, so names must differ or two seeds would
    // share a path. Inline image data must match its header: 2 x 1 grey pixels at 8 bits take two
    // bytes, 4 x 4 take sixteen.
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
        // Hostile classes: nesting deeper than the editing library survives wherever it hides,
        // content that ends unclosed, a page object listed twice.
        {"deep-plain.pdf", deeplyNested(DeepPacking::Plain, 2000)},
        {"deep-objstm-unfiltered.pdf", deeplyNested(DeepPacking::ObjectStreamUnfiltered, 2000)},
        {"deep-objstm-flate.pdf", deeplyNested(DeepPacking::ObjectStreamFlate, 2000)},
        {"deep-objstm-flate-png.pdf", deeplyNested(DeepPacking::ObjectStreamFlatePng, 2000)},
        {"deep-objstm-asciihex.pdf", deeplyNested(DeepPacking::ObjectStreamAsciiHex, 2000)},
        {"deep-objstm-asciihex-flate.pdf", deeplyNested(DeepPacking::ObjectStreamAsciiHexFlate, 2000)},
        {"deep-objstm-encrypted.pdf", deeplyNested(DeepPacking::ObjectStreamEncrypted, 2000)},
        {"deep-stream-name.pdf", deeplyNested(DeepPacking::StreamNameTrick, 2000)},
        {"deep-endobj-name.pdf", deeplyNested(DeepPacking::EndobjNameTrick, 2000)},
        {"shallow-objstm-encrypted.pdf", deeplyNested(DeepPacking::ObjectStreamEncrypted, 8)},
        {"unclosed-string.pdf", pageEndingWith("BT /F1 12 Tf 72 72 Td (abc")},
        {"unclosed-array.pdf", pageEndingWith("[1 2")},
        {"unclosed-dictionary.pdf", pageEndingWith("<< /A 1")},
        {"inline-image-without-ei.pdf", pageEndingWith("BI /W 4 /H 4 /CS /G /BPC 8 ID " + std::string(16, '\x80'))},
        {"shared-page.pdf", sharedPageObject()},
    };
    int failures = 0;
    for (const auto& entry : seeds) {
        // The directory is not created here, and a trailing slash in the argument only doubles the
        // separator.
        const std::string path = std::string(argv[1]) + "/" + entry.first;
        if (!writeFile(path, entry.second)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    // The count itself is not returned, because an exit status keeps only its low 8 bits: 256
    // failures would read as 0.
    return failures ? 1 : 0;
}
