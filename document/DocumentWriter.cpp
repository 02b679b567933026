// Writing the editable document: every object anew with a new cross-reference section,
// keeping the PDF version and, for an encrypted document, its encryption.
//
// PoDoFo, writing an encrypted document it loaded, derives the owner entry (/O) afresh from
// the owner password, which it does not know: the copy would get an empty owner password and
// lose its restrictions. So the encryption is written here by an object that keeps the loaded
// entries: the owner entry and permissions as they were, the file key and user entry derived
// again from the empty user password (they depend on the new file identifier); AES-256 keys do
// not depend on the identifier and are kept whole.
#include "DocumentWriter.h"

#include <podofo.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace folvex {

using namespace PoDoFo;

namespace {

// Writes a loaded PDF out whole, and supplies the pieces for appending changed objects to it. For
// a whole write, Writer gives PoDoFo's writer a KeptEncryption built from the loaded one; the key
// is generated for the new identifier first, then the encryption dictionary and the objects follow
// from it. For an update, updateObjectOf turns an object into plain bytes, and fileKeyEncryptor or
// documentEncryptor returns a function that encrypts data for a given object number. Both ways
// share the RC4 and AES classes here and mix the object number into the key, except for AES-256,
// which uses the file key directly.
const unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Returns the digest as 16 raw bytes, not hex text, ready to be used as key material; raises when
// OpenSSL cannot compute it.
std::string md5(const std::string& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!EVP_Digest(data.data(), data.size(), out, &n, EVP_md5(), nullptr))
        PODOFO_RAISE_ERROR(ePdfError_InternalLogic);
    return std::string(reinterpret_cast<char*>(out), n);
}

