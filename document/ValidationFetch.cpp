// Fetching validation data: chains completed from the certificates at hand or the issuer's
// address a certificate names, OCSP responses checked against the request and the issuer,
// CRLs checked against the issuer, both current.
#include "ValidationFetch.h"

#include "HttpClient.h"

#include <openssl/cms.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace folvex {

namespace {

// Walks a certificate chain upwards from a signer, one issuer at a time, and gathers at each step
// the proof of the certificate's revocation status. collectValidation unpacks a CMS signature,
// hands its signer to collectCertificateValidation and calls itself on the time-stamp token in the
// signer's unsigned attributes. The walk looks for an issuer among the certificates at hand before
// fetching one, then asks ocspStatus and, if that settles nothing, crlStatus. Results accumulate
// in the caller's SignatureValidation, which keeps what was gathered so far even when the walk
// ends early.
constexpr int kFetchTimeoutSeconds = 10;
constexpr size_t kMaxFetched = 8 << 20;  // a CRL of a large authority
constexpr int kMaxChain = 10;

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using OwnedX509 = std::unique_ptr<X509, X509Free>;

std::string der(X509* cert)
{
    // Given a null pointer, i2d_X509 allocates the buffer itself, hence OPENSSL_free below. A
    // failed encoding gives an empty string, which addOnce drops.
    unsigned char* out = nullptr;
    const int n = i2d_X509(cert, &out);
    std::string bytes =
        n > 0 ? std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n)) : std::string();
    OPENSSL_free(out);
    return bytes;
}

// Compares whole encodings, so a CA certificate shared by the signer's and the time-stamp server's
// chains is stored once.
void addOnce(std::vector<std::string>& list, const std::string& item)
{
    if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

bool fetch(const std::string& url, const std::string& contentType, const std::string& body,
           const std::string& expectedType, std::string& reply)
{
    // The addresses come from certificates, which may name other schemes such as ldap; those fail
    // here and the caller moves on to its next address.
    if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0)
        return false;
    HttpRequest request;
    request.url = url;
    request.contentType = contentType;
    request.body = body;
    request.expectedType = expectedType;
    request.timeoutSeconds = kFetchTimeoutSeconds;
    request.maxReply = kMaxFetched;
    return httpExchange(request, reply);
}

std::vector<std::string> uris(GENERAL_NAMES* names)
{
    std::vector<std::string> out;
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_URI) {
            const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
            out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                             static_cast<size_t>(ASN1_STRING_length(uri)));
        }
    }
    return out;
}

// The addresses of an authority-information-access method (OCSP or CA issuers).
std::vector<std::string> accessUrls(X509* cert, int method)
{
    std::vector<std::string> out;
    // Null when the certificate lacks the extension; the loop condition then ends at once and the
    // list stays empty. A non-null result is a decoded copy that has to be freed here.
    AUTHORITY_INFO_ACCESS* aia =
        static_cast<AUTHORITY_INFO_ACCESS*>(X509_get_ext_d2i(cert, NID_info_access, nullptr, nullptr));
    for (int i = 0; aia && i < sk_ACCESS_DESCRIPTION_num(aia); ++i) {
        ACCESS_DESCRIPTION* description = sk_ACCESS_DESCRIPTION_value(aia, i);
        // One extension can list OCSP and CA issuer addresses side by side, so the method is
        // compared. The type is checked before the union is read, since another kind of name holds
        // no string there.
        if (OBJ_obj2nid(description->method) == method && description->location->type == GEN_URI) {
            const ASN1_IA5STRING* uri = description->location->d.uniformResourceIdentifier;
            out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                             static_cast<size_t>(ASN1_STRING_length(uri)));
        }
    }
    AUTHORITY_INFO_ACCESS_free(aia);
    return out;
}

