// The comparison of a signed revision with the file as it is now. The catalog's form, pages,
// names and remaining entries are walked side by side; every other object is compared
// generically (same type, same entries, same stream bytes), each pair of indirect objects once,
// with an explicit work list so that no chain of references can exhaust the stack. An object
// that no later update redefined, and from which the generic comparison can reach no object
// that one did, is equal in both by construction: it is neither read from the signed revision
// nor walked, so a long document costs in proportion to what its updates touched.
#include "RevisionCompare.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

namespace folvex {

namespace {

using OH = QPDFObjectHandle;

constexpr int kMaxFieldDepth = 32;
constexpr size_t kMaxTreeEntries = 200000;

std::string keyText(const std::string& key)
{
    return key;  // keys keep their slash: "/OpenAction"
}

// Whether a field (or a widget below one) is a signature field, /FT inherited from parents.
bool isSignatureField(OH field)
{
    for (int i = 0; i < kMaxFieldDepth && field.isDictionary(); ++i) {
        OH ft = field.getKey("/FT");
        if (ft.isName())
            return ft.getName() == "/Sig";
        field = field.getKey("/Parent");
    }
    return false;
}

std::string fieldLabel(OH field)
{
    OH t = field.isDictionary() ? field.getKey("/T") : OH::newNull();
    if (t.isString())
        return "form field \"" + t.getUTF8Value() + "\"";
    return "form field";
}

std::vector<OH> items(OH array)
{
    std::vector<OH> out;
    if (array.isArray()) {
        const int n = array.getArrayNItems();
        out.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            out.push_back(array.getArrayItem(i));
    }
    return out;
}

std::set<std::string> keysOf(OH dict)
{
    return dict.isDictionary() ? dict.getKeys() : std::set<std::string>();
}

std::set<std::string> unionOf(OH a, OH b)
{
    std::set<std::string> keys = keysOf(a);
    for (const std::string& k : keysOf(b))
        keys.insert(k);
    return keys;
}

// Entries of a name tree, at most kMaxTreeEntries; qpdf's iterator guards against loops.
std::map<std::string, OH> nameTree(OH root, QPDF& pdf)
{
    std::map<std::string, OH> entries;
    if (!root.isDictionary())
        return entries;
    QPDFNameTreeObjectHelper tree(root, pdf);
    for (auto it = tree.begin(); it != tree.end() && entries.size() < kMaxTreeEntries; ++it)
        entries.emplace(it->first, it->second);
    return entries;
}

// Thrown where the shortcut over a shared page tree meets something it does not cover: the
// comparison is then made again, reading the revision's whole page tree.
struct ReadWholePageTree {};

class Comparer {
public:
    Comparer(QPDF& before, QPDF& now, const ChangePermissions& allowed, bool maySharePageTree)
        : m_before(before), m_now(now), m_allowed(allowed), m_xrefBefore(before.getXRefTable()),
          m_xrefNow(now.getXRefTable()), m_maySharePageTree(maySharePageTree)
    {
    }

    std::vector<std::string> run()
    {
        OH rootBefore = m_before.getTrailer().getKey("/Root");
        OH rootNow = m_now.getTrailer().getKey("/Root");
        if (!rootBefore.isDictionary() || !rootNow.isDictionary()) {
            note("document catalog");
            return m_changes;
        }
        m_now.pushInheritedAttributesToPage();
        const std::vector<OH> pagesNow = m_now.getAllPages();
        std::vector<OH> pagesBefore;
        m_pageTreeShared = m_maySharePageTree && pageTreeShared(rootBefore, rootNow, pagesNow);
        if (m_pageTreeShared) {
            // The same pages in the same order; read from the revision only where compared.
            pagesBefore.reserve(pagesNow.size());
            for (OH page : pagesNow)
                pagesBefore.push_back(m_before.getObjectByObjGen(page.getObjGen()));
        } else {
            m_before.pushInheritedAttributesToPage();
            pagesBefore = m_before.getAllPages();
        }
        markStructure(rootBefore, pagesBefore, m_structureBefore, m_pageTreeShared ? &pagesNow : nullptr);
        markStructure(rootNow, pagesNow, m_structureNow, nullptr);
        findTouched();
        if (m_pageTreeShared && !m_skipUntouched)
            throw ReadWholePageTree();

        // Embedded files first: a signature's evidence is reached through its field as well,
        // and a swapped file is best named as itself.
        compareNames(rootBefore.getKey("/Names"), rootNow.getKey("/Names"));
        compareForm(rootBefore.getKey("/AcroForm"), rootNow.getKey("/AcroForm"));
        comparePages(pagesBefore, pagesNow);
        for (const std::string& key : unionOf(rootBefore, rootNow)) {
            if (key == "/AcroForm" || key == "/Pages" || key == "/Names" || key == "/DSS")
                continue;
            if (key == "/Extensions" && !rootBefore.hasKey(key))
                continue;  // a later signer declaring the extensions it used
            if (!rootBefore.hasKey(key)) {
                note("catalog entry " + keyText(key) + " added");
                continue;
            }
            expect(rootBefore.getKey(key), rootNow.getKey(key),
                   key == "/Metadata" ? std::string("metadata") : "catalog entry " + keyText(key));
        }
        expect(m_before.getTrailer().getKey("/Info"), m_now.getTrailer().getKey("/Info"), "document information");
        return m_changes;
    }

private:
    void note(const std::string& what)
    {
        if (m_noted.insert(what).second)
            m_changes.push_back(what);
    }

