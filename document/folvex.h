/* Folvex: open, render, stamp and save PDF documents through plain functions.
 *
 * Ownership: every document hangs off an opaque PdfHandle that one of the open functions
 * creates and only ClosePdf destroys. Buffers (PDF bytes, pixel buffers, image bytes) belong
 * to the caller; the bytes given to OpenPdfFromBuffer are read in place and must stay
 * unchanged and alive until ClosePdf.
 * Threads: no locks, no threads; different handles are independent, one handle is used by
 * one thread at a time.
 * Errors: no function throws or shows a message. Opens return null, bool results are false on
 * failure. Page indices are 0-based; resolutions are dots per inch; stamping positions and
 * sizes are page units (1/96 inch) from the page's top-left corner as it is displayed.
 *
 * Opening reads the document for rendering only; the editable side is read at the first
 * stamp or save, and then only what the stamps touch (each stamped page with its ancestors,
 * content and resources), not the whole document. Bytes that cannot be read that way (a broken
 * cross-reference table, wrong offsets, an unusual page tree) are loaded whole, and repaired
 * first where needed; a document that needs a user password is refused at opening. What the
 * editing side parses is first read by a robust parser (decrypted and decoded, objects in object
 * streams included; for sealing and checking signatures, every object of the file): nesting of
 * arrays or dictionaries deeper than 256 levels there is refused (stamps, saves, seals and
 * signature checks return false or -1 and write nothing), or dropped by repairing the document
 * for stamping; so is page content nested that deep. A file opened by path is mapped, not
 * copied; files over 2 GiB - 1 bytes are refused for stamping, saving, sealing and checking.
 *
 * Stamps always show: page content that ends inside a string, array, dictionary or inline
 * image (or holds inline images) is drawn as a form of its own before the stamp, so that it
 * cannot swallow it; a page object the page tree lists at several places gets a copy of its
 * own for the stamped place.
 *
 * Saving: the copy begins with the opened bytes, unchanged, followed by one incremental update
 * that holds only the stamps (new images and content, the changed pages) and a cross-reference
 * section of the same kind as the document's last one. Signatures the document carries stay
 * valid, and an encrypted document's update is encrypted with its own key under its own
 * encryption dictionary. Only a document that had to be repaired is written as a complete new
 * file. A copy is written to a temporary file beside the target, flushed to the disk and only
 * then put in the target's place, so a failed save (a full disk, a killed process) never
 * leaves a cut file and is never reported as saved.
 *
 * This header is plain C so that any language with a C interface can use the library.
 */
#ifndef FOLVEX_H
#define FOLVEX_H

#if defined(_WIN32)
#  if defined(FOLVEX_BUILDING)
#    define FOLVEX_API __declspec(dllexport)
#  else
#    define FOLVEX_API __declspec(dllimport)
#  endif
#else
#  define FOLVEX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#else
#  include <stdbool.h>
#endif

/* One open document. */
typedef struct PdfHandle PdfHandle;

/* Pixel size of a rendered page; bytesPerRow is 4 * width. */
typedef struct PageInfo {
    int width;
    int height;
    int bytesPerRow;
} PageInfo;

/* Opens a document from a file (writes "Folvex debug" to standard output first). */
FOLVEX_API PdfHandle* OpenPdfFromFile(const char* path);
/* Opens a document held in memory; data must outlive the handle. */
FOLVEX_API PdfHandle* OpenPdfFromBuffer(const unsigned char* data, int length);
/* Number of pages, 0 for a null handle. */
FOLVEX_API int GetPageCounts(PdfHandle* handle);
/* Pixel size of the image RenderPage produces for this page at dpi; false for a dpi that is
 * not a positive number or a page whose image would not fit an int-sized buffer. */
FOLVEX_API bool GetPageInfo(PdfHandle* handle, int pageIndex, double dpi, PageInfo* info);
/* Renders a whole page at dpi as ARGB32 (0xAARRGGBB in machine byte order) on white. */
FOLVEX_API bool RenderPage(PdfHandle* handle, int pageIndex, double dpi, unsigned char* buffer,
                          int bufferLength);
/* Draws an image file (tif/tiff, jpg, png by extension) onto a page.
 * pos: {x, y} top-left corner; size: {width, height} or null; images are only scaled down.
 * The stamp lands where the page is shown (rotation and crop box included), upright. On
 * failure the page is left as it was. */