std::vector<std::string> crlUrls(X509* cert)
{
    std::vector<std::string> out;
    STACK_OF(DIST_POINT)* points = static_cast<STACK_OF(DIST_POINT)*>(
        X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr));
    for (int i = 0; points && i < sk_DIST_POINT_num(points); ++i) {
        DIST_POINT* point = sk_DIST_POINT_value(points, i);
        // Type 0 is a full name, the one case in which the union holds GENERAL_NAMES; type 1 is a
        // name relative to the CRL issuer. A point may also have no name at all.
        if (point->distpoint && point->distpoint->type == 0) {
            for (const std::string& u : uris(point->distpoint->name.fullname))
                out.push_back(u);
        }
    }
    sk_DIST_POINT_pop_free(points, DIST_POINT_free);
    return out;
}

bool selfSigned(X509* cert)
{
    return X509_check_issued(cert, cert) == X509_V_OK;
}

// The result is borrowed from the pool and must not be freed by the caller. X509_cmp also skips a
// second copy of cert held under another pointer; the first fitting candidate wins.
X509* issuerIn(X509* cert, const std::vector<X509*>& pool)
{
    for (X509* candidate : pool) {
        if (candidate != cert && X509_cmp(candidate, cert) != 0 &&
            X509_check_issued(candidate, cert) == X509_V_OK)
            return candidate;
    }
    return nullptr;
}

// The issuer from the address the certificate gives for it (DER or PEM, or a degenerate
// PKCS#7 bundle in DER).
X509* fetchIssuer(X509* cert)
{
    for (const std::string& url : accessUrls(cert, NID_ad_ca_issuers)) {
        std::string bytes;
        if (!fetch(url, {}, {}, {}, bytes) || bytes.size() > static_cast<size_t>(INT_MAX))
            continue;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
        X509* issuer = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
        // d2i_X509 moves p, not bytes, so the PEM attempt reads the reply from its start again.
        if (!issuer) {
            BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
            issuer = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
            BIO_free(bio);
        }
        // A fitting certificate passes to the caller, who has to free it; any other is freed and
        // the next address tried.
        if (issuer && X509_check_issued(issuer, cert) == X509_V_OK)
            return issuer;
        X509_free(issuer);
    }
    return nullptr;
}

// Unknown covers whatever settles nothing: no address, a failed fetch, a rejected reply or a
// responder without an answer. It makes the callers try their next source.
enum class Status { Good, Revoked, Unknown };

// The certificate's status from its OCSP responder, the response kept in der.
Status ocspStatus(X509* cert, X509* issuer, std::string& response)
{
    for (const std::string& url : accessUrls(cert, NID_ad_OCSP)) {
        // SHA-1 serves here to identify the issuer's name and key in the request; it signs
        // nothing.
        OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), cert, issuer);
        OCSP_REQUEST* request = OCSP_REQUEST_new();
        Status status = Status::Unknown;
        unsigned char* query = nullptr;
        int queryLength = 0;
        // OCSP_request_add0_id takes over the id it is given, so it gets a copy; the original is
        // needed later to find the answer. If a step fails, queryLength stays 0 and nothing is
        // sent.
        if (id && request && OCSP_request_add0_id(request, OCSP_CERTID_dup(id)) &&
            OCSP_request_add1_nonce(request, nullptr, -1) == 1)
            queryLength = i2d_OCSP_REQUEST(request, &query);
        std::string reply;
        if (queryLength > 0 &&
            fetch(url, "application/ocsp-request",
                  std::string(reinterpret_cast<const char*>(query), static_cast<size_t>(queryLength)),
                  "application/ocsp-response", reply) &&
            reply.size() <= static_cast<size_t>(LONG_MAX)) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(reply.data());
            OCSP_RESPONSE* parsed = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(reply.size()));
            OCSP_BASICRESP* basic = parsed && OCSP_response_status(parsed) == OCSP_RESPONSE_STATUS_SUCCESSFUL
                                        ? OCSP_response_get1_basic(parsed)
                                        : nullptr;
            // Signed by the issuer itself or by a responder the issuer delegated to.
            X509_STORE* store = X509_STORE_new();
            STACK_OF(X509)* trusted = sk_X509_new_null();
            if (basic && store && trusted && X509_STORE_add_cert(store, issuer) == 1 &&
                sk_X509_push(trusted, issuer) > 0) {
                // The issuer is often an intermediate certificate. Without this flag the
                // verification would insist on a self-signed root, which this store does not hold.
                X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
                int state = -1, reason = -1;
                ASN1_GENERALIZEDTIME *revokedAt = nullptr, *thisUpdate = nullptr, *nextUpdate = nullptr;
                // A result of 1 from the nonce check means that both sides carry the same nonce,
                // so a reply without one is not accepted. The validity check tolerates 300 seconds
                // of clock difference and, with -1, sets no limit on the age of thisUpdate: a
                // nextUpdate 240 seconds ago still passes, one 360 seconds ago does not.
                if (OCSP_check_nonce(request, basic) == 1 &&
                    OCSP_basic_verify(basic, trusted, store, OCSP_TRUSTOTHER) == 1 &&
                    OCSP_resp_find_status(basic, id, &state, &reason, &revokedAt, &thisUpdate, &nextUpdate) ==
                        1 &&
                    OCSP_check_validity(thisUpdate, nextUpdate, 300, -1) == 1) {
                    if (state == V_OCSP_CERTSTATUS_GOOD)
                        status = Status::Good;
                    else if (state == V_OCSP_CERTSTATUS_REVOKED)
                        status = Status::Revoked;
                    // The reply is handed out only with a definite status, so the caller never
                    // stores a response that proves nothing.
                    if (status != Status::Unknown)
                        response = reply;
                }
            }
            // The stack merely borrows the issuer, so the stack alone is freed; sk_X509_pop_free
            // would release a certificate that the caller still uses.
            sk_X509_free(trusted);
            X509_STORE_free(store);
            OCSP_BASICRESP_free(basic);
            OCSP_RESPONSE_free(parsed);
        }
        OPENSSL_free(query);
        OCSP_REQUEST_free(request);
        OCSP_CERTID_free(id);
        if (status != Status::Unknown)
            return status;
    }
    return Status::Unknown;
}