    // Objects walked by the structural comparison: a generic comparison that reaches them
    // (an annotation's /P, an outline's destination) checks only that it is the same object.
    // sharedNow: the same pages as the file has them now (a shared page tree); a page defined
    // alike there lists the same annotations, so the revision's copy need not be read.
    void markStructure(OH root, const std::vector<OH>& pages, std::set<QPDFObjGen>& into,
                       const std::vector<OH>* sharedNow)
    {
        auto mark = [&](OH o) {
            if (o.isIndirect())
                into.insert(o.getObjGen());
        };
        mark(root);
        for (size_t i = 0; i < pages.size(); ++i) {
            OH page = pages[i];
            mark(page);
            if (sharedNow && definedAlike(page.getObjGen())) {
                OH pageNow = (*sharedNow)[i];
                OH annotsNow = pageNow.getKey("/Annots");
                if (!annotsNow.isIndirect() || definedAlike(annotsNow.getObjGen()))
                    page = pageNow;
            }
            for (OH annot : items(page.getKey("/Annots")))
                mark(annot);
        }
        OH form = root.getKey("/AcroForm");
        if (form.isDictionary()) {
            mark(form);
            std::vector<std::pair<OH, int>> work;
            for (OH f : items(form.getKey("/Fields")))
                work.emplace_back(f, 0);
            while (!work.empty()) {
                auto [f, depth] = work.back();
                work.pop_back();
                if (!f.isDictionary() || depth > kMaxFieldDepth || (f.isIndirect() && into.count(f.getObjGen()) && depth > 0))
                    continue;
                mark(f);
                for (OH kid : items(f.getKey("/Kids")))
                    work.emplace_back(kid, depth + 1);
            }
        }
    }

    bool isStructural(OH before, OH now)
    {
        return (before.isIndirect() && m_structureBefore.count(before.getObjGen())) ||
               (now.isIndirect() && m_structureNow.count(now.getObjGen()));
    }

    // Marks an indirect pair as compared; false when it already was.
    bool firstVisit(OH before, OH now)
    {
        if (!before.isIndirect() || !now.isIndirect())
            return true;
        return m_done.insert({before.getObjGen(), now.getObjGen()}).second;
    }

    // Whether an object was never redefined after the revision: the file as it is now reads it
    // from the same place as the revision did (the revision's bytes are the file's prefix).
    bool sameDefinition(OH before, OH now) const
    {
        if (!before.isIndirect() || !now.isIndirect() || before.getObjGen() != now.getObjGen())
            return false;
        auto a = m_xrefBefore.find(before.getObjGen());
        auto b = m_xrefNow.find(now.getObjGen());
        if (a == m_xrefBefore.end() || b == m_xrefNow.end() || a->second.getType() != 1 || b->second.getType() != 1)
            return false;
        return a->second.getOffset() == b->second.getOffset();
    }

    static std::uint64_t keyOf(QPDFObjGen og)
    {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(og.getObj())) << 32) |
               static_cast<std::uint32_t>(og.getGen());
    }