// RC4 is small enough to carry here, which keeps writing independent of OpenSSL's providers.
class Rc4 {
public:
    explicit Rc4(const std::string& key)
    {
        // An empty key would make the modulo in the key schedule divide by zero.
        if (key.empty())
            PODOFO_RAISE_ERROR(ePdfError_InternalLogic);
        for (int i = 0; i < 256; ++i)
            m_s[i] = static_cast<unsigned char>(i);
        for (int i = 0, j = 0; i < 256; ++i) {
            j = (j + m_s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
            std::swap(m_s[i], m_s[j]);
        }
    }
    void apply(const unsigned char* in, unsigned char* out, size_t n)
    {
        for (size_t k = 0; k < n; ++k) {
            // The two indices live on between calls, so data passed in pieces encrypts exactly as
            // if passed at once. A new message therefore needs a new Rc4 object.
            m_i = (m_i + 1) & 0xFF;
            m_j = (m_j + m_s[m_i]) & 0xFF;
            std::swap(m_s[m_i], m_s[m_j]);
            out[k] = in[k] ^ m_s[(m_s[m_i] + m_s[m_j]) & 0xFF];
        }
    }
    std::string apply(const std::string& in)
    {
        std::string out(in.size(), '\0');
        apply(reinterpret_cast<const unsigned char*>(in.data()), reinterpret_cast<unsigned char*>(&out[0]),
              in.size());
        return out;
    }

private:
    unsigned char m_s[256];
    int m_i = 0, m_j = 0;
};

// AES-CBC with PKCS#7 padding, written incrementally; the 16-byte IV goes first.
class AesCbc {
public:
    explicit AesCbc(const std::string& key) : m_ctx(EVP_CIPHER_CTX_new())
    {
        // A 32-byte key selects AES-256 and any other size AES-128, which reads 16 bytes from the
        // key; callers must supply at least that many.
        const EVP_CIPHER* cipher = key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
        if (!m_ctx || RAND_bytes(m_iv, sizeof m_iv) != 1 ||
            !EVP_EncryptInit_ex(m_ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                m_iv))
            PODOFO_RAISE_ERROR(ePdfError_InternalLogic);
    }
    ~AesCbc() { EVP_CIPHER_CTX_free(m_ctx); }
    // The IV is sent unencrypted and must come before any output of update(), as a reader needs it
    // to decrypt the first block.
    std::string start() const { return std::string(reinterpret_cast<const char*>(m_iv), 16); }
    std::string update(const char* in, size_t n)
    {
        // Bytes held back from earlier calls can complete one more block than n alone would, hence
        // the extra 16. Two calls of 10 bytes give 0 and then 16 bytes, with 4 held for finish().
        std::string out(n + 16, '\0');
        int len = 0;
        if (!EVP_EncryptUpdate(m_ctx, reinterpret_cast<unsigned char*>(&out[0]), &len,
                               reinterpret_cast<const unsigned char*>(in), static_cast<int>(n)))
            PODOFO_RAISE_ERROR(ePdfError_InternalLogic);
        out.resize(static_cast<size_t>(len));
        return out;
    }
    // Must be called once, after the last update(). It emits one padded block even when the data
    // already fills whole blocks, since the padding is always present.
    std::string finish()
    {
        std::string out(16, '\0');
        int len = 0;
        if (!EVP_EncryptFinal_ex(m_ctx, reinterpret_cast<unsigned char*>(&out[0]), &len))
            PODOFO_RAISE_ERROR(ePdfError_InternalLogic);
        out.resize(static_cast<size_t>(len));
        return out;
    }

private:
    EVP_CIPHER_CTX* m_ctx;
    unsigned char m_iv[16];
};

// Encrypts whatever is written to it and forwards it to `out`, which it neither owns nor closes.
// Close() is required for AES: without it the last block is missing.
class EncryptingStream : public PdfOutputStream {
public:
    EncryptingStream(PdfOutputStream* out, const std::string& key, bool aes) : m_out(out)
    {
        if (aes) {
            m_aes.reset(new AesCbc(key));
            put(m_aes->start());
        } else {
            m_rc4.reset(new Rc4(key));
        }
    }
    pdf_long Write(const char* buffer, pdf_long length) override
    {
        if (m_aes) {
            put(m_aes->update(buffer, static_cast<size_t>(length)));
        } else {
            std::string out(static_cast<size_t>(length), '\0');
            m_rc4->apply(reinterpret_cast<const unsigned char*>(buffer),
                         reinterpret_cast<unsigned char*>(&out[0]), out.size());
            put(out);
        }
        // Reports the plain length taken in, although AES may have forwarded fewer or more bytes
        // at this point.
        return length;
    }
    void Close() override
    {
        // The flag keeps a repeated Close() from appending a second padding block.
        if (m_aes && !m_closed)
            put(m_aes->finish());
        m_closed = true;
    }

private:
    void put(const std::string& s)
    {
        // AES returns nothing until a block is full, so small writes often have nothing to
        // forward.
        if (!s.empty())
            m_out->Write(s.data(), static_cast<pdf_long>(s.size()));
    }
    PdfOutputStream* m_out;
    std::unique_ptr<Rc4> m_rc4;
    std::unique_ptr<AesCbc> m_aes;
    bool m_closed = false;
};

// Copies the loaded encryption settings and serves PoDoFo's writer as its encryption object. The
// current object reference must be set before anything is encrypted, because objectKey() reads it.
class KeptEncryption : public PdfEncrypt {
public:
    explicit KeptEncryption(const PdfEncrypt& loaded)
    {
        m_eAlgorithm = loaded.GetEncryptAlgorithm();
        // PoDoFo reports the length in bits, while the key code here counts bytes: 128 becomes 16.
        m_keyLength = loaded.GetKeyLength() / 8;
        m_rValue = loaded.GetRevision();
        m_pValue = loaded.GetPValue();
        m_bEncryptMetadata = loaded.IsMetadataEncrypted();
        std::memcpy(m_oValue, loaded.GetOValue(), sizeof m_oValue);
        std::memcpy(m_uValue, loaded.GetUValue(), sizeof m_uValue);
        std::memcpy(m_encryptionKey, loaded.GetEncryptionKey(), sizeof m_encryptionKey);
        // Relies on m_eAlgorithm having been set above; the cast below is valid only for the
        // AES-256 algorithms.
        if (isAes256()) {
            // The loaded object is PoDoFo's AES-256 one; its extra entries are read in place.
            const auto& sha = static_cast<const PdfEncryptSHABase&>(loaded);
            m_oe.assign(reinterpret_cast<const char*>(sha.GetOEValue()), 32);
            m_ue.assign(reinterpret_cast<const char*>(sha.GetUEValue()), 32);
            m_perms.assign(reinterpret_cast<const char*>(sha.GetPermsValue()), 16);
        }
    }