FOLVEX_API bool InsertImageFromFile(PdfHandle* handle, int pageIndex, const char* imagePath,
                                   const int* pos, const int* size);
/* Draws image bytes (TIFF, JPEG or PNG, told by their signature) onto a page. */
FOLVEX_API bool InsertImageFromData(PdfHandle* handle, int pageIndex, const unsigned char* data,
                                   int length, const int* pos, const int* size);
/* Draws pixels onto a page, with the same placement, scaling and rotation rules as
 * InsertImageFromData. argb: height rows of bytesPerRow bytes (bytesPerRow >= 4 * width), each
 * pixel one 32-bit 0xAARRGGBB value in machine byte order, alpha not premultiplied (Qt's
 * QImage::Format_ARGB32). Written as an RGB image with a soft mask from the alpha; an image
 * whose pixels are all opaque gets no mask. */
FOLVEX_API bool InsertImageFromPixels(PdfHandle* handle, int pageIndex, const unsigned char* argb, int width,
                                      int height, int bytesPerRow, const int* pos, const int* size);
/* Handwriting drawn as vector paths rather than as a picture: sharp at any zoom and print
 * resolution, and smaller than the picture it replaces. */
typedef struct FolvexInkPoint {
    double x;     /* from the stamp's left edge, in the stamp's own units */
    double y;     /* from its top edge, downwards */
    double width; /* the ink's width at this point, same units; 0 or more */
} FolvexInkPoint;

/* One stroke: the points from pen down to pen up, in order. */
typedef struct FolvexInkStroke {
    const FolvexInkPoint* points;
    int pointCount;
} FolvexInkStroke;

typedef struct FolvexInk {
    const FolvexInkStroke* strokes;
    int strokeCount;
    int width;  /* the stamp's own size in units, as an image's size in pixels */
    int height;
    unsigned char red, green, blue; /* the ink's colour */
    double opacity;                 /* 0..1, for the ink as a whole */
} FolvexInk;

/* Draws ink onto a page as vector paths, with the same placement, scaling and rotation rules
 * as InsertImageFromPixels (the ink's width x height counting as the image's pixels; size
 * scales down only). Each stroke becomes a filled outline with round caps and joins whose
 * width changes linearly from point to point; a stroke of one point is a dot. Ink outside
 * the stamp's box is cut off. Crossing strokes do not darken: the opacity applies to the ink
 * as a whole. All of it is one drawing on the page. False, with the page as it was, for a
 * null handle, ink or pos, a page out of range, a size that is not positive, a negative
 * count, a stroke without points to read, a number that is not finite, a negative width or an
 * opacity outside 0..1. */
FOLVEX_API bool InsertInkStrokes(PdfHandle* handle, int pageIndex, const FolvexInk* ink, const int* pos,
                                 const int* size);
/* Writes the document with its stamps to path: the opened bytes and an incremental update
 * (a complete new file only for a repaired document); an encrypted document keeps its
 * encryption and permissions. The target is replaced in one step once the copy is completely
 * on the disk; a symbolic link is followed and the file it points to replaced; a target the
 * user may not write is refused. False, with any old file at path kept and no temporary file
 * left, when anything fails. path may be the file the handle was opened from. */
FOLVEX_API bool FileSaveAs(PdfHandle* handle, const char* path);
/* Destroys the handle; null is ignored. */
FOLVEX_API void ClosePdf(PdfHandle* handle);

/* Reading a page's text and the document's signature fields: where marks belong.
 *
 * Boxes are in PDF points (1/72 inch) from the page's top-left corner as it is displayed
 * (crop box and /Rotate applied, as RenderPage draws it), y downwards. */

/* One character of a page's text layer. Text drawn in any colour counts, invisible text too. */
typedef struct FolvexTextChar {
    unsigned int code;           /* Unicode code point */
    int word;                    /* 0-based index of its word, in the text layer's reading order */
    bool spaceAfter;             /* the last character of a word that a space follows */
    double x, y, width, height;  /* the glyph's box */
} FolvexTextChar;

/* One word of a page's text layer: its characters are chars[firstChar ...
 * firstChar + length - 1] of GetPageText for the same page. */
typedef struct FolvexWord {
    int firstChar;
    int length;
    bool spaceAfter;
    double x, y, width, height;  /* the word's box */
} FolvexWord;

/* The characters of page pageIndex in reading order, words one after another. Fills up to
 * capacity records (chars may be null when capacity is 0) and returns how many the page has,
 * or -1 for a null handle or a page that does not exist. */