// The certificate's status from its issuer's CRL, the CRL kept in der.
Status crlStatus(X509* cert, X509* issuer, std::string& crlDer)
{
    for (const std::string& url : crlUrls(cert)) {
        std::string bytes;
        if (!fetch(url, {}, {}, {}, bytes) || bytes.size() > static_cast<size_t>(INT_MAX))
            continue;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
        X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size()));
        if (!crl) {
            BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
            crl = bio ? PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr) : nullptr;
            BIO_free(bio);
        }
        Status status = Status::Unknown;
        EVP_PKEY* key = X509_get0_pubkey(issuer);
        const ASN1_TIME* next = crl ? X509_CRL_get0_nextUpdate(crl) : nullptr;
        // The CRL must bear the issuer's name, carry a signature by its key and not be past
        // nextUpdate. One without nextUpdate is accepted; a date that cannot be compared gives 0
        // and is refused.
        if (crl && key && X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer)) == 0 &&
            X509_CRL_verify(crl, key) == 1 && (!next || X509_cmp_current_time(next) > 0)) {
            X509_REVOKED* entry = nullptr;
            // The lookup returns 0 for a certificate not listed and 2 for an entry that lifts an
            // earlier hold; both count as Good.
            status = X509_CRL_get0_by_cert(crl, &entry, cert) == 1 ? Status::Revoked : Status::Good;
            // Encoded anew because the download may have been PEM, while the kept form is DER. If
            // this fails, the status falls back to Unknown, as a verdict without its evidence
            // could not be stored.
            unsigned char* out = nullptr;
            const int n = i2d_X509_CRL(crl, &out);
            if (n > 0)
                crlDer.assign(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
            else
                status = Status::Unknown;
            OPENSSL_free(out);
        }
        X509_CRL_free(crl);
        if (status != Status::Unknown)
            return status;
    }
    return Status::Unknown;
}

}  // namespace

