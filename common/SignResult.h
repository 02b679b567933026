// One mark of a signing run and what the signer gave for it. A value type: the images
// are implicitly shared, so copies are cheap.
#pragma once

#include "common/PenEvidence.h"

#include <QImage>
#include <QList>
#include <QRect>

struct SignResult {
    int page = 0;        // 1-based page number
    QRect area;          // page units (1/96 inch) of that page
    int kind = 1;        // mark type code, see MarkKind.h
    QImage signImage;    // the signature, null until given
    QImage fingerImage;  // the fingerprint, null until given
    QImage stampImage;   // composed from the two above; null until the signer gave something
    PenEvidence penEvidence;  // the pen reports that drew signImage; empty without them
};

using SignResultList = QList<SignResult>;
