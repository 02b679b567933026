// Mark template files: writing, reading (also hand-written files), listing, detail lines and
// the names that may not become file names.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "config/DataDir.h"
#include "config/TemplateFile.h"

namespace {
MarkList makeMarks(const QList<MarkRecord>& values)
{
    MarkList list;
    for (const MarkRecord& v : values)
        list.append(new MarkRecord(v));
    return list;
}

// Owns the records of a loaded map for the length of a test.
struct Loaded {
    TemplateMap map = loadTemplates();
    ~Loaded() { clearTemplates(map); }
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

bool sameMarks(const MarkList& a, const QList<MarkRecord>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i]->page != b[i].page || a[i]->area != b[i].area || a[i]->kind != b[i].kind)
            return false;
    return true;
}

const QList<MarkRecord> kThree = {
    {1, QRect(10, 20, 128, 64), 3}, {3, QRect(400, 900, 200, 100), 1}, {2, QRect(0, 0, 300, 150), 2}};
}  // namespace

Q_DECLARE_METATYPE(QList<MarkRecord>)

class tst_TemplateFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        QDir(templateDir()).removeRecursively();
        QVERIFY(QDir(templateDir()).isEmpty());
    }

    void saveThreeAndLoadThemBack();
    void fileFormat();
    void savingAgainReplacesWithoutAsking();
    void emptyListIsNotWritten();
    void namesWithSurroundingBlanksAreKept();
    void unsafeNamesAreRefused_data();
    void unsafeNamesAreRefused();
    void lenientReader_data();
    void lenientReader();
    void unreadableFilesAreNotListed();
    void namesFromFileNames();
    void readTemplateAppends();
    void detailLine_data();
    void detailLine();
};

void tst_TemplateFile::saveThreeAndLoadThemBack()
{
    MarkList marks = makeMarks(kThree);
    QVERIFY(writeTemplate("A", marks));
    clearMarkList(marks);
    Loaded loaded;
    QCOMPARE(loaded.map.keys(), QStringList{"A"});
    QVERIFY(sameMarks(loaded.map.value("A"), kThree));
}

