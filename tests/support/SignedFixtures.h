// Signed documents for the verifier's tests, written without the library under test: updates
// appended by hand (PoDoFo only reads the objects they change), signatures made with OpenSSL
// over their byte ranges with whatever algorithms and attributes a case needs, and time-stamp
// tokens from "openssl ts". Plain C++, no Qt.
#ifndef PENVORA_TESTS_SIGNEDFIXTURES_H
#define PENVORA_TESTS_SIGNEDFIXTURES_H

#include "tests/support/SealKeys.h"

#include <map>
#include <string>

namespace fixtures {

// Appends one incremental update (a cross-reference table) that replaces or adds the objects
// given by number (their PDF text between "obj" and "endobj").
std::string appendObjects(const std::string& pdf, const std::map<unsigned, std::string>& objects);

// The next free object number, the first page's object number and its dictionary text as
// the file defines it now.
unsigned nextObjectNumber(const std::string& pdf);
unsigned firstPageNumber(const std::string& pdf);
std::string objectText(const std::string& pdf, unsigned number);

// The first page's drawing replaced by other text, in an update.
std::string withPageContentReplaced(const std::string& pdf, const std::string& text);
// A text annotation ("VOID") added to the first page, in an update.
std::string withAnnotationAdded(const std::string& pdf);

// How a signature is made.
struct SignSpec {
    std::string certPem;   // signer's certificate
    std::string keyPem;    // its key
    std::string chainPem;  // further certificates to include; may be empty
    std::string digest = "sha256";
    bool signingCertificate = true;  // the signed signing-certificate-v2 attribute
    // A time-stamp token over the signature value from the authority of this openssl ts
    // configuration; stampOtherBytes stamps something else instead.
    std::string tsaConfig;
    bool stampOtherBytes = false;
    int docMdp = 0;                  // a certification signature of this level
    bool documentTimestamp = false;  // an ETSI.RFC3161 document time stamp by tsaConfig
};

// Appends a signature field, its widget on the first page and its signature made as the standard asks.
// Empty on failure.
std::string signedUpdate(const std::string& pdf, const SignSpec& spec);

// Replaces the CMS signature of the file's last signature with one made as the standard asks (same
// byte range; the reserved space must be large enough).
std::string resigned(const std::string& pdf, const SignSpec& spec);

// An openssl ts configuration for a time-stamp authority with its own self-signed certificate
// (time stamping usage), which no test trusts. False when the openssl tool fails.
bool makeUntrustedTsa(const std::string& dir, std::string& config);

}  // namespace fixtures

#endif
