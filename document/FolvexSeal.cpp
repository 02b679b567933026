// The library's sealing and signature-checking entry points (see folvex.h); like every entry
// point they catch everything, so no exception leaves the library.
#include "folvex.h"

#include "Evidence.h"
#include "Seal.h"
#include "SignatureCheck.h"
#include "SourceFile.h"

#include <podofo.h>

#include <openssl/provider.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Older PKCS#12 files protect their certificates with ciphers from OpenSSL 3's legacy
// provider; loading any provider explicitly switches off the implicit default one.
void initialiseSealing()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        static OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
        (void)legacy;
        (void)standard;
        PoDoFo::PdfError::EnableLogging(false);
        PoDoFo::PdfError::EnableDebug(false);
    });
}

std::string sha1Hex(const std::string& bytes)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : digest) {
        text += hex[c >> 4];
        text += hex[c & 15];
    }
    return text;
}

// Validation data for the given signatures of file (all of them when onlyLast is false).
int validationFor(const std::string& file, bool onlyLast, std::vector<folvex::SignatureValidation>& items)
{
    std::vector<folvex::SignatureContents> signatures = folvex::signatureContents(file);
    if (signatures.empty())
        return FOLVEX_SEAL_DOCUMENT;
    if (onlyLast)
        signatures.erase(signatures.begin(), signatures.end() - 1);
    for (const folvex::SignatureContents& signature : signatures) {
        folvex::SignatureValidation item;
        item.contentsSha1Hex = sha1Hex(signature.bytes);
        bool signerRevoked = false;
        const folvex::ValidationResult result =
            folvex::collectValidation(signature.bytes, item, &signerRevoked);
        if (result == folvex::ValidationResult::Revoked)
            return signerRevoked && !signature.documentTimestamp ? FOLVEX_SEAL_REVOKED
                                                                 : FOLVEX_SEAL_REVOCATION;
        if (result != folvex::ValidationResult::Complete)
            return FOLVEX_SEAL_REVOCATION;
        items.push_back(std::move(item));
    }
    return FOLVEX_SEAL_OK;
}

// B-LT: a validation-data revision for the seal just made; B-LTA: then a document time stamp.
// level comes down to B-T when the caller accepts that and the data cannot be had.
int addLongTermData(std::string& sealed, int& level, const char* timestampUrl, int acceptTimestampLevel)
{
    std::vector<folvex::SignatureValidation> items;
    const int found = validationFor(sealed, true, items);
    if (found == FOLVEX_SEAL_REVOKED)
        return found;
    if (found != FOLVEX_SEAL_OK) {
        if (!acceptTimestampLevel)
            return found;
        level = FOLVEX_LEVEL_B_T;
        return FOLVEX_SEAL_OK;
    }
    std::string withData;
    if (!folvex::appendValidationData(sealed, items, withData))
        return FOLVEX_SEAL_DOCUMENT;
    if (level >= FOLVEX_LEVEL_B_LTA) {
        std::string stamped;
        folvex::SealError why = folvex::SealError::None;
        if (!folvex::appendDocumentTimestamp(withData, timestampUrl ? timestampUrl : "", stamped, why)) {
            if (!acceptTimestampLevel)
                return why == folvex::SealError::Timestamp ? FOLVEX_SEAL_TIMESTAMP : FOLVEX_SEAL_DOCUMENT;
            level = FOLVEX_LEVEL_B_LT;
        } else {
            withData = std::move(stamped);
        }
    }
    sealed = std::move(withData);
    return FOLVEX_SEAL_OK;
}