FOLVEX_API int GetPageText(PdfHandle* handle, int pageIndex, FolvexTextChar* chars, int capacity);
/* The words of page pageIndex with their boxes, as GetPageText counts them. */
FOLVEX_API int GetPageWords(PdfHandle* handle, int pageIndex, FolvexWord* words, int capacity);

/* One widget of a signature field (AcroForm field of type /Sig). A field with several
 * widgets gives one record per widget. Texts are NUL-terminated UTF-8, cut to their buffers. */
typedef struct FolvexSignatureField {
    char name[256];              /* fully qualified field name (the /T of it and its parents) */
    char label[256];             /* its /TU, empty when it has none */
    bool isSigned;               /* the field has a value (/V): it is signed already */
    int pageIndex;               /* 0-based page of the widget, -1 when it is on no page */
    double x, y, width, height;  /* the widget's rectangle on that page */
} FolvexSignatureField;

/* The document's signature fields in field order. Fills up to capacity records (fields may
 * be null when capacity is 0) and returns how many there are: 0 without a form, -1 for a null
 * handle or when the form cannot be read. */
FOLVEX_API int GetSignatureFields(PdfHandle* handle, FolvexSignatureField* fields, int capacity);

/* Sealing and checking signatures.
 *
 * A seal is a digital signature of the station over the whole file (CMS, SHA-256, CAdES
 * detached, the certificate chain included), appended as an incremental update so that the
 * bytes before it, and signatures already in them, stay as they were. Paths are narrow
 * strings in the local encoding. */

/* Appends a seal to the document at inPath, signed with the key and certificate of the
 * PKCS#12 file, and writes the result to outPath (which may be inPath: it is replaced only
 * once the sealed file is completely written). reason may be null. False, and nothing
 * written, on a document whose certification allows no changes (see
 * PdfForbidsFurtherSignatures), on a wrong password, an unreadable key, a key that cannot
 * sign, an encrypted or
 * unreadable document, or a write failure. */
FOLVEX_API bool SealPdfFile(const char* inPath, const char* outPath, const char* pkcs12Path,
                           const char* password, const char* reason);

/* True when the PDF at path carries a certification signature that allows no changes at all
 * (DocMDP level 1): signing it again would break that certification, so it is not sealed. */
FOLVEX_API bool PdfForbidsFurtherSignatures(const char* path);

/* True when the PKCS#12 file opens with password and holds a key and certificate that can
 * seal (the same checks SealPdfFile makes before it signs). */
FOLVEX_API bool CheckSealKey(const char* pkcs12Path, const char* password);

/* One signer's pen data in the clear, to be encrypted and embedded with the seal. */
typedef struct FolvexPenEvidence {
    int pageIndex;              /* 0-based page the signature is on */
    const unsigned char* data;  /* the evidence document (UTF-8 JSON) */
    int length;
} FolvexPenEvidence;

/* As SealPdfFile, and each evidence document is encrypted to the certificate at
 * evidenceCertificatePath (PEM or DER; CMS AuthEnvelopedData, AES-256-GCM, the key
 * transported with RSA-OAEP (SHA-256), or ECDH for an EC certificate) and embedded in the sealed
 * revision as the file "penvora-evidence-N.p7m" (N = 1, 2, ... in the order given), associated
 * with its page and listed in the seal's signature, so the seal covers it. False, and nothing
 * written, also when the certificate cannot be used or a page index is out of range.
 * timestampServerUrl ("http://host[:port]/path", or null or empty for none) names an RFC 3161
 * time-stamp server: the signature then carries its time-stamp token (PAdES B-T), and an
 * unreachable server or a reply that does not fit the request fails the seal. */
FOLVEX_API bool SealPdfFileWithEvidence(const char* inPath, const char* outPath, const char* pkcs12Path,
                                       const char* password, const char* reason,
                                       const char* evidenceCertificatePath,
                                       const FolvexPenEvidence* evidence, int evidenceCount,
                                       const char* timestampServerUrl);

/* Seal levels: a signature (B-B); with a time-stamp token over it (B-T); then validation
 * data for every certificate of the signer's and time-stamp server's chains (B-LT); then a
 * document time stamp over the whole file (B-LTA). */
enum { FOLVEX_LEVEL_B_B = 0, FOLVEX_LEVEL_B_T = 1, FOLVEX_LEVEL_B_LT = 2, FOLVEX_LEVEL_B_LTA = 3 };

