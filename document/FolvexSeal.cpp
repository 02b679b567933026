// The library's sealing and signature-checking entry points (see folvex.h); like every entry
// point they catch everything, so no exception leaves the library.
#include "folvex.h"

#include "Evidence.h"
#include "Seal.h"
#include "SignatureCheck.h"
#include "SourceFile.h"

#include <podofo.h>

#include <openssl/provider.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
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

bool seal(const char* inPath, const char* outPath, const char* pkcs12Path, const char* password,
          const char* reason, const char* evidenceCertificatePath, const FolvexPenEvidence* evidence,
          int evidenceCount, const char* timestampServerUrl)
{
    initialiseSealing();
    if (!inPath || !outPath || !pkcs12Path || evidenceCount < 0 || (evidenceCount > 0 && !evidence))
        return false;
    if (!folvex::fileExists(inPath))
        return false;
    folvex::SigningKey key;
    if (!key.load(pkcs12Path, password))
        return false;

    std::vector<folvex::EvidenceAttachment> attachments;
    for (int i = 0; i < evidenceCount; ++i) {
        const FolvexPenEvidence& item = evidence[i];
        if (!item.data || item.length <= 0 || !evidenceCertificatePath)
            return false;
        folvex::EvidenceAttachment attachment;
        attachment.pageIndex = item.pageIndex;
        attachment.fileName = "penvora-evidence-" + std::to_string(i + 1) + ".p7m";
        const std::string plain(reinterpret_cast<const char*>(item.data), static_cast<size_t>(item.length));
        if (!folvex::encryptToCertificate(plain, evidenceCertificatePath, attachment.bytes))
            return false;
        attachments.push_back(std::move(attachment));
    }

    const std::string source = folvex::fileBytes(inPath);
    if (source.empty())
        return false;
    // A certification that allows no changes would be broken by this seal.
    if (folvex::certificationForbidsChanges(source))
        return false;
    std::string sealed;
    if (!folvex::sealDocument(source, key, reason ? reason : "", attachments,
                              timestampServerUrl ? timestampServerUrl : "", sealed))
        return false;
    // A damaged source can be read differently once an update is appended to it; a copy
    // whose new seal does not check as valid over the whole file is never written.
    std::vector<folvex::SignatureReport> reports;
    if (!folvex::checkSignatures(sealed, reports) ||
        std::none_of(reports.begin(), reports.end(), [&](const folvex::SignatureReport& r) {
            return r.valid && r.coversWholeFile && r.signedLength == static_cast<long long>(sealed.size());
        }))
        return false;
    return folvex::writeFileInOneStep(outPath, sealed);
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
        return seal(inPath, outPath, pkcs12Path, password, reason, nullptr, nullptr, 0, nullptr);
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
        return seal(inPath, outPath, pkcs12Path, password, reason, evidenceCertificatePath, evidence,
                    evidenceCount, timestampServerUrl);
    } catch (...) {
        return false;
    }
}

FOLVEX_API bool PdfForbidsFurtherSignatures(const char* path)
{
    try {
        return path && folvex::fileExists(path) && folvex::certificationForbidsChanges(folvex::fileBytes(path));
    } catch (...) {
        return false;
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
        if (!folvex::checkSignatures(folvex::fileBytes(path), anchors, reports))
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