    // To be asked before constructing a KeptEncryption, because the key length later serves as a
    // byte count when keys are copied and cut.
    static bool supports(const PdfEncrypt& e)
    {
        // Key lengths the ciphers define; a damaged dictionary may claim any other.
        const int bits = e.GetKeyLength();
        switch (e.GetEncryptAlgorithm()) {
            case ePdfEncryptAlgorithm_RC4V1:
            case ePdfEncryptAlgorithm_RC4V2:
                return bits >= 40 && bits <= 128 && bits % 8 == 0;
            case ePdfEncryptAlgorithm_AESV2:
                return bits == 128;
#ifdef PODOFO_HAVE_LIBIDN
            case ePdfEncryptAlgorithm_AESV3:
            case ePdfEncryptAlgorithm_AESV3R6:
#endif
                return true;
        }
        return false;
    }

    // Derives the file key and user entry for the identifier of the file being written. It has to
    // run before the dictionary is created, which would otherwise carry the user entry of the
    // loaded file.
    void GenerateEncryptionKey(const PdfString& documentId) override
    {
        m_documentId.assign(documentId.GetString(), static_cast<size_t>(documentId.GetLength()));
        if (isAes256())
            return;
        const size_t n = static_cast<size_t>(m_keyLength);
        // The hash input starts with a padded password; as the user password is empty, the padding
        // stands there alone. The order of the parts is fixed by the PDF standard, and a reader
        // must arrive at the same key.
        std::string input(reinterpret_cast<const char*>(kPadding), 32);
        input.append(reinterpret_cast<const char*>(m_oValue), 32);
        const uint32_t p = static_cast<uint32_t>(m_pValue);
        // Permissions go in low byte first, whatever the byte order of the machine: -4 is
        // 0xFFFFFFFC and gives FC FF FF FF.
        for (int i = 0; i < 4; ++i)
            input += static_cast<char>((p >> (8 * i)) & 0xFF);
        input += m_documentId;
        // Marks unencrypted metadata in the key, so this must agree with the EncryptMetadata entry
        // written to the dictionary.
        if (m_rValue >= 4 && !m_bEncryptMetadata)
            input.append(4, '\xFF');
        std::string key = md5(input);
        // From revision 3 on, the digest is hashed 50 more times, each round over only the first n
        // bytes, so a 40-bit key feeds back 5 bytes.
        if (m_rValue >= 3)
            for (int i = 0; i < 50; ++i)
                key = md5(key.substr(0, n));
        key.resize(n);
        std::memset(m_encryptionKey, 0, sizeof m_encryptionKey);
        std::memcpy(m_encryptionKey, key.data(), n);

        std::string u;
        // Revision 2 encrypts the bare padding, so its user entry does not depend on the
        // identifier except through the key.
        if (m_rValue == 2) {
            u = Rc4(key).apply(std::string(reinterpret_cast<const char*>(kPadding), 32));
        } else {
            u = Rc4(key).apply(md5(std::string(reinterpret_cast<const char*>(kPadding), 32) + m_documentId));
            // Nineteen more passes follow, each with every key byte XORed with the pass number; a
            // reader repeats the same passes to check the password.
            for (int i = 1; i <= 19; ++i) {
                std::string k = key;
                for (char& c : k)
                    c = static_cast<char>(c ^ i);
                u = Rc4(k).apply(u);
            }
            // The digest fills only 16 bytes; zeros bring the entry to the 32 that are copied
            // below.
            u.append(16, '\0');
        }
        std::memset(m_uValue, 0, sizeof m_uValue);
        std::memcpy(m_uValue, u.data(), 32);
    }

