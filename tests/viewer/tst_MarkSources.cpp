// Marks from the document itself: signature fields, texts that template marks are anchored
// to, tags; their pages and rectangles in points of the displayed page.
#include "document/folvex.h"
#include "tests/viewer/MarkPdfs.h"
#include "viewer/MarkSources.h"

#include <QTemporaryDir>
#include <QtTest>

#include <vector>

// Checks how findMarks() turns a document's bytes and a template's mark list into placed marks,
// and what it reports when a text is missing. initTestCase() writes the contract and the tag page
// once, and the tests read their bytes from m_contract and m_tags. Expected rectangles for texts
// come from wordsBox(), which asks the text layer, so they don't depend on the font's exact
// widths. Template marks are raw pointers made by anchored() or new, handed to clearMarkList()
// after the search. AnchorPoint is declared a metatype because data rows carry it.
Q_DECLARE_METATYPE(AnchorPoint)

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Position and size are compared one by one, each within the tolerance. The default lets through
// half a point, which is one pixel at the two pixels per point of template marks, with a little
// room for floating-point error.
bool near(const QRectF& a, const QRectF& b, double tolerance = 0.51)
{
    return qAbs(a.x() - b.x()) <= tolerance && qAbs(a.y() - b.y()) <= tolerance &&
           qAbs(a.width() - b.width()) <= tolerance && qAbs(a.height() - b.height()) <= tolerance;
}

QString describe(const PlacedMark& m)
{
    return QStringLiteral("page %1 (%2, %3, %4 x %5) kind %6 %7 \"%8\"")
        .arg(m.page)
        .arg(m.rect.x())
        .arg(m.rect.y())
        .arg(m.rect.width())
        .arg(m.rect.height())
        .arg(m.kind)
        .arg(markSourceName(m.source), m.label);
}

// The box of the words first ... first + count - 1 of a page, straight from the text layer.
QRectF wordsBox(const QByteArray& pdf, int pageIndex, int first, int count)
{
    PdfHandle* h = OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(pdf.constData()), pdf.size());
    // Called without a buffer, GetPageWords() returns the number of words; the second call fills
    // the array. A failure gives -1, which qMax() turns into an empty array.
    const int n = GetPageWords(h, pageIndex, nullptr, 0);
    std::vector<FolvexWord> words(static_cast<size_t>(qMax(0, n)));
    GetPageWords(h, pageIndex, words.data(), n);
    ClosePdf(h);
    QRectF box;
    // Indexes past the last word are skipped, so a wrong range gives a smaller or null box rather
    // than a read outside the array. The null box at the start adds nothing to the union.
    for (int i = first; i < first + count && i < n; ++i) {
        const FolvexWord& w = words[static_cast<size_t>(i)];
        box = box.united(QRectF(w.x, w.y, w.width, w.height));
    }
    return box;
}

// The record's size is in pixels, two to the point, so the default 256 x 128 is a mark of 128 x 64
// points. Its own page 1 and corner (0, 0) don't decide the place: the text found does. The caller
// must pass the list holding it to clearMarkList().
MarkRecord* anchored(const QString& text, AnchorPoint at, AnchorPoint markAt, QPointF offset = QPointF(),
                     int occurrence = 1, QSize sizePixels = QSize(256, 128), int kind = 1)
{
    auto* m = new MarkRecord(1, QRect(QPoint(0, 0), sizePixels), kind);
    m->anchor.text = text;
    m->anchor.textPoint = at;
    m->anchor.markPoint = markAt;
    m->anchor.offset = offset;
    m->anchor.occurrence = occurrence;
    return m;
}

}  // namespace