    // Whether the object is read from the same bytes in the revision and in the file as it is
    // now: the same offset, or the same place in an object stream that is itself unchanged.
    bool definedAlike(QPDFObjGen og) const
    {
        auto a = m_xrefBefore.find(og);
        auto b = m_xrefNow.find(og);
        if (a == m_xrefBefore.end() || b == m_xrefNow.end() || a->second.getType() != b->second.getType())
            return false;
        if (a->second.getType() == 1)
            return a->second.getOffset() == b->second.getOffset();
        if (a->second.getType() != 2 || a->second.getObjStreamNumber() != b->second.getObjStreamNumber() ||
            a->second.getObjStreamIndex() != b->second.getObjStreamIndex())
            return false;
        const QPDFObjGen stream(a->second.getObjStreamNumber(), 0);
        auto sa = m_xrefBefore.find(stream);
        auto sb = m_xrefNow.find(stream);
        return sa != m_xrefBefore.end() && sb != m_xrefNow.end() && sa->second.getType() == 1 &&
               sb->second.getType() == 1 && sa->second.getOffset() == sb->second.getOffset();
    }

    // Marks every object of the file as it is now from which the generic comparison, starting
    // there, could reach an object that is not defined alike in both (following what it
    // follows: entries other than /Parent and array items, and stopping at structural
    // objects, which it only matches by number). The objects left unmarked need no comparing.
    // Only when both are decrypted alike: the same bytes then hold the same strings.
    bool decryptedAlike()
    {
        if (m_before.isEncrypted() != m_now.isEncrypted())
            return false;
        return !m_now.isEncrypted() || (m_before.getEncryptionKey() == m_now.getEncryptionKey() &&
                                        m_before.getTrailer().getKey("/Encrypt").unparseResolved() ==
                                            m_now.getTrailer().getKey("/Encrypt").unparseResolved());
    }

    // Whether the revision's page tree is the one the file has now: the same root node, every
    // node read from the same bytes, typed as a node and handing no entries down to its pages
    // (so that nothing is to be pushed down in the revision), and every page one the revision
    // defines (none made by reading the tree now). Its pages are then the same objects in the
    // same order, and only those an update touched need reading from the revision.
    bool pageTreeShared(OH rootBefore, OH rootNow, const std::vector<OH>& pagesNow)
    {
        if (!decryptedAlike())
            return false;
        OH top = rootNow.getKey("/Pages");
        OH topBefore = rootBefore.getKey("/Pages");
        if (!top.isIndirect() || !topBefore.isIndirect() || top.getObjGen() != topBefore.getObjGen())
            return false;
        std::set<QPDFObjGen> nodes;
        std::vector<OH> work{top};
        while (!work.empty()) {
            OH node = work.back();
            work.pop_back();
            const QPDFObjGen og = node.getObjGen();
            if (!node.isIndirect() || !definedAlike(og) || !nodes.insert(og).second)
                return false;
            OH before = m_before.getObjectByObjGen(og);
            if (!before.isDictionaryOfType("/Pages"))
                return false;
            for (const char* key : {"/MediaBox", "/CropBox", "/Resources", "/Rotate"}) {
                if (before.hasKey(key))
                    return false;
            }
            OH kids = before.getKey("/Kids");
            if (!kids.isArray() || (kids.isIndirect() && !definedAlike(kids.getObjGen())))
                return false;
            for (OH kid : items(kids)) {
                // A kid defined alike is a node in both or a page in both; one redefined is
                // looked at as the revision has it.
                if (!kid.isIndirect())
                    return false;
                const bool node = definedAlike(kid.getObjGen()) ? m_now.getObjectByObjGen(kid.getObjGen()).hasKey("/Kids")
                                                                : kid.hasKey("/Kids");
                if (node)
                    work.push_back(kid);
            }
            if (nodes.size() > kMaxTreeEntries)
                return false;
        }
        std::set<QPDFObjGen> pages;
        for (OH page : pagesNow) {
            if (!page.isIndirect() || nodes.count(page.getObjGen()) || !pages.insert(page.getObjGen()).second ||
                !m_xrefBefore.count(page.getObjGen()))
                return false;
        }
        return true;
    }

