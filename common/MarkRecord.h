// A mark as a plain value: where on which page a signature and/or fingerprint is wanted.
#pragma once

#include "common/MarkAnchor.h"

#include <QList>
#include <QRect>

struct MarkRecord {
    MarkRecord() = default;
    MarkRecord(int page, const QRect& area, int kind = 1) : page(page), area(area), kind(kind) {}

    int page = 0;  // 1-based page number
    QRect area;    // viewer pixels of that page (144 dpi)
    int kind = 1;  // mark type code, see MarkKind.h
    // Set for a template mark that is placed relative to a text of the document; area then
    // gives its size (and, for a reader that ignores anchors, a fixed place).
    MarkAnchor anchor;
};

// Lists of marks hold heap-allocated records owned by the list's holder.
using MarkList = QList<MarkRecord*>;

// Frees every record of the list and empties it.
inline void clearMarkList(MarkList& list)
{
    qDeleteAll(list);
    list.clear();
}
