// Time-stamp tokens checked with OpenSSL's TS functions: the token's own signature first, then
// its imprint against the stamped bytes with the token's own digest algorithm, then the
// authority's certificate (time-stamping usage, chain to a trust anchor at the stamped time).
#include "TimestampCheck.h"

#include <openssl/bio.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace folvex {

namespace {

// Judges a time-stamp token against the bytes it should cover, which may lie in several separate
// pieces. newSpansBio wraps the pieces in a custom OpenSSL BIO whose callbacks share one
// SpansReader, so the verifier can hash them in order without a joined copy. checkTimestampToken
// first settles whether the token is sound and fills problem when it is not. Only a sound token
// goes on to the authority's certificate, which TrustStore judges at the stamped time, with why
// giving the reason for a refusal.
struct SpansReader {
    ByteSpans spans;
    size_t span = 0;  // the span being read
    size_t at = 0;    // read so far of it
};

// Fills out across span borders. With spans of 3 and 5 bytes and 4 wanted, it copies 3, moves on,
// copies 1 and stops at span 1, at 1. An empty span adds nothing and is stepped over; 0 means the
// end.
int spansRead(BIO* bio, char* out, int wanted)
{
    auto* r = static_cast<SpansReader*>(BIO_get_data(bio));
    if (!r || !out || wanted <= 0)
        return 0;
    int done = 0;
    while (done < wanted && r->span < r->spans.size()) {
        const std::string_view& s = r->spans[r->span];
        const size_t n = std::min(s.size() - r->at, static_cast<size_t>(wanted - done));
        std::memcpy(out + done, s.data() + r->at, n);
        done += static_cast<int>(n);
        r->at += n;
        // Moving on as soon as a span is used up keeps at within the current span, so the
        // subtraction above cannot wrap, and lets the EOF test look at span alone.
        if (r->at == s.size()) {
            ++r->span;
            r->at = 0;
        }
    }
    return done;
}

long spansCtrl(BIO* bio, int command, long, void*)
{
    auto* r = static_cast<SpansReader*>(BIO_get_data(bio));
    if (!r)
        return 0;
    switch (command) {
    case BIO_CTRL_RESET:
        r->span = 0;
        r->at = 0;
        return 1;
    case BIO_CTRL_EOF:
        return r->span >= r->spans.size() ? 1 : 0;
    case BIO_CTRL_PENDING: {
        size_t left = 0;
        // Only the current span is partly read, so at is taken off that one alone. After the first
        // 4 bytes of spans of 3 and 5, this gives 5 - 1 = 4.
        for (size_t i = r->span; i < r->spans.size(); ++i)
            left += r->spans[i].size() - (i == r->span ? r->at : 0);
        return static_cast<long>(std::min<size_t>(left, LONG_MAX));
    }
    // Nothing is buffered for writing, so a flush has nothing to do and succeeds.
    case BIO_CTRL_FLUSH:
        return 1;
    default:
        return 0;
    }
}

int spansDestroy(BIO* bio)
{
    // BIO_free ends up here, so the BIO owns its reader. The data is still null when newSpansBio
    // gives up early, and deleting null does nothing.
    delete static_cast<SpansReader*>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    return 1;
}

BIO_METHOD* spansMethod()
{
    static BIO_METHOD* method = nullptr;
    static std::once_flag once;
    // call_once lets several threads ask for the method at once, and it is then kept for the life
    // of the process. If creating it fails, it stays null and newSpansBio returns null from then
    // on.
    std::call_once(once, [] {
        method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "byte spans");
        if (method) {
            BIO_meth_set_read(method, spansRead);
            BIO_meth_set_ctrl(method, spansCtrl);
            BIO_meth_set_destroy(method, spansDestroy);
        }
    });
    return method;
}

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
    // Dropping ASN1_STRFLGS_ESC_MSB keeps letters outside ASCII as UTF-8 instead of backslash
    // escapes.
    if (X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) >= 0) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        // The data pointer leads into the BIO's own memory, so the text is copied before the BIO
        // is freed.
        text.assign(data, static_cast<size_t>(length > 0 ? length : 0));
    }
    BIO_free(bio);
    return text;
}

}  // namespace

BIO* newSpansBio(const ByteSpans& spans)
{
    BIO_METHOD* method = spansMethod();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio)
        return nullptr;
    auto* reader = new (std::nothrow) SpansReader;
    if (!reader) {
        BIO_free(bio);
        return nullptr;
    }
    // Copies the views, not the bytes behind them.
    reader->spans = spans;
    BIO_set_data(bio, reader);
    // A new BIO of this method is not yet initialised, and BIO_read refuses it until this is set.
    BIO_set_init(bio, 1);
    return bio;
}

std::string utcText(const ASN1_TIME* time, time_t* when)
{
    struct tm tm = {};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1)
        return std::string();
    // timegm takes the fields as UTC; mktime would shift them by the local time zone. when is left
    // alone if the time cannot be read.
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
    return checkTimestampToken(tokenDer, ByteSpans{std::string_view(stamped)}, trust, extraCertificates, crls,
                               ocspResponses);
}

TokenVerdict checkTimestampToken(const std::string& tokenDer, const ByteSpans& stamped, const TrustStore& trust,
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
    // The caller's certificates are offered too, since a token need not carry its signer's. The
    // chain is left to TrustStore further down.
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
    // A weak digest is refused before the bytes are hashed, because a match under it would prove
    // little.
    const std::string weak = weakDigestName(OBJ_obj2nid(algorithm->algorithm));
    if (!weak.empty()) {
        verdict.problem = "the time stamp uses the weak " + weak + " digest";
        return verdict;
    }
    size_t stampedLength = 0;
    for (const std::string_view& s : stamped)
        stampedLength += s.size();
    if (stampedLength > static_cast<size_t>(INT_MAX)) {
        verdict.problem = "the time-stamped bytes are too long to check";
        return verdict;
    }
    std::unique_ptr<TS_VERIFY_CTX, VerifyFree> check(TS_VERIFY_CTX_new());
    BIO* data = newSpansBio(stamped);
    if (!check || !data) {
        // The context does not own the BIO yet, so it has to be freed by hand on this path.
        BIO_free(data);
        verdict.problem = "the time stamp cannot be checked";
        return verdict;
    }
    TS_VERIFY_CTX_set_data(check.get(), data);  // owned by the context from here on
    // TS_VFY_DATA hashes the BIO's bytes with the algorithm named in the token's imprint and
    // compares the result.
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
    // From here on the token counts as sound; what follows can only set trusted and why.
    verdict.sound = true;

    // The returned stack is new but its certificates are borrowed, hence sk_X509_free and not a
    // call that frees the elements too.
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
        // Judging at the stamped time lets a certificate that has expired since still pass: one
        // valid until 2020 holds for a stamp of 2018.
        const TrustVerdict judged = trust.judge(authority, untrusted, crls, verdict.when, ocspResponses);
        sk_X509_free(untrusted);
        verdict.trusted = judged.trusted;
        verdict.why = judged.why;
    }
    sk_X509_free(signers);
    return verdict;
}

}  // namespace folvex
