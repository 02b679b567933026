// Objects go from qpdf to PoDoFo as PDF text (qpdf writes it, PoDoFo parses it), streams with
// their decoded data and no filter; the document they go into starts as a stub whose catalog and
// page tree are numbered past the file's own objects and are never written.
#include "PartialDocument.h"

#include "DocumentWriter.h"
#include "InputGuards.h"

// Use qpdf's interface without its deprecated pointer wrapper.
#define POINTERHOLDER_TRANSITION 4

#include <podofo.h>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace folvex {

using namespace PoDoFo;

// Serves single pages of a document for editing while the rest stays unread. open() vets the bytes
// with qpdf, picks the encryptor and loads the stub; page() then finds a page by index, gathers
// the objects around it, reads them all and only then adds them to the PoDoFo document that
// document() returns. The calls share this state: present keeps an object from being added twice,
// pages remembers finished lookups, and warnings is the baseline against which later reads are
// judged. Failure, exceptions included, comes back as null.
struct PartialDocument::Private {
    QPDF pdf;
    PdfMemDocument doc;
    std::set<int> present;  // object numbers already handed over
    std::map<int, PdfObject*> pages;
    ObjectEncryptor encrypt;
    size_t warnings = 0;
};

namespace {

// Bounds both walks through the tree, down /Kids and up /Parent, so a loop in either ends.
const int kMaxTreeDepth = 64;

// Page pageIndex found by the page tree's counts, as viewers find it; it and its node.
bool findPage(QPDFObjectHandle root, int pageIndex, QPDFObjectHandle& page, QPDFObjectHandle& node, size_t& kid)
{
    QPDFObjectHandle current = root;
    // Pages still to pass over. For pageIndex 5 and two nodes counting 3 and 4, the first leaves
    // skip at 2; since 2 < 4 the second is entered, and its third page is the result.
    int skip = pageIndex;
    for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
        QPDFObjectHandle kids = current.getKey("/Kids");
        if (!kids.isArray())
            return false;
        bool descended = false;
        const int n = kids.getArrayNItems();
        for (int i = 0; i < n && !descended; ++i) {
            QPDFObjectHandle k = kids.getArrayItem(i);
            // A direct kid has no object number of its own, and page() hands objects over by
            // number.
            if (!k.isIndirect() || !k.isDictionary())
                return false;
            // /Kids marks a node even when /Type is missing or odd, unless /Type says /Page; a kid
            // with neither sign counts as one page.
            const bool isNode = k.getKey("/Type").isNameAndEquals("/Pages") ||
                                (k.hasKey("/Kids") && !k.getKey("/Type").isNameAndEquals("/Page"));
            if (!isNode) {
                if (skip == 0) {
                    page = k;
                    node = current;
                    kid = static_cast<size_t>(i);
                    return true;
                }
                --skip;
                continue;
            }
            QPDFObjectHandle count = k.getKey("/Count");
            if (!count.isInteger() || count.getIntValue() < 0)
                return false;
            if (skip < count.getIntValue()) {
                current = k;
                descended = true;
            } else {
                // The cast cannot overflow: here the count is at most skip, itself an int. A node
                // counting 0 is passed without effect.
                skip -= static_cast<int>(count.getIntValue());
            }
        }
        // The kids ran out before the index was reached.
        if (!descended)
            return false;
    }
    return false;
}

// No encryption object is passed to the tokenizer, because qpdf has already decrypted the strings
// in this text.
PdfVariant parsed(const std::string& text)
{
    PdfVariant value;
    PdfTokenizer tokens(text.data(), static_cast<long>(text.size()));
    tokens.GetNextVariant(value, nullptr);
    return value;
}

}  // namespace

PartialDocument::PartialDocument() : d(new Private) {}
PartialDocument::~PartialDocument() = default;