void tst_TemplateFile::fileFormat()
{
    MarkList marks = makeMarks({{2, QRect(100, 200, 300, 150), 3}, {1, QRect(5, 6, 7, 8), 2}});
    QVERIFY(writeTemplate("form", marks));
    clearMarkList(marks);
    QFile f(templateDir() + "/form.xml");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const QStringList lines = text.split('\n');

    // Attribute order is the XML library's; everything else is fixed.
    const QRegularExpression rect(R"(^        <Rect( (left|top|right|bottom)="-?\d+"){4}/>$)");
    auto attrs = [](const QString& line) {
        QMap<QString, QString> m;
        QRegularExpressionMatchIterator it = QRegularExpression(R"re((\w+)="([^"]*)")re").globalMatch(line);
        while (it.hasNext()) {
            const auto match = it.next();
            m.insert(match.captured(1), match.captured(2));
        }
        return m;
    };
    QCOMPARE(lines.value(0), QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    QCOMPARE(lines.value(1), QStringLiteral("<Template>"));
    QCOMPARE(lines.value(2), QStringLiteral("    <Mark>"));
    QCOMPARE(lines.value(3), QStringLiteral("        <Page>2</Page>"));
    QVERIFY2(rect.match(lines.value(4)).hasMatch(), qPrintable(lines.value(4)));
    const QMap<QString, QString> first = attrs(lines.value(4));
    QCOMPARE(first.value("left"), QStringLiteral("100"));
    QCOMPARE(first.value("top"), QStringLiteral("200"));
    QCOMPARE(first.value("right"), QStringLiteral("400"));
    QCOMPARE(first.value("bottom"), QStringLiteral("350"));
    QCOMPARE(lines.value(5), QStringLiteral("        <Type>3</Type>"));
    QCOMPARE(lines.value(6), QStringLiteral("    </Mark>"));
    QCOMPARE(lines.value(7), QStringLiteral("    <Mark>"));
    QCOMPARE(lines.value(8), QStringLiteral("        <Page>1</Page>"));
    QCOMPARE(attrs(lines.value(9)).value("right"), QStringLiteral("12"));
    QCOMPARE(attrs(lines.value(9)).value("bottom"), QStringLiteral("14"));
    QCOMPARE(lines.value(10), QStringLiteral("        <Type>2</Type>"));
    QCOMPARE(lines.value(11), QStringLiteral("    </Mark>"));
    QCOMPARE(lines.value(12), QStringLiteral("</Template>"));
}

void tst_TemplateFile::savingAgainReplacesWithoutAsking()
{
    MarkList marks = makeMarks(kThree);
    QVERIFY(writeTemplate("A", marks));
    clearMarkList(marks);
    const QList<MarkRecord> one = {{5, QRect(1, 2, 130, 70), 1}};
    marks = makeMarks(one);
    QVERIFY(writeTemplate("A", marks));
    clearMarkList(marks);
    QCOMPARE(QDir(templateDir()).entryList(QDir::Files), QStringList{"A.xml"});
    Loaded loaded;
    QVERIFY(sameMarks(loaded.map.value("A"), one));
}

void tst_TemplateFile::emptyListIsNotWritten()
{
    QVERIFY(!writeTemplate("empty", MarkList()));
    QVERIFY(!QFile::exists(templateDir() + "/empty.xml"));
}

void tst_TemplateFile::namesWithSurroundingBlanksAreKept()
{
    MarkList marks = makeMarks(kThree);
    QVERIFY(writeTemplate("  Form B ", marks));
    clearMarkList(marks);
    QVERIFY(QFile::exists(templateDir() + "/  Form B .xml"));
    Loaded loaded;
    QCOMPARE(loaded.map.keys(), QStringList{"  Form B "});
}

void tst_TemplateFile::unsafeNamesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mustNotExist");  // relative to the template directory
    QTest::addColumn<bool>("pathRefused");      // refused before the file system is asked

    QTest::newRow("parent directory") << "../evil"
                                      << "../evil.xml" << true;
    QTest::newRow("two levels up") << "../../evil2"
                                   << "../../evil2.xml" << true;
    QTest::newRow("sub-directory") << "sub/x"
                                   << "sub" << true;
    QTest::newRow("backslash separator") << "..\\evil3"
                                         << "..\\evil3.xml" << true;
    QTest::newRow("absolute path") << QDir::tempPath() + "/penvora_abs_template"
                                   << "" << true;
    QTest::newRow("empty name, a hidden file that is never listed") << ""
                                                                    << ".xml" << true;
    QTest::newRow("NUL character") << QString("a") + QChar(0) + "b"
                                   << "a" << true;
    QTest::newRow("longer than a file name may be") << QString(300, 'n') << "" << false;
}

void tst_TemplateFile::unsafeNamesAreRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, mustNotExist);
    QFETCH(bool, pathRefused);
    const QString absolute = QDir::tempPath() + "/penvora_abs_template.xml";
    QFile::remove(absolute);

    MarkList marks = makeMarks(kThree);
    QVERIFY(!writeTemplate(name, marks));
    clearMarkList(marks);
    if (!mustNotExist.isEmpty())
        QVERIFY(!QFileInfo::exists(templateDir() + "/" + mustNotExist));
    QVERIFY(!QFile::exists(absolute));
    QVERIFY(!QFile::exists(dataDir() + "/evil.xml"));
    QVERIFY(QDir(templateDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    QCOMPARE(templateFilePath(name).isEmpty(), pathRefused);
}

void tst_TemplateFile::lenientReader_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QList<MarkRecord>>("marks");

    QTest::newRow("root Marks, element mark, no Type: kind 1")
        << QByteArray(
               "<Marks><mark><Page>2</Page><Rect left=\"1\" top=\"2\" right=\"131\" bottom=\"66\"/></mark>"
               "<MARK><Page>3</Page></MARK></Marks>")
        << QList<MarkRecord>{{2, QRect(1, 2, 130, 64), 1}, {3, QRect(), 1}};
    QTest::newRow("Rect without right and bottom: width -left, height -top")
        << QByteArray(
               "<Template><Mark><Page>1</Page><Rect left=\"10\" top=\"20\"/><Type>2</Type></Mark></Template>")
        << QList<MarkRecord>{{1, QRect(10, 20, -10, -20), 2}};
    QTest::newRow("other elements skipped, child names compared with their case")
        << QByteArray(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<T><Note>x</Note><Mark><page>4</page>"
               "<Page>5</Page><type>2</type><Extra/><Type>9</Type></Mark><Other><Mark/></Other></T>")
        << QList<MarkRecord>{{5, QRect(), 9}};
    QTest::newRow("numbers that are not numbers become 0")
        << QByteArray(
               "<Template><Mark><Page>two</Page><Rect left=\"a\" top=\"5\" right=\"20\" "
               "bottom=\"b\"/><Type>x</Type></Mark></Template>")
        << QList<MarkRecord>{{0, QRect(0, 5, 20, -5), 0}};
    QTest::newRow("empty mark element takes the defaults")
        << QByteArray("<Template><Mark/></Template>") << QList<MarkRecord>{{0, QRect(), 1}};
}

void tst_TemplateFile::lenientReader()
{
    QFETCH(QByteArray, xml);
    QFETCH(QList<MarkRecord>, marks);
    writeFile(templateDir() + "/hand.xml", xml);
    Loaded loaded;
    QCOMPARE(loaded.map.keys(), QStringList{"hand"});
    const MarkList& got = loaded.map.value("hand");
    QCOMPARE(got.size(), marks.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i]->page, marks[i].page);
        QCOMPARE(got[i]->area, marks[i].area);
        QCOMPARE(got[i]->kind, marks[i].kind);
    }
}

