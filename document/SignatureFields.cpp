// The document's signature fields, read with qpdf's form helpers from the opened bytes; the
// widgets' rectangles are turned into the displayed page's coordinates with the renderer's
// own page boxes, so a mark over a field stands where the page shows it.
#include "folvex.h"

#include "HandleAccess.h"

// Use qpdf's interface without its deprecated pointer wrapper.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <poppler-document.h>
#include <poppler-page.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

void copyText(char* target, size_t size, const std::string& text)
{
    size_t n = std::min(text.size(), size - 1);
    // Never cut inside a UTF-8 sequence.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

// A rectangle of default user space on page as the page is displayed: points from the top-left
// corner of its crop box, turned by its rotation.
void toDisplayed(poppler::page& page, double x0, double y0, double x1, double y1, FolvexSignatureField& f)
{
    const poppler::rectf crop = page.page_rect(poppler::crop_box);
    const double bx0 = crop.x(), by0 = crop.y();
    const double bx1 = crop.x() + crop.width(), by1 = crop.y() + crop.height();
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    double left = 0, top = 0, right = 0, bottom = 0;
    switch (page.orientation()) {
        case poppler::page::landscape:  // turned 90 degrees clockwise
            left = y0 - by0;
            right = y1 - by0;
            top = x0 - bx0;
            bottom = x1 - bx0;
            break;
        case poppler::page::upside_down:
            left = bx1 - x1;
            right = bx1 - x0;
            top = y0 - by0;
            bottom = y1 - by0;
            break;
        case poppler::page::seascape:  // turned 270 degrees clockwise
            left = by1 - y1;
            right = by1 - y0;
            top = bx1 - x1;
            bottom = bx1 - x0;
            break;
        default:
            left = x0 - bx0;
            right = x1 - bx0;
            top = by1 - y1;
            bottom = by1 - y0;
            break;
    }
    f.x = left;
    f.y = top;
    f.width = right - left;
    f.height = bottom - top;
}

std::string textOf(QPDFObjectHandle o)
{
    return o.isString() ? o.getUTF8Value() : std::string();
}

int readFields(PdfHandle* handle, FolvexSignatureField* fields, int capacity)
{
    poppler::document* doc = folvex::renderingDocument(handle);
    const char* data = nullptr;
    size_t length = 0;
    if (!doc || !folvex::openedBytes(handle, &data, &length))
        return -1;
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.setAttemptRecovery(true);
    pdf.processMemoryFile("document", data, length, "");
    QPDFAcroFormDocumentHelper form(pdf);
    if (!form.hasAcroForm())
        return 0;

    // Which page each widget sits on, by the pages' /Annots.
    std::map<QPDFObjGen, int> pageOfWidget;
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    for (size_t i = 0; i < pages.size(); ++i) {
        for (QPDFAnnotationObjectHelper& a : form.getWidgetAnnotationsForPage(pages[i]))
            pageOfWidget.emplace(a.getObjectHandle().getObjGen(), static_cast<int>(i));
    }

    int count = 0;
    for (QPDFFormFieldObjectHelper& field : form.getFormFields()) {
        if (field.getFieldType() != "/Sig")
            continue;
        const std::string name = field.getFullyQualifiedName();
        const std::string label = textOf(field.getObjectHandle().getKey("/TU"));
        QPDFObjectHandle value = field.getValue();
        const bool isSigned = !value.isNull();
        for (QPDFAnnotationObjectHelper& widget : form.getAnnotationsForField(field)) {
            if (count < capacity) {
                FolvexSignatureField& f = fields[count];
                f = FolvexSignatureField{};
                copyText(f.name, sizeof f.name, name);
                copyText(f.label, sizeof f.label, label);
                f.isSigned = isSigned;
                f.pageIndex = -1;
                auto found = pageOfWidget.find(widget.getObjectHandle().getObjGen());
                if (found != pageOfWidget.end() && found->second < doc->pages()) {
                    std::unique_ptr<poppler::page> page(doc->create_page(found->second));
                    if (page) {
                        f.pageIndex = found->second;
                        const QPDFObjectHandle::Rectangle r = widget.getRect();
                        toDisplayed(*page, r.llx, r.lly, r.urx, r.ury, f);
                    }
                }
            }
            ++count;
        }
    }
    return count;
}

}  // namespace

extern "C" {

FOLVEX_API int GetSignatureFields(PdfHandle* handle, FolvexSignatureField* fields, int capacity)
{
    try {
        if (!handle || (capacity > 0 && !fields))
            return -1;
        return readFields(handle, fields, capacity < 0 ? 0 : capacity);
    } catch (...) {
        return -1;
    }
}

}  // extern "C"