    void CreateEncryptionDictionary(PdfDictionary& d) const override
    {
        d.AddKey(PdfName("Filter"), PdfName("Standard"));
        const bool aes = isAes() || isAes256();
        // V names the scheme and follows from the algorithm alone: 1 and 2 for RC4, 4 for AES-128,
        // 5 for AES-256. The revision is kept from the loaded file.
        int v = 1;
        if (m_eAlgorithm == ePdfEncryptAlgorithm_RC4V2)
            v = 2;
        else if (m_eAlgorithm == ePdfEncryptAlgorithm_AESV2)
            v = 4;
        else if (isAes256())
            v = 5;
        d.AddKey(PdfName("V"), static_cast<pdf_int64>(v));
        d.AddKey(PdfName("R"), static_cast<pdf_int64>(m_rValue));
        if (v >= 2)
            d.AddKey(PdfName("Length"), static_cast<pdf_int64>(m_keyLength * 8));
        // With V 4 or 5 the cipher is named by a crypt filter; streams and strings are both
        // pointed at the same one, matching objectKey(), which makes no difference between them.
        if (aes) {
            PdfDictionary filter;
            filter.AddKey(PdfName("CFM"), PdfName(isAes256() ? "AESV3" : "AESV2"));
            filter.AddKey(PdfName("Length"), static_cast<pdf_int64>(isAes256() ? 32 : 16));
            filter.AddKey(PdfName("AuthEvent"), PdfName("DocOpen"));
            PdfDictionary filters;
            filters.AddKey(PdfName("StdCF"), filter);
            d.AddKey(PdfName("CF"), filters);
            d.AddKey(PdfName("StmF"), PdfName("StdCF"));
            d.AddKey(PdfName("StrF"), PdfName("StdCF"));
        }
        const int entry = isAes256() ? 48 : 32;
        // The last argument marks the strings as hexadecimal, so the raw bytes are written as hex
        // digits.
        d.AddKey(PdfName("O"), PdfString(reinterpret_cast<const char*>(m_oValue), entry, true));
        d.AddKey(PdfName("U"), PdfString(reinterpret_cast<const char*>(m_uValue), entry, true));
        if (isAes256()) {
            d.AddKey(PdfName("OE"), PdfString(m_oe.data(), 32, true));
            d.AddKey(PdfName("UE"), PdfString(m_ue.data(), 32, true));
            d.AddKey(PdfName("Perms"), PdfString(m_perms.data(), 16, true));
        }
        d.AddKey(PdfName("P"), static_cast<pdf_int64>(m_pValue));
        // Written only when false, because readers take a missing entry as true.
        if (v >= 4 && !m_bEncryptMetadata)
            d.AddKey(PdfName("EncryptMetadata"), PdfVariant(false));
    }

    PdfOutputStream* CreateEncryptionOutputStream(PdfOutputStream* out) override
    {
        // The key is fixed at this moment, so the current reference must already be that of the
        // stream's object. The caller receives a new stream and has to delete it.
        return new EncryptingStream(out, objectKey(), isAes() || isAes256());
    }

    PdfInputStream* CreateEncryptionInputStream(PdfInputStream*) override
    {
        PODOFO_RAISE_ERROR(ePdfError_InternalLogic);  // used for writing only
        return nullptr;
    }

    bool Authenticate(const std::string&, const PdfString&) override
    {
        // The key comes from the loaded document, so no password is ever checked here.
        return false;
    }

    // Encrypts one whole piece of data, with a fresh IV for AES. The final size is not reported
    // back, so callers size `out` with CalculateStreamLength; a buffer that is too small raises
    // before anything is copied.
    void Encrypt(const unsigned char* in, pdf_long inLen, unsigned char* out, pdf_long outLen) const override
    {
        std::string result;
        const std::string key = objectKey();
        if (isAes() || isAes256()) {
            AesCbc aes(key);
            result = aes.start();
            result += aes.update(reinterpret_cast<const char*>(in), static_cast<size_t>(inLen));
            result += aes.finish();
        } else {
            result =
                Rc4(key).apply(std::string(reinterpret_cast<const char*>(in), static_cast<size_t>(inLen)));
        }
        if (static_cast<pdf_long>(result.size()) > outLen)
            PODOFO_RAISE_ERROR(ePdfError_InternalLogic);
        std::memcpy(out, result.data(), result.size());
    }

    void Decrypt(const unsigned char*, pdf_long, unsigned char*, pdf_long&) const override
    {
        PODOFO_RAISE_ERROR(ePdfError_InternalLogic);  // used for writing only
    }

