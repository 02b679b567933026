// Judging an RFC 3161 time-stamp token: whether it is sound (its signature verifies and its
// imprint is over the stamped bytes), when it says, and whether its authority is trusted.
#ifndef FOLVEX_TIMESTAMPCHECK_H
#define FOLVEX_TIMESTAMPCHECK_H

#include "TrustPolicy.h"

#include <openssl/bio.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace folvex {

struct TokenVerdict {
    bool sound = false;     // the token verifies and stamps exactly these bytes
    std::string problem;    // when not sound: why
    std::string time;       // "YYYY-MM-DD hh:mm:ss UTC"
    time_t when = 0;
    std::string authority;  // the time-stamp authority's certificate subject
    bool trusted = false;   // the authority may stamp and chains to a trust anchor
    std::string why;        // when sound but not trusted: why
};

// Bytes in pieces (the parts of a file a signature covers), read one after the other without
// being joined into a copy.
using ByteSpans = std::vector<std::string_view>;

// A read-only BIO that reads the spans in order; the bytes must outlive it. Null when out of
// memory.
BIO* newSpansBio(const ByteSpans& spans);

// tokenDer is a time-stamp token (CMS SignedData over a TSTInfo); stamped the bytes its
// imprint must be over. extraCertificates (may be null) help find the authority's
// certificate and chain; crls and ocspResponses may revoke it.
TokenVerdict checkTimestampToken(const std::string& tokenDer, const ByteSpans& stamped,
                                 const TrustStore& trust, STACK_OF(X509) * extraCertificates,
                                 const std::vector<std::string>& crls,
                                 const std::vector<std::string>& ocspResponses = {});
TokenVerdict checkTimestampToken(const std::string& tokenDer, const std::string& stamped,
                                 const TrustStore& trust, STACK_OF(X509) * extraCertificates,
                                 const std::vector<std::string>& crls,
                                 const std::vector<std::string>& ocspResponses = {});

// "YYYY-MM-DD hh:mm:ss UTC" for an ASN.1 time; empty when it is not one.
std::string utcText(const ASN1_TIME* time, time_t* when = nullptr);

}  // namespace folvex

#endif
