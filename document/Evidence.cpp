// Encrypting pen evidence to a recipient certificate, in an authenticated envelope.
#include "Evidence.h"

#include "SourceFile.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

namespace folvex {

namespace {

// Turns plain bytes and a certificate path into a DER-encoded CMS envelope. The certificate is
// parsed first, then an envelope without content is created, the recipient is added and its key
// settings chosen, and only then is the content streamed through and the result serialized. The
// deleters let each early return release what has been acquired so far.
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};

// Tries PEM, then DER. The caller owns the certificate; null means that neither form parsed.
X509* readCertificate(const std::string& bytes)
{
    if (bytes.size() > static_cast<size_t>(INT_MAX))
        return nullptr;
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio)
        return nullptr;
    if (X509* pem = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        return pem;
    // The PEM attempt has consumed the BIO, so DER parsing starts again from the bytes. d2i_X509
    // advances the pointer it is given, hence a separate variable.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    return d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
}

}  // namespace

bool encryptToCertificate(const std::string& plain, const char* certificatePath, std::string& der)
{
    if (!certificatePath || !fileExists(certificatePath))
        return false;
    std::unique_ptr<X509, X509Free> cert(readCertificate(fileBytes(certificatePath)));
    if (!cert)
        return false;
    // The BIO takes an int length, and a negative one would make it look for a terminating zero
    // instead.
    if (plain.size() > static_cast<size_t>(INT_MAX))
        return false;
    // An authenticated envelope (AES-256-GCM): a changed byte fails decryption instead of
    // decrypting to other data. An RSA recipient's key is transported with OAEP (SHA-256);
    // an EC recipient's is agreed with ECDH, as the library does for EC keys.
    const int flags = CMS_BINARY | CMS_PARTIAL;
    // Reads plain in place, so plain must stay unchanged until CMS_final.
    std::unique_ptr<BIO, BioFree> in(BIO_new_mem_buf(plain.data(), static_cast<int>(plain.size())));
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(in ? CMS_encrypt(nullptr, nullptr, EVP_aes_256_gcm(), flags)
                                                     : nullptr);
    if (!cms)
        return false;
    EVP_PKEY* publicKey = X509_get0_pubkey(cert.get());
    if (!publicKey)
        return false;
    const bool rsa = EVP_PKEY_is_a(publicKey, "RSA");
    // CMS_KEY_PARAM makes the RSA key context available before the content key is wrapped; without
    // it the padding could not be chosen below.
    CMS_RecipientInfo* recipient =
        CMS_add1_recipient_cert(cms.get(), cert.get(), flags | (rsa ? CMS_KEY_PARAM : 0));
    if (!recipient)
        return false;
    if (rsa) {
        EVP_PKEY_CTX* context = CMS_RecipientInfo_get0_pkey_ctx(recipient);
        if (!context || EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) <= 0 ||
            EVP_PKEY_CTX_set_rsa_oaep_md(context, EVP_sha256()) <= 0 ||
            EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha256()) <= 0)
            return false;
    }
    if (CMS_final(cms.get(), in.get(), nullptr, flags) != 1)
        return false;
    // Starting from null makes i2d_CMS_ContentInfo allocate the buffer, which OPENSSL_free must
    // release.
    unsigned char* out = nullptr;
    const int length = i2d_CMS_ContentInfo(cms.get(), &out);
    if (length <= 0)
        return false;
    der.assign(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
    OPENSSL_free(out);
    return true;
}

}  // namespace folvex