    void findTouched()
    {
        if (!decryptedAlike())
            return;
        std::vector<OH> objects = m_now.getAllObjects();
        m_index.reserve(objects.size());
        for (size_t i = 0; i < objects.size(); ++i)
            m_index.emplace(keyOf(objects[i].getObjGen()), i);
        std::vector<std::vector<size_t>> referrers(objects.size());
        m_touched.assign(objects.size(), false);
        std::deque<size_t> pending;
        auto touch = [&](size_t i) {
            if (!m_touched[i]) {
                m_touched[i] = true;
                pending.push_back(i);
            }
        };
        for (size_t i = 0; i < objects.size(); ++i) {
            if (!definedAlike(objects[i].getObjGen()))
                touch(i);
            std::vector<OH> work{objects[i].isStream() ? objects[i].getDict() : objects[i]};
            while (!work.empty()) {
                OH o = work.back();
                work.pop_back();
                auto follow = [&](OH item) {
                    if (!item.isIndirect()) {
                        if (item.isArray() || item.isDictionary())
                            work.push_back(item);
                        return;
                    }
                    auto found = m_index.find(keyOf(item.getObjGen()));
                    if (found == m_index.end())
                        touch(i);  // an object the file does not define: compared as it reads
                    else
                        referrers[found->second].push_back(i);
                };
                if (o.isArray()) {
                    for (OH& item : o.getArrayAsVector())
                        follow(item);
                } else if (o.isDictionary()) {
                    for (auto& entry : o.getDictAsMap()) {
                        if (entry.first != "/Parent")
                            follow(entry.second);
                    }
                }
            }
        }
        while (!pending.empty()) {
            const size_t i = pending.front();
            pending.pop_front();
            const QPDFObjGen og = objects[i].getObjGen();
            if (m_structureBefore.count(og) || m_structureNow.count(og))
                continue;  // reached only to be matched by number
            for (size_t r : referrers[i])
                touch(r);
        }
        m_skipUntouched = true;
    }

    // Whether an indirect pair is one object, defined alike and reaching nothing redefined.
    bool untouched(OH before, OH now) const
    {
        if (!m_skipUntouched || !before.isIndirect() || !now.isIndirect())
            return false;
        const QPDFObjGen og = now.getObjGen();
        if (before.getObjGen() != og)
            return false;
        auto found = m_index.find(keyOf(og));
        return found != m_index.end() && !m_touched[found->second];
    }

    static bool sameStreamBytes(OH before, OH now)
    {
        std::shared_ptr<Buffer> a;
        std::shared_ptr<Buffer> b;
        bool aFailed = false;
        bool bFailed = false;
        try {
            a = before.getRawStreamData();
        } catch (...) {
            aFailed = true;
        }
        try {
            b = now.getRawStreamData();
        } catch (...) {
            bFailed = true;
        }
        if (aFailed || bFailed)
            return aFailed && bFailed;
        return a->getSize() == b->getSize() &&
               (a->getSize() == 0 || std::equal(a->getBuffer(), a->getBuffer() + a->getSize(), b->getBuffer()));
    }

    // Generic comparison: same type, same entries and items, same stream bytes.
    bool same(OH before, OH now)
    {
        std::vector<std::pair<OH, OH>> work{{before, now}};
        while (!work.empty()) {
            auto [x, y] = work.back();
            work.pop_back();
            if (x.isIndirect() && y.isIndirect() && isStructural(x, y)) {
                if (x.getObjGen() != y.getObjGen())
                    return false;
                continue;
            }
            if (untouched(x, y) || !firstVisit(x, y))
                continue;
            if (x.getTypeCode() != y.getTypeCode())
                return false;
            if (x.isArray()) {
                const int n = x.getArrayNItems();
                if (n != y.getArrayNItems())
                    return false;
                for (int i = 0; i < n; ++i)
                    work.emplace_back(x.getArrayItem(i), y.getArrayItem(i));
            } else if (x.isDictionary() || x.isStream()) {
                OH dx = x.isStream() ? x.getDict() : x;
                OH dy = y.isStream() ? y.getDict() : y;
                if (dx.getKeys() != dy.getKeys())
                    return false;
                // A stream read from the same bytes holds the same data (an encrypted one is
                // decrypted with the same key); its dictionary's references are still followed.
                if (x.isStream() && !sameDefinition(x, y) && !sameStreamBytes(x, y))
                    return false;
                for (const std::string& key : dx.getKeys()) {
                    if (key == "/Parent")
                        continue;  // the tree above is compared on its own
                    work.emplace_back(dx.getKey(key), dy.getKey(key));
                }
            } else if (x.isString()) {
                if (x.getStringValue() != y.getStringValue())
                    return false;
            } else if (x.unparse() != y.unparse()) {
                return false;
            }
        }
        return true;
    }

