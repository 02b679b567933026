// The library's sealing and signature-checking entry points (see folvex.h); like every entry
// point they catch everything, so no exception leaves the library.
#include "folvex.h"

#include "Evidence.h"
#include "InkStrokes.h"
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
    // Callers on other threads wait here until the first one is through, so no caller goes on to
    // open a PKCS#12 file before the providers are loaded. Should the lambda throw, the flag stays
    // unset and the next call tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        // The handles sit in statics and are not unloaded, which keeps both providers in place for
        // later calls.
        static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        static OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
        (void)legacy;
        (void)standard;
        PoDoFo::PdfError::EnableLogging(false);
        PoDoFo::PdfError::EnableDebug(false);
    });
}

// Upper-case hexadecimal SHA-1, two characters for each of the 20 digest bytes, so 40 in all. PDF
// writes the keys of its per-signature validation entries in this same form.
std::string sha1Hex(const std::string& bytes)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : digest) {
        // High half first: the byte 0x3F adds '3', then 'F'. The unsigned type matters, since a
        // negative char would index in front of the table.
        text += hex[c >> 4];
        text += hex[c & 15];
    }
    return text;
}

// Validation data for the last `last` signatures of file (all of them when last is 0).
int validationFor(std::string_view file, size_t last, std::vector<folvex::SignatureValidation>& items)
{
    // Order counts here: the tail of this list is taken to be the newest signatures.
    std::vector<folvex::SignatureContents> signatures = folvex::signatureContents(file);
    // A file with no signature is refused even when all are asked for. A `last` above the number
    // found has to stop here too, or the iterator subtraction below would run past the beginning.
    if (signatures.empty() || signatures.size() < last)
        return FOLVEX_SEAL_DOCUMENT;
    // With five signatures and last = 2, the first three are erased and the final two stay.
    if (last > 0)
        signatures.erase(signatures.begin(), signatures.end() - static_cast<std::ptrdiff_t>(last));
    for (const folvex::SignatureContents& signature : signatures) {
        folvex::SignatureValidation item;
        item.contentsSha1Hex = sha1Hex(signature.bytes);
        bool signerRevoked = false;
        // The first signature whose data is not complete ends the loop. By then `items` may
        // already hold entries for the ones before it, so a caller may use the list only after
        // FOLVEX_SEAL_OK.
        const folvex::ValidationResult result =
            folvex::collectValidation(signature.bytes, item, &signerRevoked);
        // The revoked code is kept for the signer of an ordinary signature. A revocation found
        // elsewhere, or on a document time stamp, counts as missing revocation data.
        // addLongTermData depends on the difference: it may step down to a lower level for the
        // second code but not for the first.
        if (result == folvex::ValidationResult::Revoked)
            return signerRevoked && !signature.documentTimestamp ? FOLVEX_SEAL_REVOKED
                                                                 : FOLVEX_SEAL_REVOCATION;
        if (result != folvex::ValidationResult::Complete)
            return FOLVEX_SEAL_REVOCATION;
        items.push_back(std::move(item));
    }
    return FOLVEX_SEAL_OK;
}

// B-LT: a validation-data revision for the seals just made (the last `made` signatures);
// B-LTA: then a document time stamp. level comes down to B-T when the caller accepts that and
// the data cannot be had.
int addLongTermData(folvex::AppendableFile& sealed, size_t made, int& level, const char* timestampUrl,
                    int acceptTimestampLevel)
{
    // Expects `sealed` to hold the new seals already and `level` to be B-LT or higher. On success
    // `level` tells what was really reached; on failure the caller must drop the whole result,
    // since revisions may have been appended by then.
    std::vector<folvex::SignatureValidation> items;
    const int found = validationFor(sealed.view(), made, items);
    // Checked before acceptTimestampLevel, so a revoked signer ends the sealing whatever the
    // caller accepts.
    if (found == FOLVEX_SEAL_REVOKED)
        return found;
    if (found != FOLVEX_SEAL_OK) {
        if (!acceptTimestampLevel)
            return found;
        // Nothing has been appended at this point, so the seals stand as they were made and only
        // the reported level changes.
        level = FOLVEX_LEVEL_B_T;
        return FOLVEX_SEAL_OK;
    }
    std::string data;
    // The revision is built in `data` first, and `sealed` grows only with the append. From here on
    // a failure to add the validation data is final, even for a caller who accepts B-T.
    if (!folvex::appendValidationData(sealed.view(), items, data) || !sealed.append(data))
        return FOLVEX_SEAL_DOCUMENT;
    if (level >= FOLVEX_LEVEL_B_LTA) {
        std::string stamp;
        folvex::SealError why = folvex::SealError::None;
        // The view is taken afresh after the append, so the time stamp also covers the validation
        // data just added. Stamping first would leave that data outside it.
        if (!folvex::appendDocumentTimestamp(sealed.view(), timestampUrl ? timestampUrl : "", stamp, why)) {
            if (!acceptTimestampLevel)
                return why == folvex::SealError::Timestamp ? FOLVEX_SEAL_TIMESTAMP : FOLVEX_SEAL_DOCUMENT;
            // The validation data is already in the file, so the level drops by one step only, to
            // B-LT and not to B-T.
            level = FOLVEX_LEVEL_B_LT;
        } else if (!sealed.append(stamp)) {
            return FOLVEX_SEAL_DOCUMENT;
        }
    }
    return FOLVEX_SEAL_OK;
}

