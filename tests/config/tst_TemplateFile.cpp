// Mark template files: writing, reading (also hand-written files), listing, detail lines and
// the names that may not become file names.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "config/ConfigFileIo.h"
#include "config/DataDir.h"
#include "config/TemplateFile.h"
#include "tests/config/HostileFiles.h"

namespace {
// The records are heap copies owned by the caller, who must pass the list to clearMarkList. The
// writer does not take them over, so the tests free them after each write.
MarkList makeMarks(const QList<MarkRecord>& values)
{
    MarkList list;
    for (const MarkRecord& v : values)
        list.append(new MarkRecord(v));
    return list;
}

// Owns the records of a loaded map for the length of a test.
struct Loaded {
    // Reads the folder at the moment the object is created, so declare it after the files are in
    // place. A failed QCOMPARE or QVERIFY returns from the test at once, and the destructor still
    // frees the records then. Do not copy one: both copies would clear the same records.
    TemplateMap map = loadTemplates();
    ~Loaded() { clearTemplates(map); }
};

// Writes raw bytes past the template writer, for files that the writer itself would not produce.
// The file is closed on return, so it can be read back straight away.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Order counts: record i is compared with record i. The sizes are compared first so that the loop
// cannot run past the end of the shorter list.
bool sameMarks(const MarkList& a, const QList<MarkRecord>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i]->page != b[i].page || a[i]->area != b[i].area || a[i]->kind != b[i].kind)
            return false;
    return true;
}

// The pages run 1, 3, 2 on purpose, so a reader or writer that sorted the marks would be noticed.
// The kinds 3, 1 and 2 cover each bit alone and both together.
const QList<MarkRecord> kThree = {
    {1, QRect(10, 20, 128, 64), 3}, {3, QRect(400, 900, 200, 100), 1}, {2, QRect(0, 0, 300, 150), 2}};
}  // namespace

// Lets a list of records be the type of a test data column. It has to stand before the first use
// of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(QList<MarkRecord>)

class tst_TemplateFile : public QObject {
    Q_OBJECT

private slots:
    // Switches QStandardPaths to its test locations before the first path is asked for, so the
    // user's own folders are left alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Called before each test function and again for each data row. Many checks compare the whole
    // content of the folder, so leftovers from an earlier case would make them fail.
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
    void nameRules_data();
    void nameRules();
    void reservedDeviceNames_data();
    void reservedDeviceNames();
    void hostileFilesAreNotListed();
    void fifosAreNotWaitedOn_data();
    void fifosAreNotWaitedOn();
    void aFullDiskKeepsTheOldTemplate();
    void savingOverALinkReplacesTheLinkOnly_data();
    void savingOverALinkReplacesTheLinkOnly();
    void listedNamesKnowTheirFiles();
};

// The round trip: what is written must come back with the same pages, areas, kinds and order,
// under the same name.
void tst_TemplateFile::saveThreeAndLoadThemBack()
{
    MarkList marks = makeMarks(kThree);
    QVERIFY(writeTemplate("A", marks));
    clearMarkList(marks);
    Loaded loaded;
    QCOMPARE(loaded.map.keys(), QStringList{"A"});
    QVERIFY(sameMarks(loaded.map.value("A"), kThree));
}