class tst_MarkSources : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(MarkPdfs::writeContract(m_dir.filePath("contract.pdf")));
        QVERIFY(MarkPdfs::writeTags(m_dir.filePath("tags.pdf")));
        m_contract = readAll(m_dir.filePath("contract.pdf"));
        m_tags = readAll(m_dir.filePath("tags.pdf"));
        // readAll() returns an empty array for a file it can't open. Failing here skips the test
        // functions, which would otherwise search empty documents.
        QVERIFY(!m_contract.isEmpty() && !m_tags.isEmpty());
    }

    // The text layer's words and boxes where the texts were drawn, in displayed points.
    void textLayerHasTheDrawnWords()
    {
        PdfHandle* h = OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(m_contract.constData()),
                                         m_contract.size());
        QVERIFY(h);
        const int n = GetPageWords(h, 0, nullptr, 0);
        // The heading has six words (0 to 5), "Signature of the client:" four (6 to 9), and the
        // Chinese text, having no spaces, is word 10. Other tests rely on these indexes.
        QCOMPARE(n, 11);
        std::vector<FolvexWord> words(static_cast<size_t>(n));
        QCOMPARE(GetPageWords(h, 0, words.data(), n), n);
        const int chars = GetPageText(h, 0, nullptr, 0);
        std::vector<FolvexTextChar> text(static_cast<size_t>(chars));
        QCOMPARE(GetPageText(h, 0, text.data(), chars), chars);
        // Word 10 is "客户签字：", drawn at the baseline (72, 650).
        const FolvexWord& chinese = words[10];
        QString s;
        // A word holds no text itself: firstChar and length select a run in the page's character
        // array. The codes are whole code points, hence fromUcs4().
        for (int i = 0; i < chinese.length; ++i) {
            const char32_t c = text[static_cast<size_t>(chinese.firstChar + i)].code;
            s += QString::fromUcs4(&c, 1);
        }
        QCOMPARE(s, QStringLiteral("客户签字："));
        QVERIFY(qAbs(chinese.x - MarkPdfs::kChineseLine.x()) < 0.5);
        QVERIFY(chinese.y < MarkPdfs::kChineseLine.y() && chinese.y + chinese.height > MarkPdfs::kChineseLine.y());
        // Word 6 is "Signature", followed by a space; word 9, "client:", ends its line.
        QVERIFY(words[6].spaceAfter && !words[9].spaceAfter);
        // Page indexes start at 0, so 2 is past the end of this two-page document. Failure is -1,
        // which keeps it apart from a page with no text.
        QCOMPARE(GetPageText(h, 2, nullptr, 0), -1);
        QCOMPARE(GetPageWords(nullptr, 0, nullptr, 0), -1);
        ClosePdf(h);
    }

    void signatureFields()
    {
        const QByteArray pdf = MarkPdfs::signatureFields();
        const FoundMarks found = findMarks(pdf, {});
        // Of the five fields, "approved" is signed and "hidden" has an empty rectangle, which
        // leaves three. The label is the /TU text where there is one, otherwise the full name,
        // with a parent's name in front as in "parties.buyer".
        QCOMPARE(found.marks.size(), 3);
        // PDF rectangles count from the bottom of the page, marks from the top of the displayed
        // page: client's top edge at 160 becomes 842 - 160 = 682. On the page turned by 90 degrees
        // x and y change places, so [50 50 150 100] shows as 50 wide and 100 high.
        const PlacedMark expected[] = {
            {1, QRectF(100, 682, 200, 60), 1, MarkSource::Field, QStringLiteral("客户签名")},
            {1, QRectF(350, 682, 200, 60), 1, MarkSource::Field, QStringLiteral("witness")},
            {2, QRectF(50, 50, 50, 100), 1, MarkSource::Field, QStringLiteral("parties.buyer")},
        };
        for (int i = 0; i < 3; ++i) {
            const PlacedMark& m = found.marks.at(i);
            QVERIFY2(m.page == expected[i].page && near(m.rect, expected[i].rect) && m.kind == 1 &&
                         m.source == MarkSource::Field && m.label == expected[i].label,
                     qPrintable(describe(m)));
        }
        // The signed one is left alone, and known as signed.
        QCOMPARE(found.signedFields.size(), 1);
        QVERIFY(near(found.signedFields.first().rect, QRectF(100, 82, 200, 60)));
        QVERIFY(found.messages.isEmpty());
        // Switched off, the fields give nothing.
        MarkSourceOptions off;
        off.fields = false;
        QVERIFY(findMarks(pdf, {}, off).marks.isEmpty());
        // A document without a form, and bytes that are no document.
        QCOMPARE(GetSignatureFields(nullptr, nullptr, 0), -1);
        // The sources are switched separately: with fields off, the three tags are still found.
        QVERIFY(findMarks(m_tags, {}, off).marks.size() == 3);
        QVERIFY(findMarks(QByteArray("%PDF-1.4 garbage"), {}).marks.isEmpty());
    }

    void anchorPoints_data()
    {
        QTest::addColumn<AnchorPoint>("at");
        QTest::addColumn<AnchorPoint>("markAt");
        QTest::addColumn<QPointF>("textFraction");  // of the text's box, 0 ... 1
        QTest::addColumn<QPointF>("markFraction");  // of the mark's size
        using A = AnchorPoint;
        // Fractions run from the top-left corner with y downwards, so (0, 1) is the text's
        // bottom-left. In this row the mark's own top-left goes there and then moves by the
        // offset: with the text at x = 72 the mark starts at x = 82.
        QTest::newRow("mark's top-left under the text's bottom-left") << A::BottomLeft << A::TopLeft << QPointF(0, 1) << QPointF(0, 0);
        QTest::newRow("mark's left middle at the text's right middle") << A::Right << A::Left << QPointF(1, 0.5) << QPointF(0, 0.5);
        QTest::newRow("mark's bottom-left on the text's top-left") << A::TopLeft << A::BottomLeft << QPointF(0, 0) << QPointF(0, 1);
        QTest::newRow("centres together") << A::Center << A::Center << QPointF(0.5, 0.5) << QPointF(0.5, 0.5);
        QTest::newRow("top middle to bottom middle") << A::Top << A::Bottom << QPointF(0.5, 0) << QPointF(0.5, 1);
        QTest::newRow("top-right to top-left") << A::TopRight << A::TopLeft << QPointF(1, 0) << QPointF(0, 0);
        QTest::newRow("left middle to the centre") << A::Left << A::Center << QPointF(0, 0.5) << QPointF(0.5, 0.5);
        QTest::newRow("bottom middle to top middle") << A::Bottom << A::Top << QPointF(0.5, 1) << QPointF(0.5, 0);
        QTest::newRow("bottom-right to bottom-right") << A::BottomRight << A::BottomRight << QPointF(1, 1) << QPointF(1, 1);
        QTest::newRow("bottom-right to bottom-left") << A::BottomRight << A::BottomLeft << QPointF(1, 1) << QPointF(0, 1);
    }

    // "Signature of the client:" on page 1, a 128 x 64 point mark, moved by (10, 6) points.
    void anchorPoints()
    {
        QFETCH(AnchorPoint, at);
        QFETCH(AnchorPoint, markAt);
        QFETCH(QPointF, textFraction);
        QFETCH(QPointF, markFraction);
        // Words 6 to 9 are the searched line. The check below also catches a null box, whose left
        // edge would be 0.
        const QRectF text = wordsBox(m_contract, 0, 6, 4);
        QVERIFY(qAbs(text.left() - 72) < 0.5);
        MarkList marks{anchored(QStringLiteral("Signature of the client:"), at, markAt, QPointF(10, 6))};
        const FoundMarks found = findMarks(m_contract, marks);
        // Cleared before the comparisons, because a failing QCOMPARE returns from the function at
        // once and the records would leak.
        clearMarkList(marks);
        QCOMPARE(found.marks.size(), 1);
        const QPointF point(text.left() + text.width() * textFraction.x(), text.top() + text.height() * textFraction.y());
        // The mark's chosen point is brought onto the text's point by taking off its share of the
        // size: for the centre that is (64, 32) of 128 x 64.
        const QPointF topLeft = point + QPointF(10, 6) - QPointF(128 * markFraction.x(), 64 * markFraction.y());
        const PlacedMark& m = found.marks.first();
        QVERIFY2(m.page == 1 && near(m.rect, QRectF(topLeft, QSizeF(128, 64))) && m.source == MarkSource::Anchor,
                 qPrintable(describe(m)));
    }

    void occurrences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("regex");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<QList<int>>("pages");
        // Occurrences are counted from 1 through the whole document, not per page, so number 2 is
        // the one on page 2.
        QTest::newRow("first of two") << "Signature of the client:" << false << true << 1 << QList<int>{1};
        QTest::newRow("last of two") << "Signature of the client:" << false << true << int(MarkAnchor::kLast) << QList<int>{2};
        QTest::newRow("all: both pages") << "Signature of the client:" << false << true << int(MarkAnchor::kAll) << QList<int>{1, 2};
        QTest::newRow("second") << "Signature of the client:" << false << true << 2 << QList<int>{2};
        QTest::newRow("third of two: none") << "Signature of the client:" << false << true << 3 << QList<int>{};
        QTest::newRow("exact is case-sensitive") << "signature of the client:" << false << true << 1 << QList<int>{};
        QTest::newRow("unless told otherwise") << "signature of the client:" << false << false << 0 << QList<int>{1, 2};
        // The drawn text goes on with a full-width colon, so a match may end inside a word of the
        // text layer.
        QTest::newRow("Chinese text inside one run") << "客户签字" << false << true << 0 << QList<int>{1};
        QTest::newRow("regular expression") << "Signature\\s+of\\s+the\\s+\\w+:" << true << true << 0 << QList<int>{1, 2};
        // The open parenthesis makes the pattern invalid. It is reported with the same message as
        // a text that isn't there.
        QTest::newRow("broken regular expression finds nothing") << "Signature(" << true << true << 0 << QList<int>{};
    }

    void occurrences()
    {
        QFETCH(QString, text);
        QFETCH(bool, regex);
        QFETCH(bool, caseSensitive);
        QFETCH(int, occurrence);
        QFETCH(QList<int>, pages);
        MarkRecord* m = anchored(text, AnchorPoint::BottomLeft, AnchorPoint::TopLeft, QPointF(), occurrence);
        m->anchor.regex = regex;
        m->anchor.caseSensitive = caseSensitive;
        MarkList marks{m};
        const FoundMarks found = findMarks(m_contract, marks);
        clearMarkList(marks);
        QList<int> got;
        for (const PlacedMark& p : found.marks)
            got << p.page;
        QCOMPARE(got, pages);
        // An occurrence that doesn't exist counts as missing too: asking for the third of two
        // gives the message although the text is in the document.
        QCOMPARE(found.messages.size(), pages.isEmpty() ? 1 : 0);
        if (pages.isEmpty())
            QCOMPARE(found.messages.first(), QStringLiteral("未找到锚点文字：%1").arg(text));
    }

    // A template with a text that is missing twice, a found one and a fixed mark: the missing
    // text is reported once, the other marks are placed.
    void missingAnchorSaidOnceOthersPlaced()
    {
        MarkList marks{anchored(QStringLiteral("Signature of the witness:"), AnchorPoint::BottomLeft, AnchorPoint::TopLeft),
                       anchored(QStringLiteral("Signature of the witness:"), AnchorPoint::Right, AnchorPoint::Left),
                       anchored(QStringLiteral("客户签字："), AnchorPoint::Right, AnchorPoint::Left, QPointF(4, 0)),
                       new MarkRecord(2, QRect(100, 200, 300, 150), 2)};
        const FoundMarks found = findMarks(m_contract, marks);
        clearMarkList(marks);
        QCOMPARE(found.messages, QStringList{QStringLiteral("未找到锚点文字：Signature of the witness:")});
        QCOMPARE(found.marks.size(), 2);
        const QRectF chinese = wordsBox(m_contract, 0, 10, 1);
        // The mark's left middle sits 4 points right of the text's right middle, so its top is
        // half its height, 32 points, above the text's centre.
        QVERIFY(near(found.marks.at(0).rect,
                     QRectF(chinese.right() + 4, chinese.center().y() - 32, 128, 64)));
        // The fixed mark's pixels are halved into points: (100, 200, 300 x 150) becomes (50, 100,
        // 150 x 75). Page and kind are kept.
        QVERIFY(found.marks.at(1).source == MarkSource::Template && found.marks.at(1).page == 2 &&
                near(found.marks.at(1).rect, QRectF(50, 100, 150, 75)) && found.marks.at(1).kind == 2);
        // Anchors switched off: only the fixed mark.
        MarkSourceOptions off;
        off.anchors = false;
        MarkList again{anchored(QStringLiteral("客户签字："), AnchorPoint::Right, AnchorPoint::Left)};
        QVERIFY(findMarks(m_contract, again, off).marks.isEmpty());
        clearMarkList(again);
    }

    // An anchor near the page's edge puts its mark on the page, not beyond it.
    void anchoredMarkStaysOnPage()
    {
        // The second "Signature" is on page 2 at x = 300. With the mark's bottom-right there and
        // the offset of -400, its left edge would be 300 - 400 - 128 = -228; it is held at 0.
        MarkList marks{anchored(QStringLiteral("Signature"), AnchorPoint::TopLeft, AnchorPoint::BottomRight,
                                QPointF(-400, 0), 2)};
        const FoundMarks found = findMarks(m_contract, marks);
        clearMarkList(marks);
        QCOMPARE(found.marks.size(), 1);
        QCOMPARE(found.marks.first().rect.left(), 0.0);
    }

    void tags()
    {
        const FoundMarks found = findMarks(m_tags, {});
        QCOMPARE(found.marks.size(), 3);
        // The line of ordinary text takes words 0 to 6. The text layer doesn't follow the drawing
        // order: the sized tag, drawn last, is word 8, and "{{finger}}" is word 9. The marks are
        // expected in that same order.
        const QRectF sign = wordsBox(m_tags, 0, 7, 1);  // "{{sign:客户}}"
        const QRectF sized = wordsBox(m_tags, 0, 8, 1);
        const QRectF finger = wordsBox(m_tags, 0, 9, 1);
        QVERIFY(qAbs(sign.left() - MarkPdfs::kSignTag.x()) < 0.5);
        // Marks start at the tag's left edge and are centred on its height. Without a size in the
        // tag a mark is 64 x 32 points, widened to cover a longer tag text; a given size such as
        // 200x60 is taken as it is, so its top lies 30 above the centre.
        struct Expect {
            int kind;
            QString label;
            QRectF rect;
        } expected[] = {
            {1, QStringLiteral("客户"), QRectF(sign.left(), sign.center().y() - 16, qMax(64.0, sign.width()), 32)},
            {3, QStringLiteral("Buyer"), QRectF(sized.left(), sized.center().y() - 30, 200, 60)},
            {2, QString(), QRectF(finger.left(), finger.center().y() - 16, 64, 32)},
        };
        for (int i = 0; i < 3; ++i) {
            const PlacedMark& m = found.marks.at(i);
            QVERIFY2(m.page == 1 && m.source == MarkSource::Tag && m.kind == expected[i].kind &&
                         m.label == expected[i].label && near(m.rect, expected[i].rect),
                     qPrintable(describe(m)));
        }
        MarkSourceOptions off;
        off.tags = false;
        QVERIFY(findMarks(m_tags, {}, off).marks.isEmpty());
    }

    void tagForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isTag");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QSizeF>("size");
        // A default QSizeF is (-1, -1) and stands here for a tag that gives no size.
        QTest::newRow("sign") << "{{sign}}" << true << 1 << "" << QSizeF();
        QTest::newRow("finger") << "{{finger}}" << true << 2 << "" << QSizeF();
        QTest::newRow("both") << "{{sign+finger}}" << true << 3 << "" << QSizeF();
        QTest::newRow("label") << "{{sign:客户}}" << true << 1 << "客户" << QSizeF();
        QTest::newRow("label and size") << "{{sign:客户:200x60}}" << true << 1 << "客户" << QSizeF(200, 60);
        QTest::newRow("empty label, size") << "{{finger::120x80}}" << true << 2 << "" << QSizeF(120, 80);
        QTest::newRow("unknown word") << "{{stamp}}" << false << 0 << "" << QSizeF();
        QTest::newRow("single braces") << "{sign}" << false << 0 << "" << QSizeF();
        // One zero is enough to drop the whole size, but the text remains a tag and keeps its
        // label.
        QTest::newRow("zero size is no size") << "{{sign:A:0x60}}" << true << 1 << "A" << QSizeF();
    }

    void tagForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, isTag);
        MarkTag tag;
        QCOMPARE(parseMarkTag(text, &tag), isTag);
        // For a text that is no tag just the return value counts; the other columns of those rows
        // are fillers.
        if (!isTag)
            return;
        QFETCH(int, kind);
        QFETCH(QString, label);
        QFETCH(QSizeF, size);
        QCOMPARE(tag.kind, kind);
        QCOMPARE(tag.label, label);
        QCOMPARE(tag.size, size);
    }

    // A template mark and a tag over the same place give one mark: the template's.
    void duplicatesMerged()
    {
        const QRectF sign = wordsBox(m_tags, 0, 7, 1);
        // The record is in pixels, hence the factor 2. Ten pixels up is 5 points, and 140 x 64
        // pixels are 70 x 32 points, so the mark lies almost exactly over the one the tag would
        // give.
        MarkList marks{new MarkRecord(1, QRect(qRound(sign.x() * 2), qRound(sign.y() * 2) - 10, 140, 64), 3)};
        const FoundMarks found = findMarks(m_tags, marks);
        clearMarkList(marks);
        // Three tags and one template mark would make four; the merge leaves three. "Buyer" in
        // second place shows that the sign tag's mark is the one that gave way.
        QCOMPARE(found.marks.size(), 3);
        QCOMPARE(found.marks.first().source, MarkSource::Template);
        QCOMPARE(found.marks.at(1).label, QStringLiteral("Buyer"));
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_contract;
    QByteArray m_tags;
};

QTEST_MAIN(tst_MarkSources)
#include "tst_MarkSources.moc"
