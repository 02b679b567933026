// Checking the signatures of a PDF: each signature's byte range, its CMS signature over those
// bytes, which revision it covers, who signed, when, and the pen evidence it seals.
#ifndef FOLVEX_SIGNATURECHECK_H
#define FOLVEX_SIGNATURECHECK_H

#include "TrustPolicy.h"

#include <string>
#include <string_view>
#include <vector>

namespace folvex {

// What is found out about one signature. status is the verdict: 0 sound and trusted (signer
// and time-stamp authority), 3 sound but some signer or authority not trusted, 1 not valid.
struct SignatureReport {
    bool valid = false;            // sound: intact, strong, nothing disallowed after it (status != 1)
    bool coversWholeFile = false;  // the byte range reaches the end of the file
    int revision = 0;              // 1-based revision the range ends with; 0 when none
    int revisionCount = 0;         // revisions in the file
    long long signedLength = 0;    // bytes from the file's start to the range's end
    std::string subFilter;         // e.g. "ETSI.CAdES.detached"
    std::string signer;            // the signer certificate's subject, one line
    std::string time;              // signing time, "YYYY-MM-DD hh:mm:ss UTC", or /M as written
    std::string timestamp;         // the time of a time-stamp token over the signature, if any
    int evidenceCount = 0;         // embedded pen evidence files the signature lists (and covers)

    bool intact = false;              // the byte range, digest and CMS signature with its named certificate
    bool documentTimestamp = false;   // an ETSI.RFC3161 document time stamp
    int docMdp = 0;                   // certification level 1-3, 0 for an approval signature
    bool laterRevisions = false;      // something (allowed or not) was appended after it
    std::vector<std::string> problems;  // what makes it not valid, worst first
    std::vector<std::string> changes;   // disallowed changes after signing ("page 1 content")
    bool trusted = false;             // the signer's chain reaches a trust anchor
    std::string trustNote;            // why not trusted
    bool timeProven = false;          // time is a trusted time stamp's
    std::string timestampAuthority;   // subject of the time stamp's authority, if any
    bool timestampTrusted = false;
    std::string timestampNote;        // why the authority is not trusted
    int status = 1;
    std::string finding;              // the worst finding, one phrase
};

// Whether the PDF library may be given these bytes: every encryption dictionary holds the
// entries the library reads without checking, and dictionaries and arrays outside streams
// nest no deeper than the library's recursive parser survives.
bool parserCanRead(std::string_view bytes);

// False when the file cannot be read as a PDF; reports is then empty. Each signature
// dictionary is reported once, however many fields share it. The bytes (a mapped file's, as a
// rule) are read in place: neither the file nor the parts a signature covers are copied.
bool checkSignatures(std::string_view bytes, const TrustAnchors& anchors, std::vector<SignatureReport>& reports);
bool checkSignatures(std::string_view bytes, std::vector<SignatureReport>& reports);

// Whether a certification signature of the document forbids every change (DocMDP P=1): the
// document may then not be signed again.
bool certificationForbidsChanges(std::string_view bytes);

}  // namespace folvex

#endif