// Pins the file down line by line, indentation included, so that files already saved stay readable
// by whatever relies on this form.
void tst_TemplateFile::fileFormat()
{
    MarkList marks = makeMarks({{2, QRect(100, 200, 300, 150), 3}, {1, QRect(5, 6, 7, 8), 2}});
    QVERIFY(writeTemplate("form", marks));
    clearMarkList(marks);
    QFile f(templateDir() + "/form.xml");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The lines are fetched with value(), which gives an empty string past the end, so a file that
    // is too short fails a comparison instead of reading out of bounds.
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
    // right is left plus width, 100 + 300 = 400, and bottom is top plus height, 200 + 150 = 350.
    // These are not QRect::right() and bottom(), which are one less.
    QCOMPARE(first.value("top"), QStringLiteral("200"));
    QCOMPARE(first.value("right"), QStringLiteral("400"));
    QCOMPARE(first.value("bottom"), QStringLiteral("350"));
    QCOMPARE(lines.value(5), QStringLiteral("        <Type>3</Type>"));
    QCOMPARE(lines.value(6), QStringLiteral("    </Mark>"));
    QCOMPARE(lines.value(7), QStringLiteral("    <Mark>"));
    QCOMPARE(lines.value(8), QStringLiteral("        <Page>1</Page>"));
    // The same sums for the second mark: 5 + 7 = 12 and 6 + 8 = 14.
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
    // The old records are freed before the variable takes the new list, since the list holds plain
    // pointers and would lose them.
    clearMarkList(marks);
    const QList<MarkRecord> one = {{5, QRect(1, 2, 130, 70), 1}};
    marks = makeMarks(one);
    QVERIFY(writeTemplate("A", marks));
    clearMarkList(marks);
    // A single file shows that the second save replaced the first instead of adding a numbered
    // copy or a backup next to it.
    QCOMPARE(QDir(templateDir()).entryList(QDir::Files), QStringList{"A.xml"});
    Loaded loaded;
    QVERIFY(sameMarks(loaded.map.value("A"), one));
}

// A template without marks would not be listed anyway, so the writer refuses it and leaves no file
// behind.
void tst_TemplateFile::emptyListIsNotWritten()
{
    QVERIFY(!writeTemplate("empty", MarkList()));
    QVERIFY(!QFile::exists(templateDir() + "/empty.xml"));
}

// The blanks belong to the name, both in the file name and in the listed key; neither writing nor
// loading trims them.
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
    // Each row gives a name that must not be saved. mustNotExist is the path a careless writer
    // would have created, left empty where there is none to look for in this way.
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
    // Joined to the folder or taken as it stands, this path is not covered by mustNotExist; the
    // test looks for the absolute file itself.
    QTest::newRow("absolute path") << QDir::tempPath() + "/penvora_abs_template"
                                   << "" << true;
    QTest::newRow("empty name, a hidden file that is never listed") << ""
                                                                    << ".xml" << true;
    // A file name ends at a NUL in the system's calls, so without a refusal this would quietly
    // create a file called "a".
    QTest::newRow("NUL character") << QString("a") + QChar(0) + "b"
                                   << "a" << true;
    // The name breaks no rule on characters, so it does get a path. The refusal comes from the
    // file system, as common ones allow 255 bytes per name; the write must report that as a
    // failure.
    QTest::newRow("longer than a file name may be") << QString(300, 'n') << "" << false;
}

