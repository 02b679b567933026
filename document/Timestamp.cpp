// The time-stamp client: a request with a random nonce, sent by HTTP(S) POST, and the reply
// checked against the request before its token is used.
#include "Timestamp.h"

#include "HttpClient.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/http.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace folvex {

namespace {

// Fetches a time-stamp token for a SHA-256 digest and reads the time back out of such a token.
// requestTimestamp has newRequest build the query, posts it through httpExchange and holds the
// reply against the same request object, which therefore has to live until that check is done.
// Both entry points run tokenSignatureHolds before they hand anything out, and neither judges who
// signed. The output string is written only after the last check, so a false result leaves it as
// it was. The deleters tie OpenSSL objects to unique_ptr, so early returns release them.
struct ReqFree {
    void operator()(TS_REQ* r) const { TS_REQ_free(r); }
};
struct RespFree {
    void operator()(TS_RESP* r) const { TS_RESP_free(r); }
};
struct VerifyFree {
    void operator()(TS_VERIFY_CTX* c) const { TS_VERIFY_CTX_free(c); }
};
struct InfoFree {
    void operator()(TS_TST_INFO* i) const { TS_TST_INFO_free(i); }
};

constexpr size_t kMaxReply = 1 << 20;
constexpr int kTimeoutSeconds = 20;

// The token's signature over its content verifies with the certificate it names.
bool tokenSignatureHolds(PKCS7* token)
{
    // PKCS7_NOVERIFY skips the certificate chain, not the signature. No certificates are passed
    // in, so the signer's must be inside the token; newRequest asks the server to include it for
    // this reason.
    return token && PKCS7_verify(token, nullptr, nullptr, nullptr, nullptr, PKCS7_NOVERIFY) == 1;
}

TS_REQ* newRequest(const std::string& digest)
{
    // The request and the imprint store copies of what their setters are given, so the three raw
    // objects are freed at the end on success and failure alike. The free functions accept null,
    // which covers a failed allocation.
    std::unique_ptr<TS_REQ, ReqFree> req(TS_REQ_new());
    TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
    X509_ALGOR* algorithm = X509_ALGOR_new();
    ASN1_INTEGER* nonce = ASN1_INTEGER_new();
    bool ok = req && imprint && algorithm && nonce;
    unsigned char random[8];
    ok = ok && X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr) == 1 &&
         TS_MSG_IMPRINT_set_algo(imprint, algorithm) == 1 &&
         TS_MSG_IMPRINT_set_msg(imprint, reinterpret_cast<unsigned char*>(const_cast<char*>(digest.data())),
                                static_cast<int>(digest.size())) == 1 &&
         TS_REQ_set_version(req.get(), 1) == 1 && TS_REQ_set_msg_imprint(req.get(), imprint) == 1 &&
         RAND_bytes(random, sizeof random) == 1;
    if (ok) {
        // Clearing the top bit turns 0xF3 into 0x73, for example, so the DER integer needs no
        // leading zero byte. 63 random bits remain.
        random[0] &= 0x7F;  // a positive number
        BIGNUM* bn = BN_bin2bn(random, sizeof random, nullptr);
        ok = bn && BN_to_ASN1_INTEGER(bn, nonce) && TS_REQ_set_nonce(req.get(), nonce) == 1 &&
             TS_REQ_set_cert_req(req.get(), 1) == 1;
        BN_free(bn);
    }
    TS_MSG_IMPRINT_free(imprint);
    X509_ALGOR_free(algorithm);
    ASN1_INTEGER_free(nonce);
    return ok ? req.release() : nullptr;
}

}  // namespace

bool requestTimestamp(const std::string& url, const std::string& sha256Digest, std::string& tokenDer)
{
    // The scheme must be in lower case, and a digest of any length but 32 is refused before
    // anything is sent.
    if (sha256Digest.size() != 32 ||
        (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0))
        return false;
    std::unique_ptr<TS_REQ, ReqFree> req(newRequest(sha256Digest));
    unsigned char* query = nullptr;
    // With query null, i2d_TS_REQ allocates the buffer itself. It has to go back through
    // OPENSSL_free, which can happen as soon as the body holds its copy.
    const int queryLength = req ? i2d_TS_REQ(req.get(), &query) : 0;
    if (queryLength <= 0)
        return false;
    HttpRequest http;
    http.url = url;
    http.contentType = "application/timestamp-query";
    http.body.assign(reinterpret_cast<const char*>(query), static_cast<size_t>(queryLength));
    http.expectedType = "application/timestamp-reply";
    http.timeoutSeconds = kTimeoutSeconds;
    http.maxReply = kMaxReply;
    OPENSSL_free(query);
    std::string replyBytes;
    if (!httpExchange(http, replyBytes) || replyBytes.size() > static_cast<size_t>(LONG_MAX))
        return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(replyBytes.data());
    std::unique_ptr<TS_RESP, RespFree> resp(d2i_TS_RESP(nullptr, &p, static_cast<long>(replyBytes.size())));
    std::unique_ptr<TS_VERIFY_CTX, VerifyFree> check(resp ? TS_REQ_to_TS_VERIFY_CTX(req.get(), nullptr)
                                                          : nullptr);
    // The reply must answer this request; who may be trusted as a time-stamp server is the
    // reader's judgement, so only the token's own signature is checked here.
    if (!check)
        return false;
    // This replaces the flags taken from the request: version, imprint and nonce are compared, and
    // the chain check that would need a trust store stays out. The nonce is what stops a reply to
    // an earlier request for the same digest from passing.
    TS_VERIFY_CTX_set_flags(check.get(), TS_VFY_VERSION | TS_VFY_IMPRINT | TS_VFY_NONCE);
    if (TS_RESP_verify_response(check.get(), resp.get()) != 1 ||
        !tokenSignatureHolds(TS_RESP_get_token(resp.get())))
        return false;
    unsigned char* token = nullptr;
    const int tokenLength = i2d_PKCS7(TS_RESP_get_token(resp.get()), &token);
    if (tokenLength <= 0)
        return false;
    tokenDer.assign(reinterpret_cast<const char*>(token), static_cast<size_t>(tokenLength));
    OPENSSL_free(token);
    return true;
}

bool readTimestamp(const std::string& tokenDer, const std::string& sha256Digest, std::string& time)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(tokenDer.data());
    PKCS7* token = d2i_PKCS7(nullptr, &p, static_cast<long>(tokenDer.size()));
    if (!token)
        return false;
    // The decoded info is an object of its own, so the token can be freed right after it. A token
    // whose signature fails gives null here and ends in the same return.
    std::unique_ptr<TS_TST_INFO, InfoFree> info(tokenSignatureHolds(token) ? PKCS7_to_TS_TST_INFO(token)
                                                                           : nullptr);
    PKCS7_free(token);
    if (!info)
        return false;
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const ASN1_OCTET_STRING* digest = imprint ? TS_MSG_IMPRINT_get_msg(imprint) : nullptr;
    // The lengths are compared first, so memcmp never reads past the shorter of the two.
    if (!digest || ASN1_STRING_length(digest) != static_cast<int>(sha256Digest.size()) ||
        std::memcmp(ASN1_STRING_get0_data(digest), sha256Digest.data(), sha256Digest.size()) != 0)
        return false;
    const ASN1_GENERALIZEDTIME* when = TS_TST_INFO_get_time(info.get());
    struct tm tm = {};
    if (!when || ASN1_TIME_to_tm(when, &tm) != 1)
        return false;
    char text[40];
    // struct tm counts years from 1900 and months from 0, so 124 and 0 print as 2024-01.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    time = text;
    return true;
}

}  // namespace folvex
