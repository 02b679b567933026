// Chain building and judgement with OpenSSL's verifier; revocation from the file's CRLs.
#include "TrustPolicy.h"

#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace folvex {

namespace {

// Decides whether a certificate chains to a configured anchor at a given time, and names digests,
// signature algorithms and key sizes that count as weak. TrustStore's constructor gathers anchors
// from the system paths, single files and a folder into one X509_STORE, which judge then uses for
// each certificate. judge lets OpenSSL build and verify the chain, and only on success looks for
// revocations in the CRLs and OCSP responses it was given. Throughout, a time of 0 means now. The
// weak-algorithm helpers use none of this state.
constexpr size_t kMaxFolderFiles = 2000;
// 4u << 20 is 4194304 bytes; a larger file is skipped without being opened.
constexpr std::uintmax_t kMaxAnchorFileSize = 4u << 20;

// Adds every certificate of a PEM or DER file.
void addCertificates(X509_STORE* store, const std::string& path)
{
    std::error_code error;
    // When file_size fails it returns the largest uintmax_t value, so the size test turns away
    // that case as well.
    if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) > kMaxAnchorFileSize)
        return;
    BIO* in = BIO_new_file(path.c_str(), "rb");
    if (!in)
        return;
    int added = 0;
    // Reads one PEM block after another until a read fails, which is also how the end of the file
    // shows. The store takes its own reference, so each certificate is freed here.
    while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
        ++added;
    }
    // DER is tried only when no PEM certificate was found. The PEM attempt has used up the input,
    // so it is rewound first; a file BIO reports a successful reset as 0, unlike most other BIOs.
    if (added == 0 && BIO_reset(in) == 0) {
        if (X509* cert = d2i_X509_bio(in, nullptr)) {
            X509_STORE_add_cert(store, cert);
            X509_free(cert);
        }
    }
    BIO_free(in);
}

std::string reasonOf(int error)
{
    switch (error) {
        // The judged certificate is its own issuer and is not itself an anchor.
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            return "self-signed";
        // A chain that ends in a root no anchor names.
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return "unknown issuer";
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return "expired";
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return "not yet valid";
        case X509_V_ERR_CERT_REVOKED:
            return "revoked";
        default:
            return X509_verify_cert_error_string(error);
    }
}

// Whether one of the CRLs revokes cert as of the time at. An entry that does not parse is passed
// over, so one bad CRL does not hide the others.
bool revokedBy(X509* cert, X509* issuer, const std::vector<std::string>& crls, time_t at)
{
    for (const std::string& der : crls) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
        if (!crl)
            continue;
        bool revoked = false;
        X509_REVOKED* entry = nullptr;
        // A CRL counts only if it carries the issuer's name and verifies with the issuer's key;
        // otherwise a CRL from elsewhere could revoke the certificate.
        if (X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer)) == 0 &&
            X509_CRL_verify(crl, X509_get0_pubkey(issuer)) == 1 && X509_CRL_get0_by_cert(crl, &entry, cert) == 1 &&
            entry) {
            // Revoked before the time judged (or at any time when judged now).
            const ASN1_TIME* when = X509_REVOKED_get0_revocationDate(entry);
            time_t t = at;
            // X509_cmp_time gives -1 for a date at or before t, 1 for a later one and 0 on error.
            // With t at noon, a revocation at 11:00 counts and one at 13:00 does not; a date that
            // cannot be compared counts as revoked.
            revoked = !when || at == 0 || X509_cmp_time(when, &t) <= 0;
        }
        X509_CRL_free(crl);
        if (revoked)
            return true;
    }
    return false;
}

// Whether a verified OCSP response says cert (issued by issuer) was revoked before `at`.
bool revokedByOcsp(X509* cert, X509* issuer, STACK_OF(X509) * untrusted, X509_STORE* store,
                   const std::vector<std::string>& responses, time_t at)
{
    bool revoked = false;
    for (const std::string& der : responses) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        // A response that does not parse or was not successful leaves basic and id null. The
        // checks below then fail, and the free functions accept null.
        OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size()));
        OCSP_BASICRESP* basic =
            response && OCSP_response_status(response) == OCSP_RESPONSE_STATUS_SUCCESSFUL ? OCSP_response_get1_basic(response)
                                                                                           : nullptr;
        OCSP_CERTID* id = basic ? OCSP_cert_to_id(nullptr, cert, issuer) : nullptr;
        int status = -1;
        int reason = 0;
        ASN1_GENERALIZEDTIME* when = nullptr;
        // The responder's signature and its chain to an anchor; the issuer may answer itself.
        STACK_OF(X509)* helpers = untrusted ? sk_X509_dup(untrusted) : sk_X509_new_null();
        // The issuer goes into a duplicate of the stack, so the caller's stack stays unchanged.
        // The certificates in it are borrowed, and only the stack is freed.
        if (helpers)
            sk_X509_push(helpers, issuer);
        // The response must verify against the store before its status is looked up. The date
        // found points into basic, so it is compared before basic is freed.
        if (id && OCSP_basic_verify(basic, helpers, store, 0) == 1 &&
            OCSP_resp_find_status(basic, id, &status, &reason, &when, nullptr, nullptr) == 1 &&
            status == V_OCSP_CERTSTATUS_REVOKED) {
            time_t t = at;
            revoked = !when || at == 0 || X509_cmp_time(when, &t) <= 0;
        }
        sk_X509_free(helpers);
        OCSP_CERTID_free(id);
        OCSP_BASICRESP_free(basic);
        OCSP_RESPONSE_free(response);
        if (revoked)
            break;
    }
    return revoked;
}

}  // namespace