void tst_TemplateFile::unsafeNamesAreRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, mustNotExist);
    QFETCH(bool, pathRefused);
    // This file lies outside the folder that init empties, so one left by an earlier run has to be
    // removed first or the check below would blame the wrong run.
    const QString absolute = QDir::tempPath() + "/penvora_abs_template.xml";
    QFile::remove(absolute);

    MarkList marks = makeMarks(kThree);
    QVERIFY(!writeTemplate(name, marks));
    clearMarkList(marks);
    if (!mustNotExist.isEmpty())
        QVERIFY(!QFileInfo::exists(templateDir() + "/" + mustNotExist));
    QVERIFY(!QFile::exists(absolute));
    // "../evil" resolves to the data folder, one level above the templates.
    QVERIFY(!QFile::exists(dataDir() + "/evil.xml"));
    // Hidden entries are listed too, since an empty name would give the file ".xml". Nothing at
    // all may be left, temporary files included.
    QVERIFY(QDir(templateDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // An empty path from templateFilePath means that the name was refused before any file was
    // touched.
    QCOMPARE(templateFilePath(name).isEmpty(), pathRefused);
}

void tst_TemplateFile::lenientReader_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QList<MarkRecord>>("marks");

    // The root may have any name and the mark element any case. The size is worked out from the
    // edges, 131 - 1 = 130 by 66 - 2 = 64; a missing Type counts as 1 and a missing Rect as an
    // empty one.
    QTest::newRow("root Marks, element mark, no Type: kind 1")
        << QByteArray(
               "<Marks><mark><Page>2</Page><Rect left=\"1\" top=\"2\" right=\"131\" bottom=\"66\"/></mark>"
               "<MARK><Page>3</Page></MARK></Marks>")
        << QList<MarkRecord>{{2, QRect(1, 2, 130, 64), 1}, {3, QRect(), 1}};
    // Missing edges are read as 0, so the width is 0 - 10 = -10 and the height 0 - 20 = -20. The
    // reader passes such sizes on as they are.
    QTest::newRow("Rect without right and bottom: width -left, height -top")
        << QByteArray(
               "<Template><Mark><Page>1</Page><Rect left=\"10\" top=\"20\"/><Type>2</Type></Mark></Template>")
        << QList<MarkRecord>{{1, QRect(10, 20, -10, -20), 2}};
    // The lower-case page and type are ignored, so page 5 and kind 9 win. The Mark inside Other is
    // not counted, because only direct children of the root are taken as marks.
    QTest::newRow("other elements skipped, child names compared with their case")
        << QByteArray(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<T><Note>x</Note><Mark><page>4</page>"
               "<Page>5</Page><type>2</type><Extra/><Type>9</Type></Mark><Other><Mark/></Other></T>")
        << QList<MarkRecord>{{5, QRect(), 9}};
    // left "a" becomes 0, so the width is 20 - 0 = 20; bottom "b" becomes 0, so the height is 0 -
    // 5 = -5. The 0 for Type differs from the 1 used when Type is missing.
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
    // Ends the test on a mismatch, so the loop can index both lists. Comparing field by field here
    // names the differing value in the failure message, which sameMarks would not.
    QCOMPARE(got.size(), marks.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i]->page, marks[i].page);
        QCOMPARE(got[i]->area, marks[i].area);
        QCOMPARE(got[i]->kind, marks[i].kind);
    }
}

// Each file has a different reason to be left out: XML that breaks off, no mark, no content,
// another ending, and a folder with a fitting name. good.xml shows that these do not stop the rest
// from loading.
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
    // A read that fails returns false and adds nothing to the list, whether the file is missing or
    // its XML breaks off.
    QVERIFY(!readTemplate(templateDir() + "/missing.xml", marks));
    QVERIFY(!readTemplate(templateDir() + "/broken.xml", marks));
    QVERIFY(marks.isEmpty());
}

void tst_TemplateFile::namesFromFileNames()
{
    // Each file has its own page number, so the page found under a name tells which file it came
    // from.
    writeFile(templateDir() + "/a.xml", "<Template><Mark><Page>1</Page></Mark></Template>");
    writeFile(templateDir() + "/a.xml.xml", "<Template><Mark><Page>2</Page></Mark></Template>");
    writeFile(templateDir() + "/Form.XML", "<Template><Mark><Page>3</Page></Mark></Template>");
    writeFile(templateDir() + "/b.Xml", "<Template><Mark><Page>4</Page></Mark></Template>");
    Loaded loaded;
    // Both a-files are named "a": the later in name order ("a.xml.xml") wins. The filter takes
    // any case; only a lower-case ".xml" is taken off the name.
    QCOMPARE(loaded.map.keys(), QStringList({"Form.XML", "a", "b.Xml"}));
    // One mark, not two: the second file with the same name replaces the first one's marks instead
    // of adding to them.
    QCOMPARE(loaded.map.value("a").size(), 1);
    QCOMPARE(loaded.map.value("a").first()->page, 2);
    QCOMPARE(loaded.map.value("Form.XML").first()->page, 3);
}

// The list is not cleared first, so a caller that wants just the file's marks has to pass an empty
// one. The record already there stays in front and is freed together with the new one.
void tst_TemplateFile::readTemplateAppends()
{
    writeFile(templateDir() + "/one.xml", "<Template><Mark><Page>7</Page></Mark></Template>");
    MarkList marks = makeMarks({{1, QRect(), 1}});
    QVERIFY(readTemplate(templateDir() + "/one.xml", marks));
    QCOMPARE(marks.size(), 2);
    QCOMPARE(marks[1]->page, 7);
    clearMarkList(marks);
}

