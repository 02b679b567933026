// Helper for the interrupted-save test: stamps a document once and saves it to the target
// over and over, printing "saved" after each save, until it is killed.
#include "document/folvex.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/PdfFixtures.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string bytes = fixtures::readFile(argv[1]);
    PdfHandle* h = OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
    if (!h)
        return 1;
    const std::string png = fixtures::solidPng(200, 100, fixtures::Rgba{255, 0, 0, 255});
    const int pos[2] = {100, 100};
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (!InsertImageFromData(h, 0, reinterpret_cast<const unsigned char*>(png.data()), static_cast<int>(png.size()),
                             pos, nullptr))
        return 1;
    for (;;) {
        if (!FileSaveAs(h, argv[2]))
            return 1;
        std::fputs("saved\n", stderr);
        std::fflush(stderr);
    }
}
