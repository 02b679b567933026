// Encrypting pen evidence to a recipient certificate.
#include "Evidence.h"

#include "SourceFile.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace folvex {

namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};

X509* readCertificate(const std::string& bytes)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio)
        return nullptr;
    if (X509* pem = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        return pem;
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
    STACK_OF(X509)* recipients = sk_X509_new_null();
    if (!recipients)
        return false;
    sk_X509_push(recipients, cert.get());
    std::unique_ptr<BIO, BioFree> in(BIO_new_mem_buf(plain.data(), static_cast<int>(plain.size())));
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(
        in ? CMS_encrypt(recipients, in.get(), EVP_aes_256_cbc(), CMS_BINARY) : nullptr);
    sk_X509_free(recipients);
    if (!cms)
        return false;
    unsigned char* out = nullptr;
    const int length = i2d_CMS_ContentInfo(cms.get(), &out);
    if (length <= 0)
        return false;
    der.assign(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
    OPENSSL_free(out);
    return true;
}

}  // namespace folvex