std::unique_ptr<PartialDocument> PartialDocument::open(const char* data, size_t length, int pageCount)
{
    if (!data || length == 0)
        return nullptr;
    try {
        std::unique_ptr<PartialDocument> p(new PartialDocument);
        QPDF& pdf = p->d->pdf;
        pdf.setSuppressWarnings(true);
        // A broken cross-reference table then throws instead of being rebuilt, and the catch below
        // turns that into null.
        pdf.setAttemptRecovery(false);
        // This Buffer only points at the caller's bytes. The true in the next line gives the input
        // source the Buffer object, not the bytes.
        auto* buffer = new Buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(data)), length);
        pdf.processInputSource(std::make_shared<BufferInputSource>("document", buffer, true), "");
        if (pdf.anyWarnings())
            return nullptr;
        QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
        QPDFObjectHandle count = root.getKey("/Count");
        if (!root.isDictionary() || !count.isInteger() || count.getIntValue() != pageCount)
            return nullptr;
        int R = 0, P = 0, V = 0;
        QPDF::encryption_method_e stream = QPDF::e_none, string = QPDF::e_none, file = QPDF::e_none;
        if (pdf.isEncrypted(R, P, V, stream, string, file)) {
            // One encryptor serves strings and streams alike, so a file that uses different
            // methods for them is refused.
            if (stream != string)
                return nullptr;
            const std::string key = pdf.getEncryptionKey();
            switch (stream) {
                case QPDF::e_rc4:
                    p->d->encrypt = fileKeyEncryptor(FileCipher::Rc4, key);
                    break;
                case QPDF::e_aes:
                    p->d->encrypt = fileKeyEncryptor(FileCipher::Aes128, key);
                    break;
                case QPDF::e_aesv3:
                    p->d->encrypt = fileKeyEncryptor(FileCipher::Aes256, key);
                    break;
                default:
                    return nullptr;
            }
        }
        // The stub: catalog, empty page tree and information dictionary, numbered after every
        // object of the file, so that the objects stamping creates get numbers the file never
        // used.
        QPDFObjectHandle sizeEntry = pdf.getTrailer().getKey("/Size");
        long long size = sizeEntry.isInteger() ? sizeEntry.getIntValue() : 0;
        // /Size can be lower than the numbers really in use: with /Size 10 and a highest object
        // 11, size becomes 12, and the stub takes 12, 13 and 14.
        for (const auto& entry : pdf.getXRefTable())
            size = std::max<long long>(size, entry.first.getObj() + 1LL);
        if (size <= 0 || size > 8000000)
            return nullptr;
        const std::string s = std::to_string(size);
        std::string stub = "%PDF-1.7\n";
        std::vector<size_t> offsets;
        const std::string bodies[3] = {"<< /Type /Catalog /Pages " + std::to_string(size + 1) + " 0 R >>",
                                       "<< /Type /Pages /Kids [] /Count 0 >>", "<< >>"};
        for (int i = 0; i < 3; ++i) {
            // Taken before the object is appended, so it points at the object's first digit; the
            // first is 9, the length of the header line.
            offsets.push_back(stub.size());
            stub += std::to_string(size + i) + " 0 obj\n" + bodies[i] + "\nendobj\n";
        }
        const size_t xref = stub.size();
        stub += "xref\n0 1\n0000000000 65535 f \n" + s + " 3\n";
        for (size_t o : offsets) {
            char line[32];
            // A cross-reference entry must be exactly 20 bytes, hence the padding and the space
            // before the newline.
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
            stub += line;
        }
        stub += "trailer\n<< /Size " + std::to_string(size + 3) + " /Root " + s + " 0 R /Info " +
                std::to_string(size + 2) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        p->d->doc.LoadFromBuffer(stub.data(), static_cast<long>(stub.size()));
        // The stub leaves the numbers between 0 and its catalog undefined; they belong to the
        // file's objects and must not be given to new ones.
        p->d->doc.GetObjects().SetCanReuseObjectNumbers(false);
        // Never raised afterwards: once a page's objects cause a warning, later lookups that are
        // not already in pages fail at the same check.
        p->d->warnings = pdf.numWarnings();
        return p;
    } catch (...) {
        return nullptr;
    }
}

PdfMemDocument& PartialDocument::document()
{
    return d->doc;
}

ObjectEncryptor PartialDocument::encryptor() const
{
    return d->encrypt;
}