// The kind is read bit by bit: 1 gives 签名, 2 gives 指纹, and 3 gives both with a bar between them.
// With 4 neither bit is set, and the brackets stay but are empty.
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

// Needed so that the rule set can be a column of the test data below.
Q_DECLARE_METATYPE(FileNameRules)

void tst_TemplateFile::nameRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<FileNameRules>("rules");
    QTest::addColumn<bool>("refused");
    const auto unix = FileNameRules::Unix;
    const auto win = FileNameRules::Windows;
    // The rows with `unix` are also saved and listed by the test; those with `win` are checked by
    // name only.
    QTest::newRow("plain name") << "合同A" << unix << false;
    QTest::newRow("surrounding blanks are kept") << "  Form B " << unix << false;
    QTest::newRow("dots inside the name") << "v1.2 final" << unix << false;
    // Just the lower-case ".xml" is taken off when listing, so this name comes back unchanged and
    // is allowed, whereas "a.xml" is not.
    QTest::newRow("upper-case XML inside is listed as typed") << "a.XML" << unix << false;
    QTest::newRow("blank") << "   " << unix << true;
    QTest::newRow("folder path") << "contracts/2024" << unix << true;
    QTest::newRow("backslash on Linux too") << "a\\b" << unix << true;
    QTest::newRow("dot") << "." << unix << true;
    QTest::newRow("dot dot") << ".." << unix << true;
    QTest::newRow("hidden") << ".hidden" << unix << true;
    QTest::newRow(".xml inside would be listed without it") << "a.xml" << unix << true;
    QTest::newRow(".xml in the middle") << "x.xmlfoo" << unix << true;
    // The same two names, "CON" and "a:b", return further down under the Windows rules, where they
    // are refused. The verdict has to follow the rule set passed in and not the name alone.
    QTest::newRow("device name is a file on Linux") << "CON" << unix << false;
    QTest::newRow("colon is a file on Linux") << "a:b" << unix << false;
    QTest::newRow("Windows: device name") << "CON" << win << true;
    QTest::newRow("Windows: device name with extension") << "nul.txt" << win << true;
    QTest::newRow("Windows: colon") << "a:b" << win << true;
    QTest::newRow("Windows: question mark") << "why?" << win << true;
    QTest::newRow("Windows: quote") << "say \"x\"" << win << true;
    QTest::newRow("Windows: tab") << "a\tb" << win << true;
    QTest::newRow("Windows: ordinary name") << "合同 2024-01" << win << false;
    QTest::newRow("Windows: CONSOLE is not a device") << "CONSOLE" << win << false;
}

void tst_TemplateFile::nameRules()
{
    QFETCH(QString, name);
    QFETCH(FileNameRules, rules);
    QFETCH(bool, refused);
    QCOMPARE(!templateNameProblem(name, rules).isEmpty(), refused);
    // Writing goes by the rules of the system the test runs on, so a name judged by the Windows
    // rules says nothing about what a save would do here.
    if (rules != FileNameRules::Unix)
        return;
    // Under this system's rules: what is accepted is saved and listed under that very name.
    MarkList marks = makeMarks(kThree);
    // The writer and templateNameProblem must agree: a name with a reported problem is not
    // written, and one without is.
    QCOMPARE(writeTemplate(name, marks), !refused);
    clearMarkList(marks);
    Loaded loaded;
    QCOMPARE(loaded.map.keys(), refused ? QStringList() : QStringList{name});
    // The folder holds the one file that was saved or, after a refusal, nothing, not even a hidden
    // or temporary file.
    QVERIFY(QDir(templateDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size() ==
            (refused ? 0 : 1));
}

// Case does not matter, and what counts is the part before the first dot with blanks at its end
// dropped: "aux.tar.gz" is AUX and "CON .x" is CON, but "a.CON" is plain "a".
void tst_TemplateFile::reservedDeviceNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("reserved");
    for (const char* n : {"CON", "con", "Prn", "AUX", "NUL", "COM1", "com9", "LPT1", "lpt9", "COM0", "CONIN$",
                          "conout$", "NUL.txt", "aux.tar.gz", "CON .x"})
        QTest::newRow(n) << QString::fromLatin1(n) << true;
    QTest::newRow("COM superscript one") << QStringLiteral("COM\u00B9") << true;
    QTest::newRow("LPT superscript three") << QStringLiteral("LPT\u00B3") << true;
    // Near misses that must stay usable: COM and LPT need exactly one digit after them, so "COM"
    // and "COM10" are both free, and a device name with other letters around it is free as well.
    for (const char* n : {"CONSOLE", "COM10", "COM", "LPT", "xCON", "NULL", "AUX1", "COMA", "a.CON"})
        QTest::newRow(n) << QString::fromLatin1(n) << false;
    // Unicode counts this character as a digit, so a general digit test would wrongly reserve the
    // name.
    QTest::newRow("COM with an Arabic-Indic digit") << QStringLiteral("COM\u0661") << false;
}