    pdf_long CalculateStreamLength(pdf_long length) const override
    {
        // The IV plus the padded data, where a full last block gains another: 20 bytes become 16 +
        // 32 = 48, and 32 bytes become 16 + 48 = 64. RC4 keeps the length.
        return (isAes() || isAes256()) ? 16 + (length / 16 + 1) * 16 : length;
    }

    pdf_long CalculateStreamOffset() const override
    {
        // Room taken by the IV ahead of the encrypted data.
        return (isAes() || isAes256()) ? 16 : 0;
    }

private:
    // True for AES-128 only; code that means either AES size must ask isAes256() as well.
    bool isAes() const
    {
        return m_eAlgorithm == ePdfEncryptAlgorithm_AESV2;
    }
    // The AES-256 algorithm names are used only where PoDoFo is built with libidn; elsewhere no
    // document counts as AES-256.
    bool isAes256() const
    {
#ifdef PODOFO_HAVE_LIBIDN
        return m_eAlgorithm == ePdfEncryptAlgorithm_AESV3 || m_eAlgorithm == ePdfEncryptAlgorithm_AESV3R6;
#else
        return false;
#endif
    }

    // The key of the object being written.
    std::string objectKey() const
    {
        if (isAes256())
            return std::string(reinterpret_cast<const char*>(m_encryptionKey), 32);
        const size_t n = static_cast<size_t>(m_keyLength);
        std::string input(reinterpret_cast<const char*>(m_encryptionKey), n);
        const uint32_t num = m_curReference.ObjectNumber();
        const uint32_t gen = m_curReference.GenerationNumber();
        // Three low bytes of the object number and two of the generation, low byte first: object
        // 300, generation 0 adds 2C 01 00 00 00.
        input += static_cast<char>(num & 0xFF);
        input += static_cast<char>((num >> 8) & 0xFF);
        input += static_cast<char>((num >> 16) & 0xFF);
        input += static_cast<char>(gen & 0xFF);
        input += static_cast<char>((gen >> 8) & 0xFF);
        if (isAes())
            input += "sAlT";
        // Five bytes longer than the file key, but at most 16: a 5-byte key gives 10 bytes, a
        // 16-byte key stays at 16.
        return md5(input).substr(0, std::min<size_t>(n + 5, 16));
    }

    // Raw AES-256 entries carried over unchanged; empty for the other algorithms.
    std::string m_oe, m_ue, m_perms;
};

class Writer : public PdfWriter {
public:
    explicit Writer(PdfMemDocument& doc) : PdfWriter(&doc.GetObjects(), doc.GetTrailer())
    {
        SetPdfVersion(doc.GetPdfVersion());
        SetWriteMode(doc.GetWriteMode());
        if (const PdfEncrypt* loaded = doc.GetEncrypt()) {
            // Refusing here raises before any output is written, instead of saving a copy with an
            // encryption that cannot be reproduced.
            if (!KeptEncryption::supports(*loaded))
                PODOFO_RAISE_ERROR(ePdfError_UnsupportedFilter);
            m_pEncrypt = new KeptEncryption(*loaded);
        }
    }
};

}  // namespace

void writeDocument(PdfMemDocument& doc, PdfOutputDevice* device)
{
    Writer writer(doc);
    writer.Write(device);
}

void writeDocument(PdfMemDocument& doc, const char* path)
{
    // Local to the call, so the output file is closed on return or when writing raises.
    PdfOutputDevice device(path);
    writeDocument(doc, &device);
}

std::string documentBytes(PdfMemDocument& doc)
{
    PdfRefCountedBuffer buffer;
    PdfOutputDevice device(&buffer);
    writeDocument(doc, &device);
    // The length is passed explicitly, since PDF bytes may contain zeros that would end a C string
    // early.
    return std::string(buffer.GetBuffer(), device.GetLength());
}

