// The marks' sources over Folvex's text layer and signature fields.
#include "viewer/MarkSources.h"

#include "document/folvex.h"

#include <QRegularExpression>
#include <QSet>

#include <memory>
#include <vector>

namespace {

// Marks and templates are in viewer pixels of a 144 dpi rendering: two per point.
constexpr double kPixelsPerPoint = 2.0;

// Lets every early return in findMarks close the document.
struct HandleCloser {
    void operator()(PdfHandle* h) const { ClosePdf(h); }
};
using Handle = std::unique_ptr<PdfHandle, HandleCloser>;

// A page's text as one string, with the box of every character of it; separators that the
// text layer has between words get a null box.
struct PageText {
    QString text;
    QVector<QRectF> boxes;  // one per UTF-16 unit of text
};

// Rebuilds the page's text character by character, adding separators where the word number
// changes. Text and boxes grow in step, so a match's offsets in text can be used directly as
// indexes into boxes.
PageText pageText(PdfHandle* h, int pageIndex)
{
    PageText result;
    // The first call, without a buffer, only asks for the count; the second fills the buffer.
    const int count = GetPageText(h, pageIndex, nullptr, 0);
    if (count <= 0)
        return result;
    std::vector<FolvexTextChar> chars(static_cast<size_t>(count));
    const int got = GetPageText(h, pageIndex, chars.data(), count);
    if (got <= 0)
        return result;
    // Never reads past the buffer, even if the second call reports more characters than the first.
    const size_t n = static_cast<size_t>(qMin(got, count));
    for (size_t i = 0; i < n; ++i) {
        const FolvexTextChar& c = chars[i];
        const QRectF box(c.x, c.y, c.width, c.height);
        const char32_t code = c.code;
        const QString unit = QString::fromUcs4(&code, 1);
        // A character outside the basic plane takes two UTF-16 units; both get the same box, or
        // all later boxes would be off by one.
        for (int k = 0; k < unit.size(); ++k) {
            result.text += unit.at(k);
            result.boxes.append(box);
        }
        if (i + 1 < n && chars[i + 1].word != c.word) {
            // Between words: a space where the text layer saw one, a line break where the next
            // word starts on another line, nothing between pieces of one run of text.
            const FolvexTextChar& next = chars[i + 1];
            // A new line is a vertical shift of the centres by more than half the character's
            // height, or a step back to the left. With characters 10 high, a y going from 100 to
            // 112 shifts the centre by 12, more than 5.
            const bool newLine = qAbs((next.y + next.height / 2) - (c.y + c.height / 2)) > c.height / 2 ||
                                 next.x + 0.5 < c.x;
            if (newLine || c.spaceAfter) {
                result.text += newLine ? QLatin1Char('\n') : QLatin1Char(' ');
                result.boxes.append(QRectF());
            }
        }
    }
    return result;
}

// Joins the boxes of a range, passing over separators. A range of separators alone gives a null
// box, and a match over two lines gives one box around both.
QRectF boxOfRange(const PageText& text, int from, int length)
{
    QRectF box;
    for (int i = from; i < from + length && i < text.boxes.size(); ++i) {
        const QRectF& b = text.boxes.at(i);
        if (b.isNull())
            continue;
        box = box.isNull() ? b : box.united(b);
    }
    return box;
}

// The expression an anchor looks for: a literal text matches with any run of white space
// where the text has one (words, lines).
QRegularExpression anchorExpression(const MarkAnchor& anchor)
{
    QString pattern;
    if (anchor.regex) {
        // An expression is used as given; its spaces are not loosened.
        pattern = anchor.text;
    } else {
        // "Sign  here" becomes Sign\s+here, which also matches across the line breaks pageText
        // inserts. A text of white space alone gives an empty pattern, which occurrencesOn skips.
        const QStringList words = anchor.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        QStringList escaped;
        for (const QString& w : words)
            escaped << QRegularExpression::escape(w);
        pattern = escaped.join(QStringLiteral("\\s+"));
    }
    // Makes classes such as \s and \w cover characters beyond ASCII.
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!anchor.caseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(pattern, options);
}

struct Found {
    int page;
    QRectF box;
};

// Appends the places on one page where expression matches.
void occurrencesOn(const QRegularExpression& expression, const PageText& text, int page, QVector<Found>& found)
{
    // A faulty expression simply finds nothing, so findMarks reports its anchor text as not found
    // and goes on with the other marks.
    if (!expression.isValid() || expression.pattern().isEmpty())
        return;
    QRegularExpressionMatchIterator it = expression.globalMatch(text.text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // An expression such as x* can match nothing at many places, and an empty match has no box
        // to place a mark by.
        if (m.capturedLength() == 0)
            continue;
        const QRectF box = boxOfRange(text, m.capturedStart(), m.capturedLength());
        if (!box.isNull())
            found.append({page, box});
    }
}

QSizeF pageSizeInPoints(PdfHandle* h, int pageIndex)
{
    // At 72 dpi one pixel is one point. On failure the size is empty, and keptOnPage then leaves
    // rectangles as they are.
    PageInfo info{};
    if (!GetPageInfo(h, pageIndex, 72.0, &info))
        return QSizeF();
    return QSizeF(info.width, info.height);
}

// Moved inside the page where it can be; a mark larger than its page keeps its top-left corner
// on the page.
QRectF keptOnPage(QRectF rect, const QSizeF& page)
{
    if (page.isEmpty())
        return rect;
    if (rect.right() > page.width())
        rect.moveRight(page.width());
    if (rect.bottom() > page.height())
        rect.moveBottom(page.height());
    if (rect.left() < 0)
        rect.moveLeft(0);
    if (rect.top() < 0)
        rect.moveTop(0);
    return rect;
}

}  // namespace