/* Results of SealPdfFileAtLevel and ExtendPdfFile. */
enum {
    FOLVEX_SEAL_OK = 0,
    FOLVEX_SEAL_BAD_REQUEST = 1, /* null or contradictory arguments (B-T without a server) */
    FOLVEX_SEAL_KEY = 2,         /* the key cannot be read with this password or cannot sign */
    FOLVEX_SEAL_DOCUMENT = 3,    /* the document cannot be read or sealed */
    FOLVEX_SEAL_FORBIDDEN = 4,   /* the document's certification forbids any change */
    FOLVEX_SEAL_TIMESTAMP = 5,   /* no time-stamp token could be had */
    FOLVEX_SEAL_REVOCATION = 6,  /* validation data for a certificate could not be had */
    FOLVEX_SEAL_REVOKED = 7,     /* the station certificate is revoked */
    FOLVEX_SEAL_EVIDENCE = 8,    /* the evidence certificate or a page index is unusable */
    FOLVEX_SEAL_WRITE = 9        /* the result could not be written */
};

/* What a seal asks for besides the document and the key. */
typedef struct FolvexSealRequest {
    const char* reason;                  /* may be null */
    const char* evidenceCertificatePath; /* as for SealPdfFileWithEvidence; null without evidence */
    const FolvexPenEvidence* evidence;
    int evidenceCount;
    const char* timestampServerUrl; /* needed from B-T on ("http://..." or "https://...") */
    int level;                      /* FOLVEX_LEVEL_... */
    int certify;                    /* 2: certify the first seal of a document with P 2; 0: never */
    int acceptTimestampLevel;       /* nonzero: when validation data cannot be had, seal at B-T */
    const char* fieldName;          /* the seal's field name (see NextSealFieldName); null: chosen
                                       here. A name the form already has fails the seal. */
} FolvexSealRequest;

/* The field name the next seal of the document at path gets when the request names none
 * ("Seal1", "Seal2", ...: one the form does not have yet), NUL-terminated UTF-8. False when
 * the document cannot be read or the name does not fit capacity bytes. */
FOLVEX_API bool NextSealFieldName(const char* path, char* name, int capacity);

/* Seals as SealPdfFileWithEvidence, at the level the request asks. Returns FOLVEX_SEAL_OK and
 * the level reached in *levelReached (may be null), or why nothing was written. */
FOLVEX_API int SealPdfFileAtLevel(const char* inPath, const char* outPath, const char* pkcs12Path,
                                  const char* password, const FolvexSealRequest* request, int* levelReached);

/* Visible signatures: one signature field per handwritten signature, its widget on the
 * signature's place and its appearance the signer's ink (drawn there only, not into the page). */
typedef struct FolvexVisibleSignature {
    int pageIndex;                     /* 0-based page of the signature */
    int pos[2];                        /* its place: top-left corner and size in page units (1/96 inch) */
    int size[2];                       /* from the displayed page's top-left corner, as for stamps */
    const FolvexInk* ink;              /* the appearance, drawn over the widget's box as InsertInkStrokes
                                          draws over a stamp's (ink->width x height fill the box) */
    const char* fieldName;             /* the new field's name; null: "Signature N (page P)" as
                                          VisibleSignatureFieldNames gives it */
    const char* existingField;         /* the fully qualified name of an empty signature field of the
                                          document to sign in place instead (it keeps its name and its
                                          widget's rectangle, the widget gets the ink); null: a new field */
    const FolvexPenEvidence* evidence; /* pen evidence embedded in this signature's revision */
    int evidenceCount;
} FolvexVisibleSignature;

/* The names new visible signature fields of the document at path get, one per page index
 * given (0-based), in order: "Signature N (page P)", N counting the signatures from 1 and P
 * the 1-based page; a name the form already has (compared decrypted in an encrypted document)
 * moves on to the next N. names receives count NUL-terminated UTF-8 names, nameCapacity bytes
 * apart. False when the document cannot be read or a name does not fit. */
FOLVEX_API bool VisibleSignatureFieldNames(const char* path, const int* pageIndices, int count, char* names,
                                           int nameCapacity);