    void expect(OH before, OH now, const std::string& what)
    {
        if (!same(before, now))
            note(what);
    }

    // Every entry the dictionary had is still there unchanged; entries may have been added.
    void expectKept(OH before, OH now, const std::string& what, int levels)
    {
        if (!before.isDictionary())
            return;
        if (!now.isDictionary()) {
            note(what);
            return;
        }
        for (const std::string& key : before.getKeys()) {
            if (!now.hasKey(key))
                note(what);
            else if (levels > 1 && before.getKey(key).isDictionary())
                expectKept(before.getKey(key), now.getKey(key), what, levels - 1);
            else
                expect(before.getKey(key), now.getKey(key), what);
        }
    }

    void compareForm(OH before, OH now)
    {
        const std::vector<OH> fieldsBefore = items(before.isDictionary() ? before.getKey("/Fields") : OH::newNull());
        const std::vector<OH> fieldsNow = items(now.isDictionary() ? now.getKey("/Fields") : OH::newNull());
        if (before.isDictionary() && !now.isDictionary()) {
            note("form");
            return;
        }
        for (const std::string& key : unionOf(before, now)) {
            if (key == "/Fields" || key == "/SigFlags")
                continue;
            if (key == "/DR") {
                // A later signer may add the fonts of its appearance.
                expectKept(before.getKey(key), now.getKey(key), "form resources", 2);
                continue;
            }
            expect(before.isDictionary() ? before.getKey(key) : OH::newNull(), now.getKey(key), "form");
        }
        std::map<QPDFObjGen, size_t> indexNow;
        for (size_t i = 0; i < fieldsNow.size(); ++i) {
            if (fieldsNow[i].isIndirect())
                indexNow.emplace(fieldsNow[i].getObjGen(), i);
        }
        std::vector<bool> matched(fieldsNow.size(), false);
        for (size_t i = 0; i < fieldsBefore.size(); ++i) {
            OH field = fieldsBefore[i];
            size_t at = fieldsNow.size();
            if (field.isIndirect()) {
                auto found = indexNow.find(field.getObjGen());
                if (found != indexNow.end())
                    at = found->second;
            } else if (i < fieldsNow.size() && !fieldsNow[i].isIndirect()) {
                at = i;
            }
            if (at == fieldsNow.size()) {
                note("form field removed");
                continue;
            }
            matched[at] = true;
            compareField(field, fieldsNow[at]);
        }
        for (size_t i = 0; i < fieldsNow.size(); ++i) {
            if (matched[i])
                continue;
            if (isSignatureField(fieldsNow[i]))
                markNewSignatureWidgets(fieldsNow[i]);
            else
                note("form field added");
        }
    }

    void markNewSignatureWidgets(OH field)
    {
        std::vector<std::pair<OH, int>> work{{field, 0}};
        while (!work.empty()) {
            auto [f, depth] = work.back();
            work.pop_back();
            if (!f.isDictionary() || depth > kMaxFieldDepth)
                continue;
            if (f.isIndirect() && !m_newSignatureWidgets.insert(f.getObjGen()).second)
                continue;
            for (OH kid : items(f.getKey("/Kids")))
                work.emplace_back(kid, depth + 1);
        }
    }

