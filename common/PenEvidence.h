// The pen data behind one handwritten signature: every pen report that drew it, in device
// units with its time, the device it came from, and how device units map onto the signature
// image. Kept with the signature so that an expert can later compare the writing itself
// (speed, rhythm, pressure), not only its picture. Personal biometric data: it leaves memory
// only encrypted (see the seal).
#pragma once

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <cstdint>

struct PenSample {
    uint32_t x = 0;         // device units, 0..maxX
    uint32_t y = 0;         // device units, 0..maxY
    uint16_t pressure = 0;  // 0..maxPressure
    uint32_t timeMs = 0;    // milliseconds since the first contact of the signature
};

struct PenEvidence {
    QString model;   // the device's product name
    QString serial;  // its serial number
    uint32_t maxX = 0;
    uint32_t maxY = 0;
    uint16_t maxPressure = 0;
    // Image pixel = (a·x + c·y + e, b·x + d·y + f) for device units (x, y): where each report
    // fell on the signature image of imageSize pixels.
    double deviceToImage[6] = {1, 0, 0, 1, 0, 0};
    QSize imageSize;
    // One entry per stroke (pen down to pen up), each the reports that drew it, in order.
    QVector<QVector<PenSample>> strokes;
    // How the canvas drew the reports, so that the ink can be drawn again as the signer saw it
    // (not part of the evidence document): the ink colour (0xAARRGGBB), the largest pen width
    // in image pixels (0: not known, the ink cannot be redrawn) and whether the first report of
    // a stroke only placed the pen (on a pen display the ink starts at the next report).
    uint32_t inkArgb = 0xFF000000u;
    int inkLargestWidth = 0;
    bool firstReportPlacesPen = false;

    bool isEmpty() const { return strokes.isEmpty(); }
};

// What binds pen evidence to the one place it was given for: the document as it was opened
// for signing (SHA-256 of its bytes in lower-case hex, and their length: a signed copy starts
// with those bytes) and the signature field of the seal it is embedded under.
struct EvidenceBinding {
    QByteArray documentSha256Hex;
    qint64 documentLength = 0;
    QString fieldName;
};

// The binding of a document as opened (its bytes) to a field.
EvidenceBinding evidenceBinding(const QByteArray& openedDocument, const QString& fieldName);

// The evidence document of one signature: versioned JSON (layout in the README), UTF-8.
// page and area are the signature's place in the document (1-based page, page units);
// stampSha256 is the SHA-256 of the PNG stamped there, in lower-case hex.
QByteArray penEvidenceDocument(const PenEvidence& evidence, int page, const QRect& area,
                               const QByteArray& stampSha256Hex, const EvidenceBinding& binding = {});

// Reads a document written by penEvidenceDocument back (the current layout, or the first one,
// which has no binding: binding is then left empty); false when it is not one.
bool readPenEvidenceDocument(const QByteArray& json, PenEvidence& evidence, int* page = nullptr,
                             QRect* area = nullptr, QByteArray* stampSha256Hex = nullptr,
                             EvidenceBinding* binding = nullptr);

// True when evidence with this binding belongs to the signed copy's field: the copy begins
// with the document the evidence was given for and the field is the one it names. Evidence
// without a binding (the first layout) proves no place and never belongs.
bool evidenceBelongsTo(const EvidenceBinding& binding, const QByteArray& signedCopy,
                       const QString& fieldName);
