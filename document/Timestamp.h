// Time stamps from an RFC 3161 time-stamp server: proof from a third party that a signature
// existed at a given time.
#ifndef FOLVEX_TIMESTAMP_H
#define FOLVEX_TIMESTAMP_H

#include <string>

namespace folvex {

// Asks the server at url ("http[s]://host[:port]/path", through the environment's proxy) for a time-stamp
// token over a SHA-256 digest (32 bytes) and checks that the reply is granted and is for that digest and this
// request's nonce. tokenDer is the token (a CMS SignedData), DER. False on any failure.
bool requestTimestamp(const std::string& url, const std::string& sha256Digest, std::string& tokenDer);

// The time a token states, "YYYY-MM-DD hh:mm:ss UTC", and whether it stamps sha256Digest.
bool readTimestamp(const std::string& tokenDer, const std::string& sha256Digest, std::string& time);

}  // namespace folvex

#endif