    void compareField(OH before, OH now)
    {
        std::vector<std::pair<std::pair<OH, OH>, int>> work{{{before, now}, 0}};
        while (!work.empty()) {
            auto [pair, depth] = work.back();
            work.pop_back();
            OH x = pair.first;
            OH y = pair.second;
            if (depth > kMaxFieldDepth || !firstVisit(x, y))
                continue;
            const std::string label = fieldLabel(y.isDictionary() ? y : x);
            if (!x.isDictionary() || !y.isDictionary()) {
                if (x.isDictionary() != y.isDictionary())
                    note(label);
                continue;
            }
            const bool signature = isSignatureField(y);
            // Signing a field that was left empty, and with form filling allowed, a value and
            // its appearance.
            const bool fillable = signature ? !x.getKey("/V").isDictionary() : m_allowed.docMdp >= 2;
            for (const std::string& key : unionOf(x, y)) {
                if (key == "/Parent")
                    continue;
                if (fillable && (key == "/V" || key == "/AP" || key == "/AS"))
                    continue;
                if (key == "/Kids") {
                    const std::vector<OH> kx = items(x.getKey(key));
                    const std::vector<OH> ky = items(y.getKey(key));
                    if (kx.size() != ky.size()) {
                        note(label);
                        continue;
                    }
                    for (size_t i = 0; i < kx.size(); ++i)
                        work.push_back({{kx[i], ky[i]}, depth + 1});
                    continue;
                }
                expect(x.getKey(key), y.getKey(key), label);
            }
        }
    }

    // A page of a shared tree that is one object, defined alike, reaching nothing redefined,
    // whose annotations are as well.
    bool pageUntouched(OH page)
    {
        if (!untouched(page, page))
            return false;
        for (OH annot : items(page.getKey("/Annots"))) {
            if (annot.isIndirect() && !untouched(annot, annot))
                return false;
        }
        return true;
    }

    void comparePages(const std::vector<OH>& before, const std::vector<OH>& now)
    {
        if (before.size() != now.size())
            note(now.size() > before.size() ? "pages added" : "pages removed");
        for (size_t i = 0; i < before.size() && i < now.size(); ++i) {
            if (m_pageTreeShared) {
                if (pageUntouched(now[i]))
                    continue;
                // Reading the tree would have typed the page; that is left to the full reading.
                if (!OH(before[i]).isDictionaryOfType("/Page"))
                    throw ReadWholePageTree();
            }
            comparePage(before[i], now[i], std::to_string(i + 1));
        }
    }

    void comparePage(OH x, OH y, const std::string& n)
    {
        if (!firstVisit(x, y))
            return;
        for (const std::string& key : unionOf(x, y)) {
            if (key == "/Parent")
                continue;
            if (key == "/Annots") {
                compareAnnotations(x.getKey(key), y.getKey(key), n);
            } else if (key == "/AF") {
                compareAssociatedFiles(x.getKey(key), y.getKey(key), n);
            } else if (key == "/Contents") {
                expect(x.getKey(key), y.getKey(key), "page " + n + " content");
            } else if (key == "/Resources") {
                expect(x.getKey(key), y.getKey(key), "page " + n + " resources");
            } else {
                expect(x.getKey(key), y.getKey(key), "page " + n + " entry " + keyText(key));
            }
        }
    }

    // Matches the items of two arrays: the same indirect object, or a direct one at the same
    // place. Calls kept(before, now) for each pair, removed(before) and added(now) for the rest.
    template <class Kept, class Removed, class Added>
    static void matchItems(const std::vector<OH>& before, const std::vector<OH>& now, Kept kept, Removed removed,
                           Added added)
    {
        std::map<QPDFObjGen, size_t> indexNow;
        for (size_t i = 0; i < now.size(); ++i) {
            if (now[i].isIndirect())
                indexNow.emplace(now[i].getObjGen(), i);
        }
        std::vector<bool> matched(now.size(), false);
        for (size_t i = 0; i < before.size(); ++i) {
            size_t at = now.size();
            if (before[i].isIndirect()) {
                auto found = indexNow.find(before[i].getObjGen());
                if (found != indexNow.end())
                    at = found->second;
            } else if (i < now.size() && !now[i].isIndirect()) {
                at = i;
            }
            if (at == now.size() || matched[at]) {
                removed(before[i]);
                continue;
            }
            matched[at] = true;
            kept(before[i], now[at]);
        }
        for (size_t i = 0; i < now.size(); ++i) {
            if (!matched[i])
                added(now[i]);
        }
    }