void tst_TemplateFile::reservedDeviceNames()
{
    QFETCH(QString, name);
    QFETCH(bool, reserved);
    QCOMPARE(isReservedDeviceName(name), reserved);
    // The Windows rules must reach the same verdict. This works because none of the names in the
    // data breaks another rule, so add only names here that are fine in every other respect.
    QCOMPARE(!templateNameProblem(name, FileNameRules::Windows).isEmpty(), reserved);
}

// Tries the limits on depth and size from the reader's side: deep.xml is far over the depth limit,
// atlimit.xml is just inside it and must still load.
void tst_TemplateFile::hostileFilesAreNotListed()
{
    const QByteArray mark = "<Mark><Page>1</Page></Mark>";
    writeFile(templateDir() + "/deep.xml", hostile::nested("Template", mark, 50000));
    writeFile(templateDir() + "/atlimit.xml", hostile::nested("Template", mark, kMaxXmlDepth - 1));
    // The padding alone fills the size limit and the tags take the file over it. Its content is
    // otherwise valid, so its size is the sole reason to leave it out.
    writeFile(templateDir() + "/huge.xml",
              "<Template>" + mark + "<!--" + QByteArray(int(kMaxTemplateFileBytes), ' ') + "--></Template>");
    Loaded loaded;
    QCOMPARE(loaded.map.keys(), QStringList{"atlimit"});
    MarkList marks;
    QVERIFY(!readTemplate(templateDir() + "/deep.xml", marks));
    QVERIFY(!readTemplate(templateDir() + "/huge.xml", marks));
    QVERIFY(marks.isEmpty());
}

// Opening a FIFO for reading normally blocks until someone opens the other end, so one such entry
// in the folder could hang the whole listing.
void tst_TemplateFile::fifosAreNotWaitedOn_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("a FIFO named like a template") << false;
    QTest::newRow("a template that links to a FIFO") << true;
}

void tst_TemplateFile::fifosAreNotWaitedOn()
{
    QFETCH(bool, throughLink);
    QTemporaryDir outside;
    // For the link case the FIFO lies outside the folder and only a link to it bears the template
    // name, so looking at the entry itself without following it would not reveal the FIFO.
    const QString fifo = throughLink ? outside.filePath("fifo") : templateDir() + "/fifo.xml";
    QVERIFY(hostile::makeFifo(fifo));
    if (throughLink)
        QVERIFY(QFile::link(fifo, templateDir() + "/fifo.xml"));
    writeFile(templateDir() + "/good.xml", "<Template><Mark/></Template>");
    // A marker value: if the function below did not run to its end, the comparison fails instead
    // of passing by accident.
    QStringList names{"not read"};
    QVERIFY(hostile::returnsWithoutWaiting(fifo, [&] {
        TemplateMap map = loadTemplates();
        names = map.keys();
        clearTemplates(map);
    }));
    QCOMPARE(names, QStringList{"good"});
    // Saving under that name does not write into the FIFO either.
    MarkList marks = makeMarks(kThree);
    QVERIFY(hostile::returnsWithoutWaiting(fifo, [&] { writeTemplate("fifo", marks); }));
    clearMarkList(marks);
    // The path still does not lead to a regular file, so the save has not put one in the FIFO's
    // place.
    QVERIFY(!QFileInfo(fifo).isFile());
}