// Pen evidence encrypted for embedding, numbered on from `number`; false when unusable.
bool encryptEvidence(const FolvexPenEvidence* evidence, int count, const char* certificatePath, int& number,
                     std::vector<folvex::EvidenceAttachment>& out)
{
    // A count of zero succeeds without a certificate path; one is needed as soon as there is an
    // item. `number` is advanced for the caller, so file names stay distinct across calls: two
    // items here and one in the next call give 1, 2 and 3. After a false return `out` may hold the
    // earlier items.
    for (int i = 0; i < count; ++i) {
        const FolvexPenEvidence& item = evidence[i];
        if (!item.data || item.length <= 0 || !certificatePath)
            return false;
        folvex::EvidenceAttachment attachment;
        attachment.pageIndex = item.pageIndex;
        attachment.fileName = "penvora-evidence-" + std::to_string(number++) + ".p7m";
        // Built from pointer and length, so zero bytes inside the evidence are kept. The check
        // above has ruled out a negative length, which the cast would turn into a huge size.
        const std::string plain(reinterpret_cast<const char*>(item.data), static_cast<size_t>(item.length));
        if (!folvex::encryptToCertificate(plain, certificatePath, attachment.bytes))
            return false;
        out.push_back(std::move(attachment));
    }
    return true;
}