ValidationResult collectCertificateValidation(X509* certificate, const std::vector<X509*>& given,
                                              SignatureValidation& out)
{
    if (!certificate)
        return ValidationResult::Unavailable;
    std::vector<X509*> pool = given;
    // Owns the downloaded issuers until the function returns; pool and current hold plain pointers
    // to them, and out receives encoded copies.
    std::vector<OwnedX509> fetched;
    X509* current = certificate;
    // For a signer, an intermediate and a root, pass 0 settles the signer, pass 1 the
    // intermediate, and pass 2 adds the root and returns Complete: three certificates, two pieces
    // of evidence. The limit also ends a walk through certificates that issue each other in a
    // circle.
    for (int depth = 0; depth < kMaxChain; ++depth) {
        addOnce(out.certs, der(current));
        if (selfSigned(current))
            return ValidationResult::Complete;  // a root: trusted or not, it has no status
        X509* issuer = issuerIn(current, pool);
        if (!issuer) {
            fetched.emplace_back(fetchIssuer(current));
            issuer = fetched.back().get();
            if (!issuer)
                return ValidationResult::Unavailable;
            pool.push_back(issuer);
        }
        std::string evidence;
        Status status = ocspStatus(current, issuer, evidence);
        if (status != Status::Unknown) {
            addOnce(out.ocsps, evidence);
        } else {
            status = crlStatus(current, issuer, evidence);
            if (status == Status::Unknown)
                return ValidationResult::Unavailable;
            addOnce(out.crls, evidence);
        }
        // Tested after the evidence is stored, so out also holds the proof of a revocation.
        if (status == Status::Revoked)
            return ValidationResult::Revoked;
        current = issuer;
    }
    return ValidationResult::Unavailable;
}

ValidationResult collectValidation(const std::string& cmsDer, SignatureValidation& out, bool* signerRevoked)
{
    // Reset before the first early return, so the caller's flag is defined on failure too.
    if (signerRevoked)
        *signerRevoked = false;
    if (cmsDer.size() > static_cast<size_t>(LONG_MAX))
        return ValidationResult::Unavailable;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(cmsDer.data());
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(cmsDer.size()));
    if (!cms)
        return ValidationResult::Unavailable;
    ValidationResult result = ValidationResult::Unavailable;
    // The stack holds its own references and pool borrows from it, so it must live until the walk
    // is done.
    STACK_OF(X509)* certs = CMS_get1_certs(cms);
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    std::vector<X509*> pool;
    for (int i = 0; certs && i < sk_X509_num(certs); ++i)
        pool.push_back(sk_X509_value(certs, i));
    // Exactly one signer is accepted. CMS_set1_signers_certs links the signer to its certificate
    // among those embedded; without that link signerCert would stay null and the walk would return
    // Unavailable.
    if (signers && sk_CMS_SignerInfo_num(signers) == 1 && CMS_set1_signers_certs(cms, certs, 0) >= 0) {
        CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
        X509* signerCert = nullptr;
        CMS_SignerInfo_get0_algs(signer, nullptr, &signerCert, nullptr, nullptr);
        result = collectCertificateValidation(signerCert, pool, out);
        if (result == ValidationResult::Revoked && signerRevoked)
            *signerRevoked = true;
        // The time-stamp token over the signature: its server's chain as well.
        const int at = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1);
        // The token is looked at once the signer's own chain is complete; a failure there is
        // already the final result.
        if (result == ValidationResult::Complete && at >= 0) {
            const ASN1_TYPE* token = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(signer, at), 0);
            if (token && token->type == V_ASN1_SEQUENCE) {
                // For a sequence, OpenSSL keeps the complete encoding, tag and length included, so
                // these bytes can be parsed as a CMS structure of their own.
                const std::string tokenDer(
                    reinterpret_cast<const char*>(ASN1_STRING_get0_data(token->value.sequence)),
                    static_cast<size_t>(ASN1_STRING_length(token->value.sequence)));
                SignatureValidation stamp;
                // The token's result replaces the signer's. No flag is passed on, so a revoked
                // time-stamp server gives Revoked while *signerRevoked stays false. What was
                // gathered is merged whatever the result.
                result = collectValidation(tokenDer, stamp);
                for (const std::string& c : stamp.certs)
                    addOnce(out.certs, c);
                for (const std::string& o : stamp.ocsps)
                    addOnce(out.ocsps, o);
                for (const std::string& c : stamp.crls)
                    addOnce(out.crls, c);
            } else {
                result = ValidationResult::Unavailable;
            }
        }
    }
    sk_X509_pop_free(certs, X509_free);
    CMS_ContentInfo_free(cms);
    return result;
}

}  // namespace folvex