bool sameMarkPlace(const PlacedMark& a, const PlacedMark& b)
{
    if (a.page != b.page)
        return false;
    const QRectF common = a.rect.intersected(b.rect);
    if (common.isEmpty())
        return false;
    // Measured against the smaller mark, so a small one inside a large one counts as the same
    // place. For 100 by 40 and 50 by 20 the smaller area is 1000, so an overlap of 500 is enough.
    const double smaller = qMin(a.rect.width() * a.rect.height(), b.rect.width() * b.rect.height());
    return smaller > 0 && common.width() * common.height() >= 0.5 * smaller;
}

namespace {

// The mark already in the list wins, so the order in which findMarks adds its sources is their
// rank: template, then fields, then tags.
void addUnlessDuplicate(QVector<PlacedMark>& marks, const PlacedMark& mark)
{
    for (const PlacedMark& m : qAsConst(marks)) {
        if (sameMarkPlace(m, mark))
            return;
    }
    marks.append(mark);
}

// Kinds are 1 to 3, as parseMarkTag assigns them; anything else becomes 3, signature and
// fingerprint together.
int kindOrDefault(int kind)
{
    return kind >= 1 && kind <= 3 ? kind : 3;
}

void findTags(const PageText& text, int page, const QSizeF& pageSize, const MarkSourceOptions& options,
              QVector<PlacedMark>& marks)
{
    // A cheap test that spares most work on pages without tags.
    if (!text.text.contains(QLatin1String("{{")))
        return;
    // Braces are barred inside and the length is limited, so an unclosed "{{" can't swallow the
    // text after it. Line breaks are allowed, so a tag wrapped onto a second line is still found.
    static const QRegularExpression tagExpression(QStringLiteral("\\{\\{[^{}]{1,80}\\}\\}"));
    QRegularExpressionMatchIterator it = tagExpression.globalMatch(text.text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        MarkTag tag;
        if (!parseMarkTag(m.captured(0), &tag))
            continue;
        const QRectF box = boxOfRange(text, m.capturedStart(), m.capturedLength());
        if (box.isNull())
            continue;
        QSizeF size = tag.size;
        // Without a size of its own the mark is at least as large as both the default and the
        // printed tag, so it covers the tag.
        if (size.isEmpty())
            size = QSizeF(qMax(box.width(), options.defaultSize.width()), qMax(box.height(), options.defaultSize.height()));
        // Over the tag: from its left edge, centred on its line.
        const QRectF rect(QPointF(box.left(), box.center().y() - size.height() / 2), size);
        // Added without a check for duplicates; findMarks does that at the end, once the marks of
        // higher rank are known.
        marks.append({page, keptOnPage(rect, pageSize), tag.kind, MarkSource::Tag, tag.label});
    }
}

}  // namespace