PdfObject* PartialDocument::page(int pageIndex)
{
    auto known = d->pages.find(pageIndex);
    if (known != d->pages.end())
        return known->second;
    try {
        QPDF& pdf = d->pdf;
        QPDFObjectHandle page, node;
        size_t kid = 0;
        if (!findPage(pdf.getRoot().getKey("/Pages"), pageIndex, page, node, kid))
            return nullptr;
        // A page object listed twice in its own node: a stamp would show at both places.
        QPDFObjectHandle kids = node.getKey("/Kids");
        for (int i = 0; i < kids.getArrayNItems(); ++i)
            if (static_cast<size_t>(i) != kid && kids.getArrayItem(i).getObjGen() == page.getObjGen())
                return nullptr;
        if (!page.getKey("/Parent").isIndirect() || page.getKey("/Parent").getObjGen() != node.getObjGen())
            return nullptr;  // listed by a node that is not its parent: maybe listed elsewhere too

        std::vector<QPDFObjectHandle> wanted{page};
        // Ancestors are needed because /Resources may be inherited. The climb ends at the root,
        // which has no /Parent.
        for (QPDFObjectHandle up = page.getKey("/Parent"); up.isIndirect() && wanted.size() < kMaxTreeDepth;
             up = up.getKey("/Parent"))
            wanted.push_back(up);
        auto addResources = [&](QPDFObjectHandle resources) {
            if (resources.isIndirect())
                wanted.push_back(resources);
            QPDFObjectHandle x = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle();
            if (x.isIndirect())
                wanted.push_back(x);
        };
        // Walks a copy, since addResources appends to wanted. The page comes first and then its
        // ancestors from the nearest up, so the break leaves the resources that apply to the page.
        for (QPDFObjectHandle& holder : std::vector<QPDFObjectHandle>(wanted)) {
            if (holder.hasKey("/Resources")) {
                addResources(holder.getKey("/Resources"));
                break;
            }
        }
        QPDFObjectHandle contents = page.getKey("/Contents");
        if (contents.isIndirect())
            wanted.push_back(contents);
        // Also true when /Contents is a reference to an array; then both the array object and its
        // streams are collected.
        if (contents.isArray())
            for (QPDFObjectHandle& item : contents.getArrayAsVector())
                if (item.isIndirect())
                    wanted.push_back(item);

        // Everything is read first; the editing library gets objects only when all of them
        // could be read without a complaint.
        struct Pending {
            PdfReference ref;
            PdfVariant value;
            std::shared_ptr<Buffer> data;  // a stream's decoded bytes
        };
        std::vector<Pending> pending;
        std::set<int> numbers;
        for (QPDFObjectHandle& o : wanted) {
            const int number = o.getObjectID();
            // Skips what an earlier page brought in, such as shared ancestors, and repeats within
            // this call.
            if (d->present.count(number) || !numbers.insert(number).second)
                continue;
            if (nestingDepth(o) > kMaxNesting)
                return nullptr;
            Pending p;
            p.ref = PdfReference(static_cast<pdf_objnum>(number), static_cast<pdf_gennum>(o.getGeneration()));
            if (o.isStream()) {
                // The keys are removed from a copy because qpdf still needs the original /Filter
                // and /Length to decode the data below. They describe the encoded bytes and would
                // be wrong for the decoded ones.
                QPDFObjectHandle dict = o.getDict().shallowCopy();
                for (const char* key : {"/Filter", "/DecodeParms", "/Length", "/DL"})
                    dict.removeKey(key);
                p.data = o.getStreamData(qpdf_dl_all);
                p.value = parsed(dict.unparse());
            } else if (o.isDictionary() || o.isArray()) {
                // unparse() would give only a reference such as "12 0 R" for an indirect object;
                // this writes its content, with the references inside left as they are.
                p.value = parsed(o.unparseResolved());
            } else {
                continue;
            }
            pending.push_back(std::move(p));
        }
        // Anything qpdf had to forgive while reading these: the whole document decides instead.
        if (pdf.numWarnings() != d->warnings)
            return nullptr;
        PdfVecObjects& objects = d->doc.GetObjects();
        for (Pending& p : pending) {
            PdfObject* object = new PdfObject(p.ref, p.value);
            // Must come before GetStream(), which needs the object to belong to a document's
            // object list.
            objects.push_back(object);
            d->present.insert(static_cast<int>(p.ref.ObjectNumber()));
            if (p.data) {
                // With an empty filter list the bytes are stored as given, matching the dictionary
                // that lost its /Filter.
                const TVecFilters none;
                object->GetStream()->Set(reinterpret_cast<const char*>(p.data->getBuffer()),
                                         static_cast<pdf_long>(p.data->getSize()), none);
            }
        }
        PdfObject* result = objects.GetObject(PdfReference(static_cast<pdf_objnum>(page.getObjectID()),
                                                           static_cast<pdf_gennum>(page.getGeneration())));
        // Only successes are remembered, so a failed index is looked up afresh on the next call.
        if (result && result->IsDictionary())
            d->pages[pageIndex] = result;
        return result && result->IsDictionary() ? result : nullptr;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace folvex
