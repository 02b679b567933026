// Time-stamp tokens checked with OpenSSL's TS functions: the token's own signature first, then
// its imprint against the stamped bytes with the token's own digest algorithm, then the
// authority's certificate (time-stamping usage, chain to a trust anchor at the stamped time).
#include "TimestampCheck.h"

#include <openssl/bio.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstdio>
#include <memory>

namespace folvex {

namespace {

struct Pkcs7Free {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct InfoFree {
    void operator()(TS_TST_INFO* i) const { TS_TST_INFO_free(i); }
};
struct VerifyFree {
    void operator()(TS_VERIFY_CTX* c) const { TS_VERIFY_CTX_free(c); }
};

std::string subjectOf(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return std::string();
    std::string text;
    if (X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) >= 0) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        text.assign(data, static_cast<size_t>(length > 0 ? length : 0));
    }
    BIO_free(bio);
    return text;
}

}  // namespace

std::string utcText(const ASN1_TIME* time, time_t* when)
{
    struct tm tm = {};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1)
        return std::string();
    if (when)
        *when = timegm(&tm);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

TokenVerdict checkTimestampToken(const std::string& tokenDer, const std::string& stamped, const TrustStore& trust,
                                 STACK_OF(X509) * extraCertificates, const std::vector<std::string>& crls,
                                 const std::vector<std::string>& ocspResponses)
{
    TokenVerdict verdict;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(tokenDer.data());
    std::unique_ptr<PKCS7, Pkcs7Free> token(d2i_PKCS7(nullptr, &p, static_cast<long>(tokenDer.size())));
    std::unique_ptr<TS_TST_INFO, InfoFree> info(token ? PKCS7_to_TS_TST_INFO(token.get()) : nullptr);
    if (!info) {
        verdict.problem = "the time stamp cannot be read";
        return verdict;
    }
    if (PKCS7_verify(token.get(), extraCertificates, nullptr, nullptr, nullptr, PKCS7_NOVERIFY) != 1) {
        verdict.problem = "the time stamp's signature does not verify";
        return verdict;
    }
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    X509_ALGOR* algorithm = imprint ? TS_MSG_IMPRINT_get_algo(imprint) : nullptr;
    if (!algorithm) {
        verdict.problem = "the time stamp cannot be read";
        return verdict;
    }
    const std::string weak = weakDigestName(OBJ_obj2nid(algorithm->algorithm));
    if (!weak.empty()) {
        verdict.problem = "the time stamp uses the weak " + weak + " digest";
        return verdict;
    }
    if (stamped.size() > static_cast<size_t>(INT_MAX)) {
        verdict.problem = "the time-stamped bytes are too long to check";
        return verdict;
    }
    std::unique_ptr<TS_VERIFY_CTX, VerifyFree> check(TS_VERIFY_CTX_new());
    BIO* data = BIO_new_mem_buf(stamped.data(), static_cast<int>(stamped.size()));
    if (!check || !data) {
        BIO_free(data);
        verdict.problem = "the time stamp cannot be checked";
        return verdict;
    }
    TS_VERIFY_CTX_set_data(check.get(), data);  // owned by the context from here on
    TS_VERIFY_CTX_set_flags(check.get(), TS_VFY_VERSION | TS_VFY_DATA);
    if (TS_RESP_verify_token(check.get(), token.get()) != 1) {
        verdict.problem = "the time stamp is not over this signature";
        return verdict;
    }
    verdict.time = utcText(TS_TST_INFO_get_time(info.get()), &verdict.when);
    if (verdict.time.empty()) {
        verdict.problem = "the time stamp's time cannot be read";
        return verdict;
    }
    verdict.sound = true;

    STACK_OF(X509)* signers = PKCS7_get0_signers(token.get(), extraCertificates, 0);
    X509* authority = signers && sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
    if (!authority) {
        sk_X509_free(signers);
        verdict.why = "no certificate";
        return verdict;
    }
    verdict.authority = subjectOf(authority);
    if (X509_check_purpose(authority, X509_PURPOSE_TIMESTAMP_SIGN, 0) != 1) {
        verdict.why = "its certificate is not for time stamping";
    } else {
        // The chain may use the token's own certificates and the signature's.
        STACK_OF(X509)* untrusted = sk_X509_new_null();
        STACK_OF(X509)* own = token->d.sign ? token->d.sign->cert : nullptr;
        for (int i = 0; untrusted && own && i < sk_X509_num(own); ++i)
            sk_X509_push(untrusted, sk_X509_value(own, i));
        for (int i = 0; untrusted && extraCertificates && i < sk_X509_num(extraCertificates); ++i)
            sk_X509_push(untrusted, sk_X509_value(extraCertificates, i));
        const TrustVerdict judged = trust.judge(authority, untrusted, crls, verdict.when, ocspResponses);
        sk_X509_free(untrusted);
        verdict.trusted = judged.trusted;
        verdict.why = judged.why;
    }
    sk_X509_free(signers);
    return verdict;
}

}  // namespace folvex