// Seals with one signature per entry of signatures (visible ones, in order), or with one
// invisible seal when there are none.
int seal(const char* inPath, const char* outPath, const char* pkcs12Path, const char* password,
         const FolvexSealRequest& request, int* levelReached,
         const FolvexVisibleSignature* signatures = nullptr, int signatureCount = 0)
{
    // The order of work is: check the arguments, load the key, look up its status, prepare the
    // requests, append one revision per seal, add long-term data, write. The revisions live in
    // memory until the last step, so a return before it leaves outPath untouched.
    initialiseSealing();
    // Set before the first check, so that a failed call leaves -1 behind.
    if (levelReached)
        *levelReached = -1;
    const bool stamped = request.timestampServerUrl && *request.timestampServerUrl;
    // B-T and the levels above it need a time-stamp server, so a missing or empty URL is a bad
    // request there. The array pointers may be null only when their counts are zero.
    if (!inPath || !outPath || !pkcs12Path || request.evidenceCount < 0 ||
        (request.evidenceCount > 0 && !request.evidence) || request.level < FOLVEX_LEVEL_B_B ||
        request.level > FOLVEX_LEVEL_B_LTA || (request.level >= FOLVEX_LEVEL_B_T && !stamped) ||
        signatureCount < 0 || (signatureCount > 0 && !signatures))
        return FOLVEX_SEAL_BAD_REQUEST;
    // All visible signatures are checked before the key is opened. The evidence items themselves
    // are looked at later, in encryptEvidence, and give FOLVEX_SEAL_EVIDENCE instead.
    for (int i = 0; i < signatureCount; ++i) {
        const FolvexVisibleSignature& s = signatures[i];
        if (s.pageIndex < 0 || s.size[0] <= 0 || s.size[1] <= 0 || !s.ink || !folvex::validInk(*s.ink) ||
            s.evidenceCount < 0 || (s.evidenceCount > 0 && !s.evidence))
            return FOLVEX_SEAL_BAD_REQUEST;
    }
    if (!folvex::fileExists(inPath))
        return FOLVEX_SEAL_DOCUMENT;
    folvex::SigningKey key;
    if (!key.load(pkcs12Path, password))
        return FOLVEX_SEAL_KEY;

    // Long-term levels: the station certificate's status first, so that a revoked one never
    // seals. Without revocation data the seal is made at B-T only where the caller accepts it.
    int level = request.level;
    // What is collected in `station` is not used further; only the status counts. addLongTermData
    // collects the data again after sealing, because its entries are tied to the hash of the
    // finished signature contents.
    if (level >= FOLVEX_LEVEL_B_LT) {
        folvex::SignatureValidation station;
        const folvex::ValidationResult status = key.ownValidation(station);
        if (status == folvex::ValidationResult::Revoked)
            return FOLVEX_SEAL_REVOKED;
        if (status != folvex::ValidationResult::Complete) {
            if (!request.acceptTimestampLevel)
                return FOLVEX_SEAL_REVOCATION;
            // Lowering `level` also skips addLongTermData further down. The seals still get their
            // time stamps, since those go by request.level.
            level = FOLVEX_LEVEL_B_T;
        }
    }

    // One seal request per signature; an invisible seal when no signature shows.
    const size_t count = signatureCount > 0 ? static_cast<size_t>(signatureCount) : 1;
    std::vector<folvex::SealRequest> steps(count);
    // One counter runs through all the seals, so no two evidence attachments made in this call
    // share a file name.
    int evidenceNumber = 1;
    for (size_t i = 0; i < count; ++i) {
        folvex::SealRequest& what = steps[i];
        what.reason = request.reason ? request.reason : "";
        // A URL given along with level B-B is ignored, so no time stamp is asked for.
        what.timestampUrl = request.level >= FOLVEX_LEVEL_B_T ? request.timestampServerUrl : "";
        // Only the first seal can certify: PDF allows a certification signature only as the first
        // signature of a document.
        what.certify = i == 0 && request.certify == 2;
        // Evidence belonging to the request as a whole goes into the first seal, in front of the
        // evidence of that seal's own visible signature.
        if (i == 0 && !encryptEvidence(request.evidence, request.evidenceCount,
                                       request.evidenceCertificatePath, evidenceNumber, what.evidence))
            return FOLVEX_SEAL_EVIDENCE;
        if (signatureCount == 0) {
            if (request.fieldName)
                what.fieldName = request.fieldName;
            // An invisible seal has no appearance to fill in. Without a name from the request its
            // field name stays empty when it reaches sealDocument.
            continue;
        }
        const FolvexVisibleSignature& s = signatures[i];
        if (!encryptEvidence(s.evidence, s.evidenceCount, request.evidenceCertificatePath, evidenceNumber,
                             what.evidence))
            return FOLVEX_SEAL_EVIDENCE;
        what.appearance.pageIndex = s.pageIndex;
        // Position and size use the same factor: a signature 200 units wide and 80 high becomes
        // 150 by 60 points.
        what.appearance.x = s.pos[0] * 0.75;  // page units to points
        what.appearance.y = s.pos[1] * 0.75;
        what.appearance.width = s.size[0] * 0.75;
        what.appearance.height = s.size[1] * 0.75;
        what.appearance.ink = s.ink;
        if (s.existingField)
            what.appearance.existingField = s.existingField;
        if (s.fieldName)
            what.fieldName = s.fieldName;
    }

    // The input mapped, not copied; each revision is appended after it in memory.
    folvex::AppendableFile sealed(inPath);
    if (!sealed.data())
        return FOLVEX_SEAL_DOCUMENT;
    // A certification that allows no changes would be broken by this seal.
    if (folvex::certificationForbidsChanges(sealed.view()))
        return FOLVEX_SEAL_FORBIDDEN;
    // New visible fields without a name of their own get "Signature N (page P)".
    if (signatureCount > 0) {
        // Names are fetched for all the signatures in one call, before the first seal changes the
        // file, and names[i] belongs to signatures[i]. The size check below guards that pairing.
        std::vector<int> pages;
        for (size_t i = 0; i < count; ++i)
            pages.push_back(signatures[i].pageIndex);
        const std::vector<std::string> names = folvex::visibleFieldNames(sealed.view(), pages);
        if (names.size() != count)
            return FOLVEX_SEAL_DOCUMENT;
        for (size_t i = 0; i < count; ++i) {
            // A name of the caller's own or an existing field wins. If only the second of three
            // signatures has one, names[0] and names[2] are used and names[1] is dropped.
            if (steps[i].fieldName.empty() && steps[i].appearance.existingField.empty())
                steps[i].fieldName = names[i];
        }
    }

    // Each round works on the file as the previous round left it, so a later seal also covers the
    // earlier ones. The view has to be taken anew each time because append makes the file longer.
    for (folvex::SealRequest& what : steps) {
        std::string revision;
        folvex::SealError why = folvex::SealError::None;
        if (!folvex::sealDocument(sealed.view(), key, what, revision, why)) {
            // Only a forbidden change and a time-stamp failure have codes of their own; the other
            // two values go on to the return below the switch.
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
        if (!sealed.append(revision))
            return FOLVEX_SEAL_DOCUMENT;
        // A damaged source can be read differently once an update is appended to it; a copy
        // whose new seal does not check as valid over the whole file is never written.
        std::vector<folvex::SignatureReport> reports;
        // The check belongs inside the loop: once the next revision is appended, this seal no
        // longer covers the whole file. Comparing signedLength with the current size singles out
        // the seal just added, as a signature from an earlier revision ends before that point.
        if (!folvex::checkSignatures(sealed.view(), reports) ||
            std::none_of(reports.begin(), reports.end(), [&](const folvex::SignatureReport& r) {
                return r.valid && r.coversWholeFile &&
                       r.signedLength == static_cast<long long>(sealed.size());
            }))
            return FOLVEX_SEAL_DOCUMENT;
    }
    // Tests the lowered `level`, not request.level, so a seal that has already come down to B-T
    // skips this step.
    if (level >= FOLVEX_LEVEL_B_LT) {
        // `count` limits the lookup to the seals made in this call; signatures the input already
        // had are left out.
        const int result =
            addLongTermData(sealed, count, level, request.timestampServerUrl, request.acceptTimestampLevel);
        if (result != FOLVEX_SEAL_OK)
            return result;
    }
    // The copy is written from the mapping and then renamed over the target; sealing in
    // place, the old file stays readable through the mapping until it is closed.
    if (!folvex::writeFileSafely(outPath, sealed.chunks()))
        return FOLVEX_SEAL_WRITE;
    // Set only after the file is written. The value can be lower than request.level when the
    // caller accepts that.
    if (levelReached)
        *levelReached = level;
    return FOLVEX_SEAL_OK;
}

// The request of the older entry points: B-T with a time-stamp server, else B-B.
FolvexSealRequest plainRequest(const char* reason, const char* evidenceCertificatePath,
                               const FolvexPenEvidence* evidence, int evidenceCount,
                               const char* timestampServerUrl)
{
    // The braces clear whatever is not set below, so no field name is given, no certification is
    // asked for and no lower level is accepted.
    FolvexSealRequest r{};
    r.reason = reason;
    r.evidenceCertificatePath = evidenceCertificatePath;
    r.evidence = evidence;
    r.evidenceCount = evidenceCount;
    r.timestampServerUrl = timestampServerUrl;
    // Taking the level from the URL keeps the request consistent with the check in seal, which
    // turns down B-T without a server.
    r.level = timestampServerUrl && *timestampServerUrl ? FOLVEX_LEVEL_B_T : FOLVEX_LEVEL_B_B;
    return r;
}

// `size` is the full size of the target and must be at least 1, because size - 1 would wrap round
// at zero. Longer text is cut to fit.
void copyText(char* to, size_t size, const std::string& from)
{
    // With size 4 and "abé", which is four bytes, n starts at 3. The byte there is the second half
    // of "é", so n steps back to 2 and the result is "ab".
    size_t n = std::min(size - 1, from.size());
    // Never cut a UTF-8 sequence in half.
    while (n > 0 && n < from.size() && (static_cast<unsigned char>(from[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(to, from.data(), n);
    // There is room for the terminator because n is at most size - 1.
    to[n] = '\0';
}

}  // namespace

extern "C" {

FOLVEX_API bool SealPdfFile(const char* inPath, const char* outPath, const char* pkcs12Path,
                            const char* password, const char* reason)
{
    try {
        // No evidence and no time-stamp server, so the seal is made at B-B. Every failure code
        // becomes false.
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
        // Signing a short trial text shows that the private key can really be used, beyond the
        // file opening with this password. The signature itself is thrown away.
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
        // With a server URL the seal is made at B-T, and a failing time stamp then fails the call;
        // it does not fall back to B-B.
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
        // Set here as well as in seal, because a null request returns before seal is reached.
        if (levelReached)
            *levelReached = -1;
        if (!request)
            return FOLVEX_SEAL_BAD_REQUEST;
        return seal(inPath, outPath, pkcs12Path, password, *request, levelReached);
    } catch (...) {
        // An exception of any kind is reported as a document error; levelReached is then still -1,
        // unless the throw came after it was set.
        return FOLVEX_SEAL_DOCUMENT;
    }
}

FOLVEX_API int SealPdfFileWithSignatures(const char* inPath, const char* outPath, const char* pkcs12Path,
                                         const char* password, const FolvexSealRequest* request,
                                         const FolvexVisibleSignature* signatures, int signatureCount,
                                         int* levelReached)
{
    try {
        if (levelReached)
            *levelReached = -1;
        if (!request)
            return FOLVEX_SEAL_BAD_REQUEST;
        // A signatureCount of zero makes one invisible seal, just as SealPdfFileAtLevel does.
        return seal(inPath, outPath, pkcs12Path, password, *request, levelReached, signatures,
                    signatureCount);
    } catch (...) {
        return FOLVEX_SEAL_DOCUMENT;
    }
}

FOLVEX_API bool VisibleSignatureFieldNames(const char* path, const int* pageIndices, int count, char* names,
                                           int nameCapacity)
{
    try {
        initialiseSealing();
        // `names` must have room for count times nameCapacity bytes. With a count of zero both
        // pointers may be null, and the call succeeds if the file can be read.
        if (!path || count < 0 || (count > 0 && (!pageIndices || !names || nameCapacity <= 0)) ||
            !folvex::fileExists(path))
            return false;
        const std::vector<int> pages(pageIndices, pageIndices + count);
        if (std::any_of(pages.begin(), pages.end(), [](int p) { return p < 0; }))
            return false;
        const folvex::MappedFile source(path);
        if (!source.data())
            return false;
        const std::vector<std::string> found =
            folvex::visibleFieldNames(std::string_view(source.data(), source.size()), pages);
        if (found.size() != pages.size())
            return false;
        for (size_t i = 0; i < found.size(); ++i) {
            // The extra byte is for the terminator. A name that does not fit fails the call
            // instead of being cut, since a shortened name would be a different field. Names
            // before it have already been copied, so the buffer counts only after a true return.
            if (found[i].size() + 1 > static_cast<size_t>(nameCapacity))
                return false;
            // Fixed slots, one per page index: with a capacity of 64 the third name starts at byte
            // 128.
            std::memcpy(names + i * static_cast<size_t>(nameCapacity), found[i].c_str(), found[i].size() + 1);
        }
        return true;
    } catch (...) {
        return false;
    }
}

FOLVEX_API bool NextSealFieldName(const char* path, char* name, int capacity)
{
    try {
        initialiseSealing();
        if (!path || !name || capacity <= 0 || !folvex::fileExists(path))
            return false;
        const folvex::MappedFile source(path);
        if (!source.data())
            return false;
        const std::string next = folvex::nextSealFieldName(std::string_view(source.data(), source.size()));
        // An empty result counts as failure, and a name too long for the buffer is refused, not
        // shortened. `name` is left unwritten in both cases.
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
        // False also stands for a null path, a missing file or an exception, so it does not show
        // that the file can be read.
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
        // Mapped, not copied; the new revisions are appended after it in memory.
        folvex::AppendableFile file(path);
        // The state before anything is added, kept for the comparison at the end. A file that
        // cannot be checked now is not extended.
        std::vector<folvex::SignatureReport> before;
        if (!file.data() || !folvex::checkSignatures(file.view(), before))
            return FOLVEX_SEAL_DOCUMENT;
        // A certification that allows no changes counts any later revision as one.
        if (folvex::certificationForbidsChanges(file.view()))
            return FOLVEX_SEAL_FORBIDDEN;
        std::vector<folvex::SignatureValidation> items;
        // Zero asks for all the signatures. Unlike addLongTermData there is no lower level to
        // settle for: one signature without complete data ends the call with the file unchanged.
        const int found = validationFor(file.view(), 0, items);
        if (found != FOLVEX_SEAL_OK)
            return found;
        std::string data;
        if (!folvex::appendValidationData(file.view(), items, data) || !file.append(data))
            return FOLVEX_SEAL_DOCUMENT;
        // Without a server only the validation data is added. The time stamp comes second so that
        // it covers that data too.
        if (timestampServerUrl && *timestampServerUrl) {
            std::string stamp;
            folvex::SealError why = folvex::SealError::None;
            if (!folvex::appendDocumentTimestamp(file.view(), timestampServerUrl, stamp, why))
                return why == folvex::SealError::Timestamp ? FOLVEX_SEAL_TIMESTAMP : FOLVEX_SEAL_DOCUMENT;
            if (!file.append(stamp))
                return FOLVEX_SEAL_DOCUMENT;
        }
        // Every signature valid before is valid after: the signed bytes are a prefix.
        std::vector<folvex::SignatureReport> after;
        // The size test keeps after[i] in range below. The comparison goes by position, so it
        // relies on the old signatures coming first and in the same order, with a new document
        // time stamp behind them.
        if (!folvex::checkSignatures(file.view(), after) || after.size() < before.size())
            return FOLVEX_SEAL_DOCUMENT;
        for (size_t i = 0; i < before.size(); ++i) {
            // A signature that was invalid beforehand does not block the extension; only one that
            // turns from valid to invalid does.
            if (before[i].valid && !after[i].valid)
                return FOLVEX_SEAL_DOCUMENT;
        }
        // Renewed in place: the mapped old file stays readable until the new one replaced it.
        return folvex::writeFileSafely(path, file.chunks()) ? FOLVEX_SEAL_OK : FOLVEX_SEAL_WRITE;
    } catch (...) {
        return FOLVEX_SEAL_DOCUMENT;
    }
}

FOLVEX_API int VerifyPdfSignaturesWithTrust(const char* path, const char* const* trustFiles, int trustFileCount,
                                            const char* trustFolder, FolvexSignatureInfo* infos, int capacity)
{
    try {
        initialiseSealing();
        // Failures return -1, which keeps them apart from a count of signatures. `infos` may be
        // null when capacity is zero.
        if (!path || !folvex::fileExists(path) || capacity < 0 || (capacity > 0 && !infos) || trustFileCount < 0 ||
            (trustFileCount > 0 && !trustFiles))
            return -1;
        folvex::TrustAnchors anchors;
        for (int i = 0; i < trustFileCount; ++i) {
            // Null entries are skipped, not treated as an error.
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
        // Fills no more than `capacity` entries, while the return value is the full number found.
        // With five signatures and room for three, three are filled and 5 is returned, so a first
        // call with capacity zero tells how many entries to provide.
        for (size_t i = 0; i < reports.size() && i < static_cast<size_t>(capacity); ++i) {
            const folvex::SignatureReport& r = reports[i];
            FolvexSignatureInfo& info = infos[i];
            // Has to come before the assignments. It also clears the bytes behind each text, so
            // nothing the caller had in the buffer remains there.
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
            // Counts all the changes, even where the joined text below is cut to the size of its
            // field.
            info.changeCount = static_cast<int>(r.changes.size());
            copyText(info.trustNote, sizeof info.trustNote, r.trustNote);
            copyText(info.timestampAuthority, sizeof info.timestampAuthority, r.timestampAuthority);
            copyText(info.timestampNote, sizeof info.timestampNote, r.timestampNote);
            std::string changes;
            // The separator goes in front of every entry but the first, so "a" and "b" give "a", a
            // newline and "b", with none at the end.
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
    // Needs no try block of its own, as the function it calls catches everything. It passes no
    // trust files and no folder.
    return VerifyPdfSignaturesWithTrust(path, nullptr, 0, nullptr, infos, capacity);
}

}  // extern "C"
