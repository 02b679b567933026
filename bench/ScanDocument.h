// A generated stand-in for a scanned document: every page one full-page photograph of paper
// (grain, uneven light, dark lines of "text"), stored as JPEG as scanners store them.
#pragma once

#include <string>

namespace bench {
// count A4 pages scanned at dpi, each a different image; empty when no JPEG encoder was built in.
std::string scannedDocument(int count, int dpi = 200);
}  // namespace bench
