// A page's text layer with the boxes of its characters and words, from poppler's text
// extraction, turned into the displayed page's coordinates.
#include "folvex.h"

#include "HandleAccess.h"

#include <poppler-document.h>
#include <poppler-page.h>

#include <memory>
#include <vector>

namespace {

// Text of one page as two flat arrays that refer to each other. A word covers the chars from
// firstChar through firstChar + length - 1, and each char holds the index of its word, so both
// arrays must be filled together and in the same order.
struct Extracted {
    std::vector<FolvexTextChar> chars;
    std::vector<FolvexWord> words;
};

// The text layer's UTF-16 as code points; a lone surrogate becomes U+FFFD.
std::vector<unsigned int> codePoints(const poppler::ustring& s)
{
    std::vector<unsigned int> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned int u = s[i];
        // The bound check has to come before s[i + 1] is read. The pair D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, and the extra ++i steps over its second half.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(u);
        }
    }
    return out;
}

bool extract(PdfHandle* handle, int pageIndex, Extracted& result)
{
    poppler::document* doc = folvex::renderingDocument(handle);
    if (!doc || pageIndex < 0 || pageIndex >= doc->pages())
        return false;
    // create_page hands over ownership, so the page is freed on every way out.
    std::unique_ptr<poppler::page> page(doc->create_page(pageIndex));
    if (!page)
        return false;
    const std::vector<poppler::text_box> boxes = page->text_list();
    for (const poppler::text_box& box : boxes) {
        const std::vector<unsigned int> codes = codePoints(box.text());
        // Skipping here, before anything is appended, keeps empty boxes from using up a word
        // index.
        if (codes.empty())
            continue;
        FolvexWord word{};
        // Taken before the word's chars are appended: after a first word of two chars, the next
        // has firstChar 2.
        word.firstChar = static_cast<int>(result.chars.size());
        word.length = static_cast<int>(codes.size());
        word.spaceAfter = box.has_space_after();
        // poppler's text layer is already in the displayed page's points.
        const poppler::rectf wb = box.bbox();
        word.x = wb.x();
        word.y = wb.y();
        word.width = wb.width();
        word.height = wb.height();
        // The index this word will get when it is pushed after the loop.
        const int wordIndex = static_cast<int>(result.words.size());
        for (size_t i = 0; i < codes.size(); ++i) {
            FolvexTextChar ch{};
            ch.code = codes[i];
            ch.word = wordIndex;
            // Only the last char of a word carries the space.
            ch.spaceAfter = word.spaceAfter && i + 1 == codes.size();
            const poppler::rectf r = box.char_bbox(i);
            // Only an all-zero rectangle counts as missing; an empty one elsewhere keeps its
            // position.
            if (r.width() <= 0 && r.height() <= 0 && r.x() == 0 && r.y() == 0) {
                // No box of its own (glyphs and code points differ in number): a share of the
                // word's width.
                const double share = word.width / static_cast<double>(codes.size());
                // In a word at x 100, 30 wide with three code points, the last one gets x 120 and
                // width 10.
                ch.x = word.x + share * static_cast<double>(i);
                ch.y = word.y;
                ch.width = share;
                ch.height = word.height;
            } else {
                ch.x = r.x();
                ch.y = r.y();
                ch.width = r.width();
                ch.height = r.height();
            }
            result.chars.push_back(ch);
        }
        result.words.push_back(word);
    }
    return true;
}

// Keeps exceptions from crossing the C interface: a throw, such as a failed allocation, becomes
// -1.
template <class F>
int guarded(F&& f) noexcept
{
    try {
        return f();
    } catch (...) {
        return -1;
    }
}

}  // namespace

extern "C" {

// Returns the page's full char count even when capacity is smaller, so a call with null and 0 asks
// for the size. A page without text gives 0, a failure -1. Each call extracts the page anew.
FOLVEX_API int GetPageText(PdfHandle* handle, int pageIndex, FolvexTextChar* chars, int capacity)
{
    return guarded([&] {
        if (capacity > 0 && !chars)
            return -1;
        Extracted e;
        if (!extract(handle, pageIndex, e))
            return -1;
        const int count = static_cast<int>(e.chars.size());
        for (int i = 0; i < count && i < capacity; ++i)
            chars[i] = e.chars[static_cast<size_t>(i)];
        return count;
    });
}

// Same contract as GetPageText, counted in words. firstChar indexes the array GetPageText fills
// for the same page, so it may lie past the end of one cut short by its capacity.
FOLVEX_API int GetPageWords(PdfHandle* handle, int pageIndex, FolvexWord* words, int capacity)
{
    return guarded([&] {
        if (capacity > 0 && !words)
            return -1;
        Extracted e;
        if (!extract(handle, pageIndex, e))
            return -1;
        const int count = static_cast<int>(e.words.size());
        for (int i = 0; i < count && i < capacity; ++i)
            words[i] = e.words[static_cast<size_t>(i)];
        return count;
    });
}

}  // extern "C"