// Splits an object into its value text and its stream data. Neither is encrypted here.
UpdateObject updateObjectOf(PdfObject& object)
{
    UpdateObject u;
    u.number = static_cast<unsigned>(object.Reference().ObjectNumber());
    u.generation = static_cast<unsigned>(object.Reference().GenerationNumber());
    // A copy of the value alone, so that removing a key below leaves the document's own object
    // untouched.
    PdfVariant value(static_cast<const PdfVariant&>(object));
    if (object.HasStream()) {
        u.isStream = true;
        char* data = nullptr;
        pdf_long length = 0;
        // GetCopy allocates the buffer with PoDoFo's allocator, so podofo_free must release it.
        // The bytes are those stored in the stream, with its filters still applied.
        object.GetStream()->GetCopy(&data, &length);
        u.streamData.assign(data ? data : "", data ? static_cast<size_t>(length) : 0);
        podofo_free(data);
        // The old length may no longer fit once the data has been encrypted for the update, as AES
        // adds an IV and padding.
        if (value.IsDictionary())
            value.GetDictionary().RemoveKey(PdfName::KeyLength);
    }
    PdfRefCountedBuffer buffer;
    PdfOutputDevice device(&buffer);
    // The null argument means no encryption object, so strings inside the value come out in plain
    // form.
    value.Write(&device, ePdfWriteMode_Compact, nullptr);
    u.value.assign(buffer.GetBuffer(), device.GetLength());
    return u;
}

// Builds an encryptor from a bare file key, without a PoDoFo encryption object; the per-object key
// follows the same steps as KeptEncryption::objectKey().
ObjectEncryptor fileKeyEncryptor(FileCipher cipher, const std::string& fileKey)
{
    if (fileKey.empty() || (cipher == FileCipher::Aes256 && fileKey.size() != 32))
        PODOFO_RAISE_ERROR(ePdfError_UnsupportedFilter);
    // Cipher and key are captured by value, so the returned function stays usable after the
    // caller's arguments are gone.
    return [cipher, fileKey](unsigned number, unsigned generation, const std::string& plain) {
        std::string key = fileKey;
        if (cipher != FileCipher::Aes256) {
            std::string input = fileKey;
            input += static_cast<char>(number & 0xFF);
            input += static_cast<char>((number >> 8) & 0xFF);
            input += static_cast<char>((number >> 16) & 0xFF);
            input += static_cast<char>(generation & 0xFF);
            input += static_cast<char>((generation >> 8) & 0xFF);
            if (cipher == FileCipher::Aes128)
                input += "sAlT";
            key = md5(input).substr(0, std::min<size_t>(fileKey.size() + 5, 16));
        }
        if (cipher == FileCipher::Rc4)
            return Rc4(key).apply(plain);
        // A new object for every call, so each piece of data gets its own random IV.
        AesCbc aes(key);
        std::string out = aes.start();
        out += aes.update(plain.data(), plain.size());
        out += aes.finish();
        return out;
    };
}

ObjectEncryptor documentEncryptor(PdfMemDocument& doc)
{
    const PdfEncrypt* loaded = doc.GetEncrypt();
    // An unencrypted document yields an empty function; callers must test it before calling, since
    // an empty std::function throws.
    if (!loaded)
        return ObjectEncryptor();
    if (!KeptEncryption::supports(*loaded))
        PODOFO_RAISE_ERROR(ePdfError_UnsupportedFilter);
    // The loaded file key, not one derived again: the update must read with the file's key.
    std::shared_ptr<KeptEncryption> cipher = std::make_shared<KeptEncryption>(*loaded);
    // Copies of the returned function share one cipher, and each call sets its current reference
    // before encrypting, so calls must not run at the same time.
    return [cipher](unsigned number, unsigned generation, const std::string& plain) {
        cipher->SetCurrentReference(PdfReference(number, static_cast<pdf_gennum>(generation)));
        const pdf_long n = static_cast<pdf_long>(plain.size());
        // Encrypt() does not report the size it produced, so the buffer must have exactly the
        // final length: 5 plain bytes need 32 with AES and 5 with RC4.
        std::string out(static_cast<size_t>(cipher->CalculateStreamLength(n)), '\0');
        cipher->Encrypt(reinterpret_cast<const unsigned char*>(plain.data()), n,
                        reinterpret_cast<unsigned char*>(&out[0]), static_cast<pdf_long>(out.size()));
        return out;
    };
}

}  // namespace folvex