void tst_TemplateFile::unreadableFilesAreNotListed()
{
    writeFile(templateDir() + "/broken.xml", "<Template><Mark>");
    writeFile(templateDir() + "/nomarks.xml", "<Template><Page>1</Page></Template>");
    writeFile(templateDir() + "/empty.xml", "");
    writeFile(templateDir() + "/notes.txt", "<Template><Mark/></Template>");
    QVERIFY(QDir(templateDir()).mkdir("folder.xml"));
    writeFile(templateDir() + "/good.xml", "<Template><Mark/></Template>");
    Loaded loaded;
    QCOMPARE(loaded.map.keys(), QStringList{"good"});
    MarkList marks;
    QVERIFY(!readTemplate(templateDir() + "/missing.xml", marks));
    QVERIFY(!readTemplate(templateDir() + "/broken.xml", marks));
    QVERIFY(marks.isEmpty());
}

void tst_TemplateFile::namesFromFileNames()
{
    writeFile(templateDir() + "/a.xml", "<Template><Mark><Page>1</Page></Mark></Template>");
    writeFile(templateDir() + "/a.xml.xml", "<Template><Mark><Page>2</Page></Mark></Template>");
    writeFile(templateDir() + "/Form.XML", "<Template><Mark><Page>3</Page></Mark></Template>");
    writeFile(templateDir() + "/b.Xml", "<Template><Mark><Page>4</Page></Mark></Template>");
    Loaded loaded;
    // Both a-files are named "a": the later in name order ("a.xml.xml") wins. The filter takes
    // any case; only a lower-case ".xml" is taken off the name.
    QCOMPARE(loaded.map.keys(), QStringList({"Form.XML", "a", "b.Xml"}));
    QCOMPARE(loaded.map.value("a").size(), 1);
    QCOMPARE(loaded.map.value("a").first()->page, 2);
    QCOMPARE(loaded.map.value("Form.XML").first()->page, 3);
}

void tst_TemplateFile::readTemplateAppends()
{
    writeFile(templateDir() + "/one.xml", "<Template><Mark><Page>7</Page></Mark></Template>");
    MarkList marks = makeMarks({{1, QRect(), 1}});
    QVERIFY(readTemplate(templateDir() + "/one.xml", marks));
    QCOMPARE(marks.size(), 2);
    QCOMPARE(marks[1]->page, 7);
    clearMarkList(marks);
}

void tst_TemplateFile::detailLine_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    QTest::newRow("signature and fingerprint")
        << 1 << QRect(10, 20, 128, 64) << 3 << "第1页 位置(10,20) 尺寸(128,64) 类型(签名|指纹)\n";
    QTest::newRow("signature only") << 12 << QRect(0, 0, 300, 150) << 1
                                    << "第12页 位置(0,0) 尺寸(300,150) 类型(签名)\n";
    QTest::newRow("fingerprint only")
        << 2 << QRect(-5, 7, 1, 2) << 2 << "第2页 位置(-5,7) 尺寸(1,2) 类型(指纹)\n";
    QTest::newRow("neither bit") << 0 << QRect() << 4 << "第0页 位置(0,0) 尺寸(0,0) 类型()\n";
}

void tst_TemplateFile::detailLine()
{
    QFETCH(int, page);
    QFETCH(QRect, area);
    QFETCH(int, kind);
    QFETCH(QString, line);
    QCOMPARE(templateDetailLine(MarkRecord{page, area, kind}), line);
}

QTEST_MAIN(tst_TemplateFile)
#include "tst_TemplateFile.moc"
