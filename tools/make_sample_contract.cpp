// Writes the sample contract used to try the program: one A4 page with a short agreement, a
// signature line and a fingerprint box. Plain PDF written by hand, so the build needs nothing
// beyond a compiler. Usage: make_sample_contract <output.pdf>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Escapes text for a PDF string literal.
std::string literal(const std::string& text)
{
    std::string out = "(";
    for (char c : text) {
        // Left bare, these three characters would end, nest or escape the string early: a(b) has
        // to be written as (a\(b\)).
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
}

// Appends one complete text object with its own font and position, so the order of calls doesn't
// matter. Coordinates are points from the page's bottom-left corner, so a larger y is higher up;
// font must be a name in the page's /Font resources.
void text(std::string& s, const char* font, int size, int x, int y, const std::string& line)
{
    s += "BT /" + std::string(font) + " " + std::to_string(size) + " Tf " + std::to_string(x) + " " +
         std::to_string(y) + " Td " + literal(line) + " Tj ET\n";
}

std::string pageContent()
{
    std::string s;
    // This fill colour stays in force for all text on the page: the RG operators further down
    // change only the stroke colour of lines and boxes.
    s += "0.2 0.2 0.2 rg\n";
    text(s, "F2", 20, 72, 770, "Service Agreement");
    text(s, "F1", 10, 72, 750, "Sample document for trying the signing run. Not a real contract.");
    s += "0.6 0.6 0.6 RG 0.8 w 72 740 m 523 740 l S\n";

    const char* body[] = {
        "1. The provider carries out the services described in the order form for the client.",
        "2. The client pays the agreed fee within thirty days of each invoice.",
        "3. Either party may end this agreement with one month's notice in writing.",
        "4. Both parties keep confidential what they learn of the other's business.",
        "5. This agreement is governed by the law of the place where it is signed.",
        "",
        "By signing below, the client confirms having read and accepted these terms.",
    };
    int y = 705;
    // Nothing wraps, so each entry has to fit the page's width. The seven entries run from y 705
    // down to 573; the empty one draws nothing but still takes its step of 22.
    for (const char* line : body) {
        text(s, "F1", 11, 72, y, line);
        y -= 22;
    }

    // The signature line with its caption.
    text(s, "F1", 11, 72, 455, "Signature of the client:");
    s += "0.1 0.1 0.1 RG 1 w 72 400 m 322 400 l S\n";
    text(s, "F1", 9, 72, 388, "Sign above the line");
    text(s, "F1", 11, 72, 355, "Date:");
    s += "0.1 0.1 0.1 RG 1 w 105 353 m 222 353 l S\n";

    // The fingerprint box with its caption.
    text(s, "F1", 11, 392, 455, "Fingerprint:");
    // The operands are x, y, width and height, so the box spans 392 to 502 across and 330 to 440
    // up, between its two captions.
    s += "0.1 0.1 0.1 RG 1 w 392 330 110 110 re S\n";
    text(s, "F1", 9, 392, 318, "Right index finger");

    text(s, "F1", 8, 72, 60, "Penvora sample contract");
    return s;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.pdf>\n", argv[0]);
        return 2;
    }
    // Built before the objects because object 4 states its byte count as /Length.
    const std::string content = pageContent();
    // An entry's place gives its object number, index plus one. The references such as "4 0 R",
    // and /Root and /Info in the trailer, rely on this order.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
        "<< /Title (Sample contract) /Producer (Penvora build) >>",
    };
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so the offset points at the first digit of its
        // number.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The count includes entry 0, the head of the free list: seven objects give "0 8".
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[32];
        // A cross-reference entry must be exactly 20 bytes, hence the padded offset and the space
        // before the newline.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R /Info 7 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

    // Binary mode, since translated line ends would shift every offset recorded above.
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(pdf.data(), 1, pdf.size(), f) == pdf.size();
    // The close comes first in the test so that it also happens after a short write; it can report
    // buffered data that failed to reach the disk.
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