int seal(const char* inPath, const char* outPath, const char* pkcs12Path, const char* password,
         const FolvexSealRequest& request, int* levelReached)
{
    initialiseSealing();
    if (levelReached)
        *levelReached = -1;
    const bool stamped = request.timestampServerUrl && *request.timestampServerUrl;
    if (!inPath || !outPath || !pkcs12Path || request.evidenceCount < 0 ||
        (request.evidenceCount > 0 && !request.evidence) || request.level < FOLVEX_LEVEL_B_B ||
        request.level > FOLVEX_LEVEL_B_LTA || (request.level >= FOLVEX_LEVEL_B_T && !stamped))
        return FOLVEX_SEAL_BAD_REQUEST;
    if (!folvex::fileExists(inPath))
        return FOLVEX_SEAL_DOCUMENT;
    folvex::SigningKey key;
    if (!key.load(pkcs12Path, password))
        return FOLVEX_SEAL_KEY;

    // Long-term levels: the station certificate's status first, so that a revoked one never
    // seals. Without revocation data the seal is made at B-T only where the caller accepts it.
    int level = request.level;
    if (level >= FOLVEX_LEVEL_B_LT) {
        folvex::SignatureValidation station;
        const folvex::ValidationResult status = key.ownValidation(station);
        if (status == folvex::ValidationResult::Revoked)
            return FOLVEX_SEAL_REVOKED;
        if (status != folvex::ValidationResult::Complete) {
            if (!request.acceptTimestampLevel)
                return FOLVEX_SEAL_REVOCATION;
            level = FOLVEX_LEVEL_B_T;
        }
    }

    folvex::SealRequest what;
    what.reason = request.reason ? request.reason : "";
    what.timestampUrl = request.level >= FOLVEX_LEVEL_B_T ? request.timestampServerUrl : "";
    what.certify = request.certify == 2;
    if (request.fieldName)
        what.fieldName = request.fieldName;
    for (int i = 0; i < request.evidenceCount; ++i) {
        const FolvexPenEvidence& item = request.evidence[i];
        if (!item.data || item.length <= 0 || !request.evidenceCertificatePath)
            return FOLVEX_SEAL_EVIDENCE;
        folvex::EvidenceAttachment attachment;
        attachment.pageIndex = item.pageIndex;
        attachment.fileName = "penvora-evidence-" + std::to_string(i + 1) + ".p7m";
        const std::string plain(reinterpret_cast<const char*>(item.data), static_cast<size_t>(item.length));
        if (!folvex::encryptToCertificate(plain, request.evidenceCertificatePath, attachment.bytes))
            return FOLVEX_SEAL_EVIDENCE;
        what.evidence.push_back(std::move(attachment));
    }

    const std::string source = folvex::fileBytes(inPath);
    if (source.empty())
        return FOLVEX_SEAL_DOCUMENT;
    // A certification that allows no changes would be broken by this seal.
    if (folvex::certificationForbidsChanges(source))
        return FOLVEX_SEAL_FORBIDDEN;
    std::string sealed;
    folvex::SealError why = folvex::SealError::None;
    if (!folvex::sealDocument(source, key, what, sealed, why)) {
        switch (why) {
            case folvex::SealError::Forbidden:
                return FOLVEX_SEAL_FORBIDDEN;
            case folvex::SealError::Timestamp:
                return FOLVEX_SEAL_TIMESTAMP;
            case folvex::SealError::Document:
            case folvex::SealError::None:
                break;
        }
        // A page index the document does not have.
        return what.evidence.empty() ? FOLVEX_SEAL_DOCUMENT : FOLVEX_SEAL_EVIDENCE;
    }
    // A damaged source can be read differently once an update is appended to it; a copy
    // whose new seal does not check as valid over the whole file is never written.
    std::vector<folvex::SignatureReport> reports;
    if (!folvex::checkSignatures(sealed, reports) ||
        std::none_of(reports.begin(), reports.end(), [&](const folvex::SignatureReport& r) {
            return r.valid && r.coversWholeFile && r.signedLength == static_cast<long long>(sealed.size());
        }))
        return FOLVEX_SEAL_DOCUMENT;
    if (level >= FOLVEX_LEVEL_B_LT) {
        const int result =
            addLongTermData(sealed, level, request.timestampServerUrl, request.acceptTimestampLevel);
        if (result != FOLVEX_SEAL_OK)
            return result;
    }
    if (!folvex::writeFileInOneStep(outPath, sealed))
        return FOLVEX_SEAL_WRITE;
    if (levelReached)
        *levelReached = level;
    return FOLVEX_SEAL_OK;
}