QString markSourceName(MarkSource source)
{
    switch (source) {
        case MarkSource::Template:
            return QStringLiteral("template");
        case MarkSource::Field:
            return QStringLiteral("field");
        case MarkSource::Anchor:
            return QStringLiteral("anchor");
        case MarkSource::Tag:
            return QStringLiteral("tag");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

bool parseMarkTag(const QString& text, MarkTag* tag)
{
    // "{{finger+sign: Buyer :120x40}}" gives kind 3, label "Buyer" and size 120 by 40. The first
    // colon always starts the label, so a size alone needs two: "{{sign::120x40}}" has a size,
    // while "{{sign:120x40}}" has the label "120x40".
    static const QRegularExpression expression(
        QStringLiteral("^\\{\\{\\s*(sign\\s*\\+\\s*finger|finger\\s*\\+\\s*sign|sign|finger)\\s*"
                       "(?::([^:{}]*))?(?::\\s*(\\d+(?:\\.\\d+)?)\\s*[xX×*]\\s*(\\d+(?:\\.\\d+)?)\\s*)?\\}\\}$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = expression.match(text);
    if (!m.hasMatch())
        return false;
    MarkTag result;
    const QString word = m.captured(1).toLower();
    result.kind = word.contains(QLatin1Char('+')) ? 3 : word == QLatin1String("finger") ? 2 : 1;
    result.label = m.captured(2).trimmed();
    if (!m.captured(3).isEmpty()) {
        const double w = m.captured(3).toDouble();
        const double h = m.captured(4).toDouble();
        // A size out of range is dropped but the tag still counts; its size stays empty and
        // findTags falls back to the default.
        if (w > 0 && h > 0 && w <= 14400 && h <= 14400)
            result.size = QSizeF(w, h);
    }
    // A null tag only asks whether the text is valid. On failure the caller's tag is left
    // untouched.
    if (tag)
        *tag = result;
    return true;
}

// The caller owns the returned record. Label and source are not carried over, which is why
// placeFoundMarks sets the caption itself.
MarkRecord* markRecordOf(const PlacedMark& mark)
{
    auto* record = new MarkRecord;
    record->page = mark.page;
    const QRectF r = mark.rect;
    // Position and size are rounded separately: x 36.3 points is 72.6 pixels and becomes 73.
    record->area = QRect(qRound(r.x() * kPixelsPerPoint), qRound(r.y() * kPixelsPerPoint),
                         qRound(r.width() * kPixelsPerPoint), qRound(r.height() * kPixelsPerPoint));
    record->kind = mark.kind;
    return record;
}

QRectF pointsOfViewerRect(const QRect& rect)
{
    return QRectF(rect.x() / kPixelsPerPoint, rect.y() / kPixelsPerPoint, rect.width() / kPixelsPerPoint,
                  rect.height() / kPixelsPerPoint);
}

// Collects marks in points with 1-based pages. opened stays false for empty or unreadable data,
// for a document without pages and after a cancelled search.
FoundMarks findMarks(const QByteArray& pdf, const QList<MarkRecord*>& templateMarks, const MarkSourceOptions& options)
{
    FoundMarks result;
    if (pdf.isEmpty())
        return result;
    Handle h(OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(pdf.constData()), pdf.size()));
    if (!h)
        return result;
    const int pageCount = GetPageCounts(h.get());
    if (pageCount <= 0)
        return result;
    result.opened = true;

    // One pass over the pages' text: each page's text is dropped once its anchors and tags
    // are found, so a long document costs the memory of one page.
    QVector<const MarkRecord*> anchoredMarks;
    // The order here matters: entry k of anchoredMarks, expressions and anchorsFound all belong to
    // the same template mark.
    for (const MarkRecord* m : templateMarks) {
        if (m && m->anchor.isSet() && options.anchors)
            anchoredMarks.append(m);
    }
    QVector<QRegularExpression> expressions;
    for (const MarkRecord* m : anchoredMarks)
        expressions.append(anchorExpression(m->anchor));
    QVector<QVector<Found>> anchorsFound(anchoredMarks.size());
    QVector<PlacedMark> tagMarks;
    QVector<QSizeF> pageSizes(pageCount);
    // With no tags or anchors wanted, the pages are visited only for their sizes.
    const bool needText = options.tags || !anchoredMarks.isEmpty();
    for (int i = 0; i < pageCount; ++i) {
        // Polled once per page; whatever was found so far is thrown away.
        if (options.cancelled && options.cancelled())
            return FoundMarks();
        pageSizes[i] = pageSizeInPoints(h.get(), i);
        if (!needText)
            continue;
        const PageText text = pageText(h.get(), i);
        for (int k = 0; k < expressions.size(); ++k)
            occurrencesOn(expressions.at(k), text, i + 1, anchorsFound[k]);
        if (options.tags)
            findTags(text, i + 1, pageSizes.at(i), options, tagMarks);
    }

    // The template: fixed marks where they are, anchored ones where their text is.
    QSet<QString> missing;
    int anchorIndex = 0;
    for (const MarkRecord* m : templateMarks) {
        if (!m)
            continue;
        if (!m->anchor.isSet()) {
            if (m->page >= 1 && m->page <= pageCount)
                addUnlessDuplicate(result.marks,
                                   {m->page, pointsOfViewerRect(m->area), kindOrDefault(m->kind), MarkSource::Template, QString()});
            continue;
        }
        if (!options.anchors)
            continue;
        const MarkAnchor& a = m->anchor;
        // anchorIndex must advance for exactly the marks put into anchoredMarks, so the tests
        // before this line have to mirror the condition there. Otherwise marks would get the
        // places of another anchor.
        QVector<Found> found = anchorsFound.at(anchorIndex++);
        // Matches are in page order, then text order, so the last entry is the last in the
        // document.
        if (a.occurrence == MarkAnchor::kLast && !found.isEmpty()) {
            found = {found.last()};
        } else if (a.occurrence >= 1) {
            // Counted from 1: with three matches, 2 keeps the second and 4 keeps none, which is
            // reported as not found. Other values below 1 keep all matches.
            found = a.occurrence <= found.size() ? QVector<Found>{found.at(a.occurrence - 1)} : QVector<Found>();
        }
        if (found.isEmpty()) {
            // Several marks may share one anchor text; it is reported once.
            if (!missing.contains(a.text)) {
                missing.insert(a.text);
                result.messages << QStringLiteral("未找到锚点文字：%1").arg(a.text);
            }
            continue;
        }
        // An anchored mark takes only its size from the template's area; the position there is not
        // used.
        QSizeF size = pointsOfViewerRect(m->area).size();
        if (size.width() <= 0 || size.height() <= 0)
            size = options.defaultSize;
        for (const Found& f : qAsConst(found)) {
            // Puts the mark's chosen point on the text's chosen point plus the offset. With the
            // text point at (100, 200), offset (0, 10) and the mark point 50 right and 20 down
            // inside the mark, its top-left corner is (50, 190).
            const QPointF at = anchorPointOf(f.box, a.textPoint) + a.offset -
                               anchorPointOf(QRectF(QPointF(0, 0), size), a.markPoint);
            const QRectF rect = keptOnPage(QRectF(at, size), pageSizes.at(f.page - 1));
            addUnlessDuplicate(result.marks, {f.page, rect, kindOrDefault(m->kind), MarkSource::Anchor, a.label});
        }
    }

    if (options.fields) {
        const int count = GetSignatureFields(h.get(), nullptr, 0);
        if (count > 0) {
            std::vector<FolvexSignatureField> fields(static_cast<size_t>(count));
            // Limits the loop to the entries the buffer can hold; a failing second call with a
            // negative result runs it zero times.
            const int got = qMin(count, GetSignatureFields(h.get(), fields.data(), count));
            for (int i = 0; i < got; ++i) {
                const FolvexSignatureField& f = fields[static_cast<size_t>(i)];
                // Invisible fields (no size) and fields on no page have no place to sign.
                if (f.pageIndex < 0 || f.pageIndex >= pageCount || f.width < 1 || f.height < 1)
                    continue;
                // A blank label falls back to the field's name, so the mark's caption still says
                // which field it is.
                QString label = QString::fromUtf8(f.label);
                if (label.trimmed().isEmpty())
                    label = QString::fromUtf8(f.name);
                // Fields count pages from 0, marks from 1. A signature field always gets kind 1, a
                // signature without a fingerprint.
                const PlacedMark mark{f.pageIndex + 1, QRectF(f.x, f.y, f.width, f.height), 1, MarkSource::Field,
                                      label};
                // Signed fields are kept apart, so they don't become marks to sign;
                // foundMarksNotice only tells how many there are.
                if (f.isSigned)
                    result.signedFields.append(mark);
                else
                    addUnlessDuplicate(result.marks, mark);
            }
        }
    }

    // Tags come last, so one printed over a signature field or a template mark adds no second mark
    // there.
    for (const PlacedMark& m : qAsConst(tagMarks))
        addUnlessDuplicate(result.marks, m);
    return result;
}