    void compareAnnotations(OH before, OH now, const std::string& n)
    {
        const bool annotationsAllowed = m_allowed.docMdp == 3;
        matchItems(
            items(before), items(now),
            [&](OH x, OH y) {
                if (annotationsAllowed)
                    return;
                if (x.isIndirect() && y.isIndirect() && m_done.count({x.getObjGen(), y.getObjGen()}))
                    return;  // a form field's widget, compared with its field
                if (untouched(x, y))
                    return;  // the same annotation, nothing it holds redefined
                if (!firstVisit(x, y))
                    return;
                // Compared entry by entry here: the annotation itself is a structural object.
                if (!x.isDictionary() || !y.isDictionary() || x.getKeys() != y.getKeys()) {
                    note("annotation changed on page " + n);
                    return;
                }
                for (const std::string& key : x.getKeys()) {
                    if (key != "/Parent")
                        expect(x.getKey(key), y.getKey(key), "annotation changed on page " + n);
                }
            },
            [&](OH) {
                if (!annotationsAllowed)
                    note("annotation removed on page " + n);
            },
            [&](OH y) {
                if (annotationsAllowed || (y.isIndirect() && m_newSignatureWidgets.count(y.getObjGen())))
                    return;
                note("annotation added on page " + n);
            });
    }

    void compareAssociatedFiles(OH before, OH now, const std::string& n)
    {
        matchItems(
            items(before), items(now),
            [&](OH x, OH y) { expect(x, y, "embedded file on page " + n); },
            [&](OH) { note("embedded file removed on page " + n); },
            [&](OH y) {
                if (!(y.isIndirect() && m_allowed.laterEvidence.count(y.getObjGen())))
                    note("embedded file added on page " + n);
            });
    }

    void compareNames(OH before, OH now)
    {
        if (before.isDictionary() && !now.isDictionary()) {
            note("document names");
            return;
        }
        for (const std::string& key : unionOf(before, now)) {
            OH x = before.isDictionary() ? before.getKey(key) : OH::newNull();
            OH y = now.getKey(key);
            if (key != "/EmbeddedFiles") {
                if (x.isNull())
                    note("document names " + keyText(key) + " added");
                else
                    expect(x, y, "document names " + keyText(key));
                continue;
            }
            const std::map<std::string, OH> filesBefore = nameTree(x, m_before);
            const std::map<std::string, OH> filesNow = nameTree(y, m_now);
            for (auto [name, spec] : filesBefore) {
                auto found = filesNow.find(name);
                if (found == filesNow.end())
                    note("embedded file \"" + name + "\" removed");
                else
                    expect(spec, found->second, "embedded file \"" + name + "\"");
            }
            for (auto [name, spec] : filesNow) {
                if (filesBefore.count(name))
                    continue;
                if (!(spec.isIndirect() && m_allowed.laterEvidence.count(spec.getObjGen())))
                    note("embedded file \"" + name + "\" added");
            }
        }
    }

    QPDF& m_before;
    QPDF& m_now;
    const ChangePermissions& m_allowed;
    std::vector<std::string> m_changes;
    std::set<std::string> m_noted;
    std::set<std::pair<QPDFObjGen, QPDFObjGen>> m_done;
    std::set<QPDFObjGen> m_structureBefore;
    std::set<QPDFObjGen> m_structureNow;
    std::set<QPDFObjGen> m_newSignatureWidgets;
    const std::map<QPDFObjGen, QPDFXRefEntry> m_xrefBefore;
    const std::map<QPDFObjGen, QPDFXRefEntry> m_xrefNow;
    const bool m_maySharePageTree;
    bool m_pageTreeShared = false;
    bool m_skipUntouched = false;
    std::unordered_map<std::uint64_t, size_t> m_index;  // objects of the file as it is now
    std::vector<bool> m_touched;
};

}  // namespace

std::unique_ptr<QPDF> openRevision(std::string_view bytes, size_t length)
{
    if (length > bytes.size())
        return nullptr;
    try {
        auto pdf = std::make_unique<QPDF>();
        pdf->setSuppressWarnings(true);
        pdf->processMemoryFile("revision", bytes.data(), length);
        return pdf;
    } catch (...) {
        return nullptr;
    }
}

std::vector<std::string> disallowedChanges(QPDF& revision, QPDF& now, const ChangePermissions& allowed)
{
    try {
        try {
            return Comparer(revision, now, allowed, true).run();
        } catch (const ReadWholePageTree&) {
            return Comparer(revision, now, allowed, false).run();
        }
    } catch (...) {
        return {"the file's structure, which cannot be compared with the signed revision"};
    }
}

}  // namespace folvex
