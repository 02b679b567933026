// Checking the signatures of a PDF: each signature's byte range, its CMS signature over those
// bytes, which revision it covers, who signed, when, and the pen evidence it seals.
#ifndef FOLVEX_SIGNATURECHECK_H
#define FOLVEX_SIGNATURECHECK_H

#include <string>
#include <vector>

namespace folvex {

struct SignatureReport {
    bool valid = false;            // the CMS signature verifies over its byte range
    bool coversWholeFile = false;  // the byte range reaches the end of the file
    int revision = 0;              // 1-based revision the range ends with; 0 when none
    int revisionCount = 0;         // revisions in the file
    long long signedLength = 0;    // bytes from the file's start to the range's end
    std::string subFilter;         // e.g. "ETSI.CAdES.detached"
    std::string signer;            // the signer certificate's subject, one line
    std::string time;              // signing time, "YYYY-MM-DD hh:mm:ss UTC", or /M as written
    std::string timestamp;         // the time of a time-stamp token over the signature, if any
    int evidenceCount = 0;         // embedded pen evidence files the signature lists
};

// False when the file cannot be read as a PDF; reports is then empty.
bool checkSignatures(const std::string& bytes, std::vector<SignatureReport>& reports);

}  // namespace folvex

#endif