/* Seals as SealPdfFileAtLevel with one visible signature per entry of signatures, signed one
 * after another with the station key, each in an incremental revision of its own (its field,
 * its appearance, its evidence), the last one covering the whole file. The request's level
 * applies to every signature (a time-stamp token on each from B-T on); validation data for all
 * of them (B-LT) and the document time stamp (B-LTA) follow the last one. The request's own
 * evidence goes into the first signature's revision; its fieldName is not used. Certification
 * (request->certify) applies to the first signature. With signatureCount 0 this is
 * SealPdfFileAtLevel. Returns FOLVEX_SEAL_OK and the level reached, or why nothing was written
 * (FOLVEX_SEAL_BAD_REQUEST also for a signature without valid ink, with a size that is not
 * positive or a negative page index; FOLVEX_SEAL_DOCUMENT also for a page the document does not
 * have, a field that is not an empty signature field of the document, or a new field name the
 * form already has). */
FOLVEX_API int SealPdfFileWithSignatures(const char* inPath, const char* outPath, const char* pkcs12Path,
                                         const char* password, const FolvexSealRequest* request,
                                         const FolvexVisibleSignature* signatures, int signatureCount,
                                         int* levelReached);

/* Renews a signed copy in place (the archive's renewal before its last time stamp's
 * certificate expires): one incremental revision with current validation data (DSS) for
 * every signature and document time stamp of the file and, with timestampServerUrl, a new
 * document time stamp over the whole file. The signed bytes stay as they are. Returns
 * FOLVEX_SEAL_OK or why nothing was written. */
FOLVEX_API int ExtendPdfFile(const char* path, const char* timestampServerUrl);

/* What VerifyPdfSignatures finds out about one signature. Texts are NUL-terminated UTF-8,
 * cut to their buffers. */
typedef struct FolvexSignatureInfo {
    bool valid;             /* the signed bytes are unchanged and the signature verifies */
    bool coversWholeFile;   /* the signed bytes reach the end of the file */
    int revision;           /* 1-based revision the signed bytes end with, 0 when none */
    int revisionCount;      /* revisions in the file */
    long long signedLength; /* bytes from the file's start to the end of the signed bytes */
    int evidenceCount;      /* embedded pen evidence files the signature covers */
    char subFilter[64];     /* the signature's format, e.g. "ETSI.CAdES.detached" */
    char signer[512];       /* the signing certificate's subject */
    char time[64];          /* the signing time the signer claims */
    char timestamp[64];     /* the time a sound time-stamp token over the signature states;
                               empty without one */
    /* Added with the trust and change checks: */
    int status;             /* the verdict: 0 sound, signer and time-stamp authority trusted;
                               3 sound but a signer or authority not trusted; 1 not valid */
    bool intact;            /* byte range, digest and CMS signature hold, with the certificate
                               the signed signing-certificate attribute names */
    bool documentTimestamp; /* an ETSI.RFC3161 document time stamp (signer is its authority) */
    int docMdp;             /* certification level 1-3 (1: no changes), 0 for an approval */
    bool laterRevisions;    /* something was appended after the signed revision */
    bool trusted;           /* the signer's chain reaches a trust anchor */
    bool timeProven;        /* time is a trusted time stamp's; otherwise the signer's claim */
    bool timestampTrusted;  /* the time stamp's authority is trusted */
    int changeCount;        /* disallowed changes after signing (listed in changes) */
    char trustNote[128];    /* why the signer is not trusted: "self-signed", "unknown issuer", ... */
    char timestampAuthority[512]; /* the time stamp authority's subject, empty without one */
    char timestampNote[128];      /* why the authority is not trusted */
    char changes[2048];     /* the disallowed changes, one per line ("page 1 content") */
    char finding[512];      /* the worst finding, one phrase; empty when status is 0 */
} FolvexSignatureInfo;

/* Checks every signature of the form of the PDF at path, in field order, each signature
 * dictionary once however many fields share it; fills up to capacity records (infos may be
 * null when capacity is 0). Returns the number of signatures, or -1 when the file cannot be
 * read as a PDF. Trust is judged against the system's certificate store only. */
FOLVEX_API int VerifyPdfSignatures(const char* path, FolvexSignatureInfo* infos, int capacity);

/* As VerifyPdfSignatures, with further trust anchors: trustFileCount PEM files and every
 * certificate file in trustFolder (null or empty for none). */
FOLVEX_API int VerifyPdfSignaturesWithTrust(const char* path, const char* const* trustFiles, int trustFileCount,
                                            const char* trustFolder, FolvexSignatureInfo* infos, int capacity);

#ifdef __cplusplus
}
#endif

#endif /* FOLVEX_H */
