// Template marks anchored to a text: the optional Anchor element is written after Page, Rect
// and Type, read back with every attribute, defaults where attributes are missing or wrong,
// and a file with it still gives every mark its fixed place.
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include "config/DataDir.h"
#include "config/TemplateFile.h"

// Checks text anchors in template files from both sides. One test writes marks with writeTemplate,
// reads them back and then looks at the order of the XML elements; the other gives readTemplate
// hand-written anchors with missing, unusual or wrong attributes. The template directory is
// removed before each test and each data row, so no file carries over. AnchorPoint is made known
// to the meta-type system here because the data rows carry it in their columns.
Q_DECLARE_METATYPE(AnchorPoint)

namespace {
// The directory must exist already, as opening a file does not create it. A failed QVERIFY marks
// the test as failed but returns only from this helper, not from its caller.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
}  // namespace

class tst_TemplateAnchors : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QDir(templateDir()).removeRecursively(); }

    void roundTrip()
    {
        MarkList marks;
        auto* anchored = new MarkRecord(1, QRect(0, 0, 256, 128), 3);
        anchored->anchor.text = QStringLiteral("客户签字：");
        anchored->anchor.regex = true;
        anchored->anchor.caseSensitive = false;
        anchored->anchor.occurrence = MarkAnchor::kLast;
        anchored->anchor.textPoint = AnchorPoint::Right;
        anchored->anchor.markPoint = AnchorPoint::Left;
        anchored->anchor.offset = QPointF(4.5, -2);
        anchored->anchor.label = QStringLiteral("客户");
        // The mark on page 2 goes in before the one on page 1. Finding them in that order again
        // shows that the file keeps the list's order and does not sort by page.
        marks << new MarkRecord(2, QRect(10, 20, 128, 64), 1) << anchored;
        QVERIFY(writeTemplate(QStringLiteral("contract"), marks));
        // The list holds plain pointers, so the test frees the records itself. What is read below
        // consists of new records, which are freed by clearMarkList; the reference a must not be
        // used after that.
        qDeleteAll(marks);

        MarkList back;
        QVERIFY(readTemplate(templateDir() + "/contract.xml", back));
        QCOMPARE(back.size(), 2);
        QVERIFY(!back[0]->anchor.isSet());
        const MarkAnchor& a = back[1]->anchor;
        QCOMPARE(a.text, QStringLiteral("客户签字："));
        QVERIFY(a.regex && !a.caseSensitive);
        QCOMPARE(a.occurrence, int(MarkAnchor::kLast));
        QCOMPARE(a.textPoint, AnchorPoint::Right);
        QCOMPARE(a.markPoint, AnchorPoint::Left);
        QCOMPARE(a.offset, QPointF(4.5, -2));
        QCOMPARE(a.label, QStringLiteral("客户"));
        QCOMPARE(back[1]->area, QRect(0, 0, 256, 128));
        QCOMPARE(back[1]->kind, 3);
        // The anchor adds its text to the end of the line. The plain mark's line, compared in full
        // below, must carry no trace of one.
        QVERIFY(templateDetailLine(*back[1]).endsWith(QStringLiteral(" 锚点(客户签字：)\n")));
        QCOMPARE(templateDetailLine(*back[0]), QStringLiteral("第2页 位置(10,20) 尺寸(128,64) 类型(签名)\n"));
        clearMarkList(back);

        // The fixed elements come first, in their order, so that a reader that knows only
        // them finds what it expects and skips the rest.
        QFile f(templateDir() + "/contract.xml");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QDomDocument doc;
        QVERIFY(doc.setContent(&f));
        // The second child of the root is the anchored mark, in the order in which the marks were
        // added.
        const QDomElement mark = doc.documentElement().firstChildElement().nextSiblingElement();
        QStringList children;
        for (QDomElement e = mark.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            children << e.tagName();
        QCOMPARE(children, (QStringList{"Page", "Rect", "Type", "Anchor"}));
    }

    void handWritten_data()
    {
        QTest::addColumn<QByteArray>("anchor");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<AnchorPoint>("at");
        QTest::addColumn<AnchorPoint>("markAt");
        QTest::addColumn<QPointF>("offset");
        // Fixes the defaults: first occurrence, bottom left of the text, top left of the mark, no
        // offset.
        QTest::newRow("only the text: defaults") << QByteArray(R"(<Anchor text="Signature"/>)") << 1
                                                 << AnchorPoint::BottomLeft << AnchorPoint::TopLeft << QPointF();
        // Covers spellings a person might type: "centre" for Center, and "Bottom-Right" with
        // capitals and a hyphen for BottomRight.
        QTest::newRow("third occurrence, centre, British spelling")
            << QByteArray(R"(<Anchor text="Signature" occurrence="3" at="centre" markAt="Bottom-Right" dx="1" dy="2"/>)")
            << 3 << AnchorPoint::Center << AnchorPoint::BottomRight << QPointF(1, 2);
        QTest::newRow("all")
            << QByteArray(R"(<Anchor text="Signature" occurrence="all" at="top"/>)") << int(MarkAnchor::kAll)
            << AnchorPoint::Top << AnchorPoint::TopLeft << QPointF();
        // Each attribute falls back on its own and the anchor itself is kept. "x" is no number at
        // all, while 1e99 is a valid number but far too large to use; both give an offset of 0.
        QTest::newRow("nonsense values take the defaults")
            << QByteArray(R"(<Anchor text="Signature" occurrence="-5" at="middle" markAt="" dx="x" dy="1e99"/>)") << 1
            << AnchorPoint::BottomLeft << AnchorPoint::TopLeft << QPointF();
    }

    void handWritten()
    {
        QFETCH(QByteArray, anchor);
        QFETCH(int, occurrence);
        QFETCH(AnchorPoint, at);
        QFETCH(AnchorPoint, markAt);
        QFETCH(QPointF, offset);
        // Needed because init() has removed the directory, and writeFile does not create it.
        QDir().mkpath(templateDir());
        const QString path = templateDir() + "/hand.xml";
        writeFile(path, "<Marks><mark><Page>1</Page><Rect left=\"0\" top=\"0\" right=\"200\" bottom=\"100\"/>" +
                            anchor + "</mark></Marks>");
        MarkList marks;
        QVERIFY(readTemplate(path, marks));
        QCOMPARE(marks.size(), 1);
        const MarkAnchor& a = marks[0]->anchor;
        QCOMPARE(a.text, QStringLiteral("Signature"));
        // No row sets these two attributes, so their defaults are checked each time: plain text,
        // case-sensitive.
        QVERIFY(!a.regex && a.caseSensitive);
        QCOMPARE(a.occurrence, occurrence);
        QCOMPARE(a.textPoint, at);
        QCOMPARE(a.markPoint, markAt);
        QCOMPARE(a.offset, offset);
        // The hand-written mark has no Type element, so the kind must default to 1.
        QCOMPARE(marks[0]->kind, 1);
        clearMarkList(marks);
    }
};

QTEST_MAIN(tst_TemplateAnchors)
#include "tst_TemplateAnchors.moc"