TrustStore::TrustStore(const TrustAnchors& anchors) : m_store(X509_STORE_new())
{
    // Without a store the object still exists, and judge answers every certificate with a refusal.
    if (!m_store)
        return;
    if (anchors.systemStore)
        X509_STORE_set_default_paths(m_store);
    for (const std::string& file : anchors.files)
        addCertificates(m_store, file);
    if (!anchors.folder.empty()) {
        std::error_code error;
        size_t seen = 0;
        // Looks at the folder itself, not its subfolders. The error_code forms keep an unreadable
        // folder from throwing; it simply adds no anchors. Every entry counts towards the limit,
        // whether or not it holds a certificate.
        for (auto it = std::filesystem::directory_iterator(anchors.folder, error);
             !error && it != std::filesystem::directory_iterator() && seen < kMaxFolderFiles; it.increment(error)) {
            ++seen;
            addCertificates(m_store, it->path().string());
        }
    }
}

TrustStore::~TrustStore()
{
    X509_STORE_free(m_store);
}

TrustVerdict TrustStore::judge(X509* cert, STACK_OF(X509)* untrusted, const std::vector<std::string>& crls,
                               time_t at, const std::vector<std::string>& ocspResponses) const
{
    TrustVerdict verdict;
    if (!m_store || !cert) {
        verdict.why = "no certificate";
        return verdict;
    }
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    if (!ctx || X509_STORE_CTX_init(ctx, m_store, cert, untrusted) != 1) {
        X509_STORE_CTX_free(ctx);
        verdict.why = "cannot be checked";
        return verdict;
    }
    // An anchor the user gives may be an intermediate certificate.
    X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_PARTIAL_CHAIN);
    // The time must be set before X509_verify_cert runs. With 0 the verifier uses the current
    // time.
    if (at != 0)
        X509_STORE_CTX_set_time(ctx, 0, at);
    if (X509_verify_cert(ctx) == 1) {
        verdict.trusted = true;
        STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
        // Each certificate is followed in the chain by its issuer. For leaf, intermediate and
        // root, the pairs are 0 with 1 and 1 with 2; the last certificate has no issuer here and
        // is not looked up. One revoked link is enough to withdraw trust.
        for (int i = 0; chain && i + 1 < sk_X509_num(chain); ++i) {
            if (revokedBy(sk_X509_value(chain, i), sk_X509_value(chain, i + 1), crls, at) ||
                revokedByOcsp(sk_X509_value(chain, i), sk_X509_value(chain, i + 1), untrusted, m_store,
                              ocspResponses, at)) {
                verdict.trusted = false;
                verdict.why = "revoked";
            }
        }
    } else {
        // The error is read before the context that holds it is freed.
        const int error = X509_STORE_CTX_get_error(ctx);
        verdict.why = reasonOf(error);
        // Tells a failure at the given time from one today: "expired" becomes "expired at the
        // proven time".
        if (at != 0 && (error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID))
            verdict.why += " at the proven time";
    }
    X509_STORE_CTX_free(ctx);
    return verdict;
}

// An empty result means the digest is not counted as weak; callers put the name into their own
// messages.
std::string weakDigestName(int nid)
{
    switch (nid) {
        case NID_md2:
        case NID_md4:
        case NID_md5:
            return OBJ_nid2sn(nid);
        case NID_sha1:
            return "SHA-1";
        default:
            return std::string();
    }
}

// Reports the first weakness found, in the order message digest, signature algorithm, key size, or
// an empty string. The algorithm pointers belong to signer and are not freed.
std::string weakSignerAlgorithms(CMS_SignerInfo* signer, X509* cert)
{
    X509_ALGOR* digest = nullptr;
    X509_ALGOR* signature = nullptr;
    CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digest, &signature);
    if (digest) {
        const std::string weak = weakDigestName(OBJ_obj2nid(digest->algorithm));
        if (!weak.empty())
            return weak + " message digest";
    }
    if (signature) {
        int digestNid = NID_undef;
        int keyNid = NID_undef;
        const int nid = OBJ_obj2nid(signature->algorithm);
        // Splits a combined algorithm into digest and key type, so sha1WithRSAEncryption yields
        // SHA-1. An identifier that names only a key type has no such split and is passed over.
        if (OBJ_find_sigid_algs(nid, &digestNid, &keyNid) == 1) {
            const std::string weak = weakDigestName(digestNid);
            if (!weak.empty())
                return weak + " signature algorithm";
        }
    }
    if (cert) {
        EVP_PKEY* key = X509_get0_pubkey(cert);
        const int type = key ? EVP_PKEY_get_base_id(key) : NID_undef;
        const int bits = key ? EVP_PKEY_get_bits(key) : 0;
        // The limits are exclusive: an RSA key of 1024 bits is reported, one of 2048 is not.
        if ((type == EVP_PKEY_RSA || type == EVP_PKEY_RSA_PSS) && bits < 2048)
            return "RSA key of " + std::to_string(bits) + " bits";
        if (type == EVP_PKEY_DSA && bits < 2048)
            return "DSA key of " + std::to_string(bits) + " bits";
        if (type == EVP_PKEY_EC && bits < 224)
            return "EC key of " + std::to_string(bits) + " bits";
    }
    return std::string();
}

// The caller owns the stack and the certificates in it. Entries that do not parse are left out, so
// positions need not match those in der.
STACK_OF(X509) * certificatesFromDer(const std::vector<std::string>& der)
{
    STACK_OF(X509)* certs = sk_X509_new_null();
    for (const std::string& d : der) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(d.data());
        if (X509* cert = d2i_X509(nullptr, &p, static_cast<long>(d.size()))) {
            // If there is no stack or the push fails, nothing else holds the certificate, so it is
            // freed here.
            if (!certs || sk_X509_push(certs, cert) <= 0)
                X509_free(cert);
        }
    }
    return certs;
}

}  // namespace folvex
