// What changed in a PDF after one of its revisions: the revision as it was signed and the file
// as it is now, both resolved from their trailers, compared object by object from /Root.
#ifndef FOLVEX_REVISIONCOMPARE_H
#define FOLVEX_REVISIONCOMPARE_H

// qpdf's smart pointers as the standard library's.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace folvex {

// What a signer allowed to happen after signing.
struct ChangePermissions {
    int docMdp = 0;  // 0: no certification; 1 nothing, 2 form filling, 3 form filling and annotations
    // Embedded files (their file specifications in the file as it is now) that a later
    // signature lists as its own evidence: adding them is part of that signature.
    std::set<QPDFObjGen> laterEvidence;
};

// Opens bytes (or their first length bytes) with qpdf, warnings silenced, reading them in
// place (they must outlive the result). Null when they cannot be read as a PDF.
std::unique_ptr<QPDF> openRevision(std::string_view bytes, size_t length);

// Compares the revision with the file as it is now and lists, in reading order and each once,
// the changes the permissions do not allow: "page 1 content", "annotation added on page 2",
// "embedded file x.p7m", "document information", ... Empty when only allowed additions were
// made (further signature fields with their signatures and widgets, the form entries listing
// them, validation data, document time stamps, evidence files of later signatures).
std::vector<std::string> disallowedChanges(QPDF& revision, QPDF& now, const ChangePermissions& allowed);

}  // namespace folvex

#endif
