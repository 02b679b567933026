// Where marks come from without the operator placing them: the document's empty signature
// fields, texts that template marks are anchored to, tags written into the text
// ("{{sign}}", "{{finger}}", "{{sign+finger}}", with a label and a size), and the fixed marks
// of a template. Turns a document into marks in page points; no widgets involved.
#pragma once

#include "common/MarkRecord.h"

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

enum class MarkSource { Template, Field, Anchor, Tag };

// "template", "field", "anchor", "tag".
QString markSourceName(MarkSource source);

// A mark found in the document: page (1-based), rectangle in PDF points from the page's
// top-left corner as displayed, mark type code, where it came from and what it is called.
struct PlacedMark {
    int page = 0;
    QRectF rect;
    int kind = 1;
    MarkSource source = MarkSource::Template;
    QString label;
};

struct MarkSourceOptions {
    bool fields = true;
    bool anchors = true;
    bool tags = true;
    QSizeF defaultSize{64, 32};  // points; a tag's mark is at least this wide and high
    // Asked between pages; true gives up and returns nothing (a document closed meanwhile).
    std::function<bool()> cancelled;
};

struct FoundMarks {
    bool opened = false;               // the bytes could be opened as a document
    QVector<PlacedMark> marks;         // in the order the sources ran, duplicates merged
    QVector<PlacedMark> signedFields;  // signature fields already signed: left alone
    QStringList messages;              // for the operator, each once ("未找到锚点文字：…")
};

// Runs the sources over the document in pdf: the template's marks first (fixed ones as they
// are, anchored ones where their text is), then the signature fields and the tags. A mark
// that covers mostly the same place as an earlier one on the same page is left out.
// Opens its own handle on the bytes, so it may run on any thread.
FoundMarks findMarks(const QByteArray& pdf, const QList<MarkRecord*>& templateMarks,
                     const MarkSourceOptions& options = MarkSourceOptions());

// Two marks for one place: on the same page, and the smaller lies mostly (half of it or more)
// inside the larger.
bool sameMarkPlace(const PlacedMark& a, const PlacedMark& b);

// A tag's parts; false when text is no tag.
struct MarkTag {
    int kind = 1;
    QString label;
    QSizeF size;  // empty when the tag gives none
};
bool parseMarkTag(const QString& text, MarkTag* tag);

// Points to the viewer pixels of marks and templates (144 dpi) and back.
MarkRecord* markRecordOf(const PlacedMark& mark);
QRectF pointsOfViewerRect(const QRect& rect);