// A save that fails halfway must leave the earlier template byte for byte as it was, so new
// content may replace the old file only once it is complete.
void tst_TemplateFile::aFullDiskKeepsTheOldTemplate()
{
    MarkList marks = makeMarks(kThree);
    QVERIFY(writeTemplate("A", marks));
    clearMarkList(marks);
    const QByteArray old = hostile::readBytes(templateDir() + "/A.xml");
    QList<MarkRecord> many;
    // Two hundred marks need far more room than the three in the old file plus 100 bytes, so the
    // write is sure to run out partway and not before it has begun.
    for (int i = 0; i < 200; ++i)
        many.append({i + 1, QRect(i, i, 128, 64), 3});
    marks = makeMarks(many);
    {
        // The limit lasts as long as this object. The block ends it before the file is read back,
        // so the later checks run under normal conditions.
        hostile::DiskFullAfter full(old.size() + 100);
        QVERIFY(!writeTemplate("A", marks));
    }
    clearMarkList(marks);
    QCOMPARE(hostile::readBytes(templateDir() + "/A.xml"), old);
    Loaded loaded;
    QCOMPARE(loaded.map.keys(), QStringList{"A"});
    QVERIFY(sameMarks(loaded.map.value("A"), kThree));
    // No partly written file may stay behind, under a hidden name or otherwise.
    QCOMPARE(QDir(templateDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"A.xml"});
}

void tst_TemplateFile::savingOverALinkReplacesTheLinkOnly_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("link to a file outside the folder") << true;
    QTest::newRow("dangling link to a path outside the folder") << false;
}

// Saving must not write through a link, as that would change or create a file outside the template
// folder. The link itself is replaced by a regular file of the same name.
void tst_TemplateFile::savingOverALinkReplacesTheLinkOnly()
{
    QFETCH(bool, targetExists);
    QTemporaryDir outside;
    const QString target = outside.filePath("precious.xml");
    const QByteArray precious = "<Template><Mark><Page>9</Page></Mark></Template>";
    if (targetExists)
        writeFile(target, precious);
    QVERIFY(QFile::link(target, templateDir() + "/A.xml"));
    MarkList marks = makeMarks(kThree);
    QVERIFY(writeTemplate("A", marks));
    clearMarkList(marks);
    if (targetExists)
        QCOMPARE(hostile::readBytes(target), precious);
    else
        QVERIFY(!QFileInfo::exists(target));
    const QFileInfo written(templateDir() + "/A.xml");
    // Checked apart from isFile, which follows links and would also be true for a link to a
    // regular file.
    QVERIFY(!written.isSymLink());
    QVERIFY(written.isFile());
    Loaded loaded;
    QVERIFY(sameMarks(loaded.map.value("A"), kThree));
    QCOMPARE(QDir(templateDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"A.xml"});
}

// The optional map gives the file behind each listed name, which a caller needs because the path
// cannot be worked out from the name: "a" here stands for a.xml.xml.
void tst_TemplateFile::listedNamesKnowTheirFiles()
{
    writeFile(templateDir() + "/a.xml", "<Template><Mark><Page>1</Page></Mark></Template>");
    writeFile(templateDir() + "/a.xml.xml", "<Template><Mark><Page>2</Page></Mark></Template>");
    writeFile(templateDir() + "/Form.XML", "<Template><Mark><Page>3</Page></Mark></Template>");
    writeFile(templateDir() + "/broken.xml", "<Template>");
    QMap<QString, QString> files;
    TemplateMap map = loadTemplates(&files);
    // broken.xml is in neither map, so each listed name has a file and no file is given for a name
    // that is not listed.
    QCOMPARE(files.keys(), map.keys());
    QCOMPARE(files.value("a"), templateDir() + "/a.xml.xml");  // the file whose marks are listed
    QCOMPARE(map.value("a").first()->page, 2);
    QCOMPARE(files.value("Form.XML"), templateDir() + "/Form.XML");
    clearTemplates(map);
}

QTEST_MAIN(tst_TemplateFile)
#include "tst_TemplateFile.moc"
