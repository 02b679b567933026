// A mark as a plain value: where on which page a signature and/or fingerprint is wanted.
#pragma once

#include <QList>
#include <QRect>

struct MarkRecord {
    int page = 0;  // 1-based page number
    QRect area;    // viewer pixels of that page (144 dpi)
    int kind = 1;  // mark type code, see MarkKind.h
};

// Lists of marks hold heap-allocated records owned by the list's holder.
using MarkList = QList<MarkRecord*>;

// Frees every record of the list and empties it.
inline void clearMarkList(MarkList& list)
{
    qDeleteAll(list);
    list.clear();
}