// The request of the older entry points: B-T with a time-stamp server, else B-B.
FolvexSealRequest plainRequest(const char* reason, const char* evidenceCertificatePath,
                               const FolvexPenEvidence* evidence, int evidenceCount,
                               const char* timestampServerUrl)
{
    FolvexSealRequest r{};
    r.reason = reason;
    r.evidenceCertificatePath = evidenceCertificatePath;
    r.evidence = evidence;
    r.evidenceCount = evidenceCount;
    r.timestampServerUrl = timestampServerUrl;
    r.level = timestampServerUrl && *timestampServerUrl ? FOLVEX_LEVEL_B_T : FOLVEX_LEVEL_B_B;
    return r;
}

void copyText(char* to, size_t size, const std::string& from)
{
    size_t n = std::min(size - 1, from.size());
    // Never cut a UTF-8 sequence in half.
    while (n > 0 && n < from.size() && (static_cast<unsigned char>(from[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

}  // namespace

extern "C" {

FOLVEX_API bool SealPdfFile(const char* inPath, const char* outPath, const char* pkcs12Path,
                            const char* password, const char* reason)
{
    try {
        return seal(inPath, outPath, pkcs12Path, password, plainRequest(reason, nullptr, nullptr, 0, nullptr),
                    nullptr) == FOLVEX_SEAL_OK;
    } catch (...) {
        return false;
    }
}

FOLVEX_API bool CheckSealKey(const char* pkcs12Path, const char* password)
{
    try {
        initialiseSealing();
        folvex::SigningKey key;
        std::string trial;
        return key.load(pkcs12Path, password) && key.signDetached("trial", trial);
    } catch (...) {
        return false;
    }
}

FOLVEX_API bool SealPdfFileWithEvidence(const char* inPath, const char* outPath, const char* pkcs12Path,
                                        const char* password, const char* reason,
                                        const char* evidenceCertificatePath,
                                        const FolvexPenEvidence* evidence, int evidenceCount,
                                        const char* timestampServerUrl)
{
    try {
        return seal(
                   inPath, outPath, pkcs12Path, password,
                   plainRequest(reason, evidenceCertificatePath, evidence, evidenceCount, timestampServerUrl),
                   nullptr) == FOLVEX_SEAL_OK;
    } catch (...) {
        return false;
    }
}

FOLVEX_API int SealPdfFileAtLevel(const char* inPath, const char* outPath, const char* pkcs12Path,
                                  const char* password, const FolvexSealRequest* request, int* levelReached)
{
    try {
        if (levelReached)
            *levelReached = -1;
        if (!request)
            return FOLVEX_SEAL_BAD_REQUEST;
        return seal(inPath, outPath, pkcs12Path, password, *request, levelReached);
    } catch (...) {
        return FOLVEX_SEAL_DOCUMENT;
    }
}

FOLVEX_API bool NextSealFieldName(const char* path, char* name, int capacity)
{
    try {
        initialiseSealing();
        if (!path || !name || capacity <= 0 || !folvex::fileExists(path))
            return false;
        const std::string next = folvex::nextSealFieldName(folvex::fileBytes(path));
        if (next.empty() || next.size() + 1 > static_cast<size_t>(capacity))
            return false;
        std::memcpy(name, next.c_str(), next.size() + 1);
        return true;
    } catch (...) {
        return false;
    }
}

FOLVEX_API bool PdfForbidsFurtherSignatures(const char* path)
{
    try {
        if (!path || !folvex::fileExists(path))
            return false;
        const folvex::MappedFile file(path);
        return file.data() && folvex::certificationForbidsChanges(std::string_view(file.data(), file.size()));
    } catch (...) {
        return false;
    }
}

FOLVEX_API int ExtendPdfFile(const char* path, const char* timestampServerUrl)
{
    try {
        initialiseSealing();
        if (!path)
            return FOLVEX_SEAL_BAD_REQUEST;
        if (!folvex::fileExists(path))
            return FOLVEX_SEAL_DOCUMENT;
        const std::string file = folvex::fileBytes(path);
        std::vector<folvex::SignatureReport> before;
        if (file.empty() || !folvex::checkSignatures(file, before))
            return FOLVEX_SEAL_DOCUMENT;
        // A certification that allows no changes counts any later revision as one.
        if (folvex::certificationForbidsChanges(file))
            return FOLVEX_SEAL_FORBIDDEN;
        std::vector<folvex::SignatureValidation> items;
        const int found = validationFor(file, false, items);
        if (found != FOLVEX_SEAL_OK)
            return found;
        std::string extended;
        if (!folvex::appendValidationData(file, items, extended))
            return FOLVEX_SEAL_DOCUMENT;
        if (timestampServerUrl && *timestampServerUrl) {
            std::string stamped;
            folvex::SealError why = folvex::SealError::None;
            if (!folvex::appendDocumentTimestamp(extended, timestampServerUrl, stamped, why))
                return why == folvex::SealError::Timestamp ? FOLVEX_SEAL_TIMESTAMP : FOLVEX_SEAL_DOCUMENT;
            extended = std::move(stamped);
        }
        // Every signature valid before is valid after: the signed bytes are a prefix.
        std::vector<folvex::SignatureReport> after;
        if (!folvex::checkSignatures(extended, after) || after.size() < before.size())
            return FOLVEX_SEAL_DOCUMENT;
        for (size_t i = 0; i < before.size(); ++i) {
            if (before[i].valid && !after[i].valid)
                return FOLVEX_SEAL_DOCUMENT;
        }
        return folvex::writeFileInOneStep(path, extended) ? FOLVEX_SEAL_OK : FOLVEX_SEAL_WRITE;
    } catch (...) {
        return FOLVEX_SEAL_DOCUMENT;
    }
}

FOLVEX_API int VerifyPdfSignaturesWithTrust(const char* path, const char* const* trustFiles, int trustFileCount,
                                            const char* trustFolder, FolvexSignatureInfo* infos, int capacity)
{
    try {
        initialiseSealing();
        if (!path || !folvex::fileExists(path) || capacity < 0 || (capacity > 0 && !infos) || trustFileCount < 0 ||
            (trustFileCount > 0 && !trustFiles))
            return -1;
        folvex::TrustAnchors anchors;
        for (int i = 0; i < trustFileCount; ++i) {
            if (trustFiles[i])
                anchors.files.emplace_back(trustFiles[i]);
        }
        if (trustFolder)
            anchors.folder = trustFolder;
        std::vector<folvex::SignatureReport> reports;
        // Mapped, not copied: the file costs address space, not memory of its own.
        const folvex::MappedFile file(path);
        if (!file.data() || !folvex::checkSignatures(std::string_view(file.data(), file.size()), anchors, reports))
            return -1;
        for (size_t i = 0; i < reports.size() && i < static_cast<size_t>(capacity); ++i) {
            const folvex::SignatureReport& r = reports[i];
            FolvexSignatureInfo& info = infos[i];
            std::memset(&info, 0, sizeof info);
            info.valid = r.valid;
            info.coversWholeFile = r.coversWholeFile;
            info.revision = r.revision;
            info.revisionCount = r.revisionCount;
            info.signedLength = r.signedLength;
            info.evidenceCount = r.evidenceCount;
            copyText(info.subFilter, sizeof info.subFilter, r.subFilter);
            copyText(info.signer, sizeof info.signer, r.signer);
            copyText(info.time, sizeof info.time, r.time);
            copyText(info.timestamp, sizeof info.timestamp, r.timestamp);
            info.status = r.status;
            info.intact = r.intact;
            info.documentTimestamp = r.documentTimestamp;
            info.docMdp = r.docMdp;
            info.laterRevisions = r.laterRevisions;
            info.trusted = r.trusted;
            info.timeProven = r.timeProven;
            info.timestampTrusted = r.timestampTrusted;
            info.changeCount = static_cast<int>(r.changes.size());
            copyText(info.trustNote, sizeof info.trustNote, r.trustNote);
            copyText(info.timestampAuthority, sizeof info.timestampAuthority, r.timestampAuthority);
            copyText(info.timestampNote, sizeof info.timestampNote, r.timestampNote);
            std::string changes;
            for (const std::string& c : r.changes)
                changes += (changes.empty() ? "" : "\n") + c;
            copyText(info.changes, sizeof info.changes, changes);
            copyText(info.finding, sizeof info.finding, r.finding);
        }
        return static_cast<int>(reports.size());
    } catch (...) {
        return -1;
    }
}

FOLVEX_API int VerifyPdfSignatures(const char* path, FolvexSignatureInfo* infos, int capacity)
{
    return VerifyPdfSignaturesWithTrust(path, nullptr, 0, nullptr, infos, capacity);
}

}  // extern "C"
