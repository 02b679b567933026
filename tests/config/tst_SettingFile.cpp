// setting.xml: what the reader makes of the files an operator may have, the limits applied
// for use, and the writer's output read back.
#include "config/ConfigFileIo.h"
#include "config/SettingConfig.h"
#include "config/SettingFile.h"
#include "tests/config/HostileFiles.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include <QtTest>

// Checks the settings reader, the clamping applied after it, and the writer, mostly with tables of
// rows fed to a short test body. Each reading row turns an XML snippet into a file, reads it into
// a fresh record and compares that with the defaults plus the changes the row names. Clamping is
// tested apart from reading, because the reader hands on some values, such as a height of 0, that
// only clampLoadedSettings() brings into range. The writer is tested by a round trip, by the shape
// of its XML and by targets that refuse the write. SettingConfig is declared a metatype because
// the rows carry whole records as a column.
Q_DECLARE_METATYPE(SettingConfig)

namespace {
// Wraps sections in the declaration and the Configure root, so a row states only what it is about.
// The root adds one level of nesting, which the depth rows below have to count.
QByteArray configure(const QByteArray& inner)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Configure>" + inner + "</Configure>\n";
}

// Starts from a default record and applies only the row's changes. Fields a row does not name are
// therefore expected at their defaults, so a reader that touches a neighbouring setting fails the
// row too.
SettingConfig defaultsWith(std::function<void(SettingConfig&)> change)
{
    SettingConfig c;
    change(c);
    return c;
}

// Compares field by field, so a failure names the setting that differs. A field added to
// SettingConfig needs a line here, or differences in it go unnoticed. QCOMPARE returns only from
// this helper: a mismatch marks the test as failed, but the calling test carries on with its next
// statement.
void compareSettings(const SettingConfig& a, const SettingConfig& b)
{
    QCOMPARE(a.markSize, b.markSize);
    QCOMPARE(a.markType, b.markType);
    QCOMPARE(a.pageSync, b.pageSync);
    QCOMPARE(a.soundEnabled, b.soundEnabled);
    QCOMPARE(a.fingerThreshold, b.fingerThreshold);
    QCOMPARE(a.pdfTemplate, b.pdfTemplate);
    QCOMPARE(a.defaultSaveDir, b.defaultSaveDir);
    QCOMPARE(a.signTitleHidden, b.signTitleHidden);
    QCOMPARE(a.signTitle, b.signTitle);
    QCOMPARE(a.signAreaMode, b.signAreaMode);
    QCOMPARE(a.signButtonsHidden, b.signButtonsHidden);
    QCOMPARE(a.signDevice, b.signDevice);
    QCOMPARE(a.signScreenName, b.signScreenName);
    QCOMPARE(a.uiLanguage, b.uiLanguage);
    QCOMPARE(a.sealEnabled, b.sealEnabled);
    QCOMPARE(a.stationCertificate, b.stationCertificate);
    QCOMPARE(a.evidenceCertificate, b.evidenceCertificate);
    QCOMPARE(a.timestampServer, b.timestampServer);
    QCOMPARE(a.sealLevel, b.sealLevel);
    QCOMPARE(a.certifyFirstSeal, b.certifyFirstSeal);
    QCOMPARE(a.trustAnchorFolder, b.trustAnchorFolder);
    QCOMPARE(a.opaqueInk, b.opaqueInk);
    QCOMPARE(a.marksFromFields, b.marksFromFields);
    QCOMPARE(a.marksFromAnchors, b.marksFromAnchors);
    QCOMPARE(a.marksFromTags, b.marksFromTags);
}
}  // namespace

// Qt Test runs the private slots on one object, so the temporary directory is shared between the
// tests and their rows. Tests that count files or need a FIFO make a directory of their own.
class tst_SettingFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Puts the bytes into setting.xml and returns its path, or an empty string if the file cannot
    // be opened. Rows reuse the same name, so Truncate matters: without it the tail of a longer
    // earlier row could stay behind. The QFile closes on return, which flushes the bytes before
    // the reader opens the path.
    QString write(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("setting.xml"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        file.write(bytes);
        return path;
    }

private slots:
    // Qt Test pairs a slot with the one of the same name plus "_data" and runs it once per row.
    // The columns here must match the QFETCH names and types in read().
    void read_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<SettingConfig>("expected");

        // Sets the basic elements together, each to a value given explicitly in the expected
        // record.
        QTest::newRow("written form") << configure(
                                             "<Sign><MarkArea width=\"300\" height=\"200\" "
                                             "type=\"2\"/></Sign><Pdf><Page sync=\"false\"/></Pdf>"
                                             "<Other><Sound enable=\"false\"/><Finger "
                                             "threshold=\"75\"/><PdfTemplate>/forms/a.pdf</PdfTemplate>"
                                             "<DefaultSaveDir>/out</DefaultSaveDir></Other>")
                                      << true << defaultsWith([](SettingConfig& c) {
                                             c.markSize = QSize(300, 200);
                                             c.markType = 2;
                                             c.pageSync = false;
                                             c.soundEnabled = false;
                                             c.fingerThreshold = 75;
                                             c.pdfTemplate = QStringLiteral("/forms/a.pdf");
                                             c.defaultSaveDir = QStringLiteral("/out");
                                         });
        // Section names are accepted in lower case, but the elements inside them are matched
        // exactly. The markarea of 500 x 400 comes last, so if it counted it would replace the
        // expected 200 x 100.
        QTest::newRow("lower-case sections read like the written form; markarea is ignored")
            << configure(
                   "<sign><MarkArea width=\"200\" height=\"100\" type=\"3\"/><markarea width=\"500\" "
                   "height=\"400\"/></sign><pdf><Page sync=\"false\"/></pdf><other><Sound enable=\"false\"/>"
                   "</other>")
            << true << defaultsWith([](SettingConfig& c) {
                   c.markSize = QSize(200, 100);
                   c.markType = 3;
                   c.pageSync = false;
                   c.soundEnabled = false;
               });
        QTest::newRow("wrong-case elements are ignored")
            << configure(
                   "<Pdf><page sync=\"false\"/></Pdf><Other><sound "
                   "enable=\"false\"/><pdftemplate>x</pdftemplate>"
                   "</Other>")
            << true << SettingConfig();
        // The width decides whether a size is taken at all: a height alone changes nothing, while
        // in the next row a width alone gives 200 x 0. The reader keeps that 0; clamping later
        // raises it to 64.
        QTest::newRow("height without width leaves both")
            << configure("<Sign><MarkArea height=\"300\"/></Sign>") << true << SettingConfig();
        QTest::newRow("width without height reads height 0")
            << configure("<Sign><MarkArea width=\"200\"/></Sign>") << true
            << defaultsWith([](SettingConfig& c) { c.markSize = QSize(200, 0); });
        // The type is read independently of the size. 7 is out of range but comes through as it
        // is, since the limit on the type belongs to clampLoadedSettings().
        QTest::newRow("type alone") << configure("<Sign><MarkArea type=\"7\"/></Sign>") << true
                                    << defaultsWith([](SettingConfig& c) { c.markType = 7; });
        QTest::newRow("non-numeric sizes read as 0")
            << configure("<Sign><MarkArea width=\"w\" height=\"h\"/></Sign>") << true
            << defaultsWith([](SettingConfig& c) { c.markSize = QSize(0, 0); });
        // Case does not matter for the word "true". Page sync and sound are on by default, so a
        // plain default record is what "on" looks like.
        for (const char* on : {"True", "TRUE", "true"}) {
            QTest::addRow("sync and enable \"%s\" mean on", on)
                << configure(QByteArray("<Pdf><Page sync=\"") + on + "\"/></Pdf><Other><Sound enable=\"" +
                             on + "\"/></Other>")
                << true << SettingConfig();
        }
        // Anything but "true" switches the setting off, including "1" and an attribute that is
        // present but empty.
        for (const char* off : {"1", "yes", ""}) {
            QTest::addRow("sync and enable \"%s\" mean off", off)
                << configure(QByteArray("<Pdf><Page sync=\"") + off + "\"/></Pdf><Other><Sound enable=\"" +
                             off + "\"/></Other>")
                << true << defaultsWith([](SettingConfig& c) {
                       c.pageSync = false;
                       c.soundEnabled = false;
                   });
        }
        // Pairs of attribute text and expected threshold. Unlike the mark size, the threshold is
        // limited to 30..99 during the read itself: 20 becomes 30 and 150 becomes 99. The field is
        // unsigned, and -5 converted to unsigned is a huge number, which fits its landing on 99
        // and not on 30. Text that is no number ends at 30.
        const QList<QPair<const char*, unsigned>> thresholds = {
            {"20", 30}, {"150", 99}, {"-5", 99}, {"abc", 30}, {"30", 30}, {"99", 99}, {"45", 45}};
        for (const auto& t : thresholds) {
            QTest::addRow("threshold \"%s\"", t.first)
                << configure(QByteArray("<Other><Finger threshold=\"") + t.first + "\"/></Other>") << true
                << defaultsWith([t](SettingConfig& c) { c.fingerThreshold = t.second; });
        }
        QTest::newRow("repeated sections: the last wins")
            << configure("<Other><Finger threshold=\"40\"/></Other><Other><Finger threshold=\"50\"/></Other>")
            << true << defaultsWith([](SettingConfig& c) { c.fingerThreshold = 50; });
        // The threshold of 40 sits in an unknown section and then under an unknown attribute name;
        // neither may reach the record, and neither makes the file malformed.
        QTest::newRow("unknown sections and attributes are skipped")
            << configure("<Extra><Finger threshold=\"40\"/></Extra><Other><Finger level=\"40\"/></Other>")
            << true << SettingConfig();
        // The spaces around "d" are kept, since a path may contain them. The seal level, in a
        // later row, is trimmed instead.
        QTest::newRow("an empty PdfTemplate is an empty path")
            << configure("<Other><PdfTemplate/><DefaultSaveDir>  d  </DefaultSaveDir></Other>") << true
            << defaultsWith([](SettingConfig& c) { c.defaultSaveDir = QStringLiteral("  d  "); });
        QTest::newRow("any root element name")
            << QByteArray("<Root><Other><Finger threshold=\"41\"/></Other></Root>") << true
            << defaultsWith([](SettingConfig& c) { c.fingerThreshold = 41; });
        QTest::newRow("signing device, language and sealing")
            << configure(
                   "<Sign><SignDevice type=\"1\" screen=\"HDMI-1\"/></Sign><Other><Language>en</Language>"
                   "</Other><Seal><AutoSeal enable=\"TRUE\"/><StationCertificate>/c/station.p12"
                   "</StationCertificate><TimestampServer>http://tsa.example/</TimestampServer>"
                   "<EvidenceCertificate>/c/evidence.pem</EvidenceCertificate></Seal>")
            << true << defaultsWith([](SettingConfig& c) {
                   c.signDevice = 1;
                   c.signScreenName = QStringLiteral("HDMI-1");
                   c.uiLanguage = QStringLiteral("en");
                   c.sealEnabled = true;
                   c.stationCertificate = QStringLiteral("/c/station.p12");
                   c.timestampServer = QStringLiteral("http://tsa.example/");
                   c.evidenceCertificate = QStringLiteral("/c/evidence.pem");
               });
        // The lower-case section is entered, so the station certificate arrives, but autoseal does
        // not match AutoSeal and sealing keeps its default.
        QTest::newRow("lower-case seal section, wrong-case elements ignored")
            << configure("<seal><autoseal enable=\"true\"/><StationCertificate>s</StationCertificate></seal>")
            << true << defaultsWith([](SettingConfig& c) { c.stationCertificate = QStringLiteral("s"); });
        // The level is written with spaces around it and expected without them.
        QTest::newRow("seal level and certification after the older seal settings")
            << configure(
                   "<Seal><AutoSeal enable=\"TRUE\"/><TimestampServer>http://t/</TimestampServer>"
                   "<Level> B-LT </Level><Certify enable=\"true\"/></Seal>")
            << true << defaultsWith([](SettingConfig& c) {
                   c.sealEnabled = true;
                   c.timestampServer = QStringLiteral("http://t/");
                   c.sealLevel = QStringLiteral("B-LT");
                   c.certifyFirstSeal = true;
               });
        QTest::newRow("opaque ink")
            << configure("<Sign><MarkArea width=\"200\" height=\"100\"/><Ink opaque=\"TRUE\"/></Sign>")
            << true << defaultsWith([](SettingConfig& c) {
                   c.markSize = QSize(200, 100);
                   c.opaqueInk = true;
               });
        QTest::newRow("ink without its attribute stays translucent")
            << configure("<Sign><Ink/></Sign>") << true << SettingConfig();
        QTest::newRow("not XML") << QByteArray("<Configure><Sign>") << false << SettingConfig();
        // The document is well formed and a valid threshold comes before the deep part, yet the
        // expected record is all defaults: a refused file must not leave half of its settings
        // behind.
        QTest::newRow("50,000 nested elements are malformed, not a crash")
            << configure(hostile::nested("Other", "<Finger threshold=\"40\"/>", 50000)) << false
            << SettingConfig();
        // Configure is level 1 and Other level 2, so kMaxXmlDepth - 2 nested elements put the
        // deepest one exactly at kMaxXmlDepth. That depth must still be accepted; a change to the
        // wrapping elements has to change the 2.
        QTest::newRow("nesting at the limit still reads")
            << configure(hostile::nested("Other", "<Finger threshold=\"40\"/>", kMaxXmlDepth - 2)) << true
            << defaultsWith([](SettingConfig& c) { c.fingerThreshold = 40; });
        // The comment alone holds as many spaces as the limit allows bytes, so the markup around
        // it pushes the file over. The XML is otherwise well formed and shallow, which leaves its
        // size as the reason to refuse it.
        QTest::newRow("a file past the size limit is malformed")
            << configure("<Other><Finger threshold=\"40\"/></Other><!--" +
                         QByteArray(int(kMaxSettingFileBytes), ' ') + "-->")
            << false << SettingConfig();
        QTest::newRow("empty file") << QByteArray() << false << SettingConfig();
    }
    void read()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, ok);
        QFETCH(SettingConfig, expected);
        SettingConfig record;
        // The record is compared whether or not the read succeeds, so rows with ok = false also
        // check that a failed read leaves the defaults alone.
        QCOMPARE(readSettingFile(write(xml), record), ok);
        compareSettings(record, expected);
    }

    void missingFileIsNotRead()
    {
        SettingConfig record;
        // 77 serves as a marker: it would be lost if the reader reset the record before finding
        // that the file is missing.
        record.fingerThreshold = 77;
        QVERIFY(!readSettingFile(dir.filePath(QStringLiteral("none.xml")), record));
        QCOMPARE(record.fingerThreshold, 77u);
    }

    // The rows pin a width of 128..640, a height of 64..480 and a type of 1..3. Sizes move to the
    // nearest limit, so 1000 x 10 becomes 640 x 64, but a type out of range falls back to 1 from
    // either side: 7 becomes 1, not 3.
    void clampForUse_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("type");
        QTest::addColumn<QSize>("clampedSize");
        QTest::addColumn<int>("clampedType");
        QTest::newRow("1000 x 10 type 7") << QSize(1000, 10) << 7 << QSize(640, 64) << 1;
        QTest::newRow("height 0 from a missing attribute") << QSize(200, 0) << 1 << QSize(200, 64) << 1;
        QTest::newRow("height above 480") << QSize(128, 600) << 2 << QSize(128, 480) << 2;
        QTest::newRow("small width, type 0") << QSize(-3, 64) << 0 << QSize(128, 64) << 1;
        QTest::newRow("limits are kept") << QSize(640, 480) << 3 << QSize(640, 480) << 3;
    }
    // Here a value out of range goes back to the default and not to the nearest known one: device
    // 2 becomes 0, not 1. Languages are matched exactly, so "EN" is unknown and becomes the empty
    // string.
    void clampNewSettingsForUse_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("clampedDevice");
        QTest::addColumn<QString>("clampedLanguage");
        QTest::newRow("known values are kept") << 1 << "en" << 1 << "en";
        QTest::newRow("Chinese, dedicated screen") << 0 << "zh" << 0 << "zh";
        QTest::newRow("unknown device and language: defaults") << 2 << "fr" << 0 << "";
        QTest::newRow("negative device, upper-case language") << -1 << "EN" << 0 << "";
    }
    void clampNewSettingsForUse()
    {
        QFETCH(int, device);
        QFETCH(QString, language);
        SettingConfig record;
        record.signDevice = device;
        record.uiLanguage = language;
        clampLoadedSettings(record);
        QTEST(record.signDevice, "clampedDevice");
        QTEST(record.uiLanguage, "clampedLanguage");
    }
    // The level a record seals at: its own when it names one, else by the time-stamp server.
    void effectiveSealLevel_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("effective");
        QTest::newRow("an older file with a server: B-T, as before") << ""
                                                                     << "http://t/"
                                                                     << "B-T";
        QTest::newRow("an older file without one: B-B") << ""
                                                        << ""
                                                        << "B-B";
        QTest::newRow("a level of its own") << "B-LTA"
                                            << "http://t/"
                                            << "B-LTA";
        QTest::newRow("an unknown word follows the server") << "B-X"
                                                            << "http://t/"
                                                            << "B-T";
    }
    void effectiveSealLevel()
    {
        QFETCH(QString, level);
        QFETCH(QString, server);
        SettingConfig record;
        record.sealLevel = level;
        record.timestampServer = server;
        // The leading :: is needed because this slot has the same name as the free function and
        // would hide it. The call comes before clamping on purpose: with "B-X" and a server set,
        // the function itself has to get past the unknown word and answer B-T.
        QTEST(::effectiveSealLevel(record), "effective");
        clampLoadedSettings(record);
        // Clamping empties a level it does not know and keeps the others, an empty one included.
        // It does not write the effective level into the record, so an older file's empty level
        // stays empty.
        QCOMPARE(record.sealLevel, level == QLatin1String("B-X") ? QString() : level);
    }
    void clampForUse()
    {
        QFETCH(QSize, size);
        QFETCH(int, type);
        SettingConfig record;
        record.markSize = size;
        record.markType = type;
        clampLoadedSettings(record);
        QTEST(record.markSize, "clampedSize");
        QTEST(record.markType, "clampedType");
    }

    // The values must be ones the reader hands back unchanged: a threshold outside 30..99, for
    // instance, would come back altered and fail the comparison. Quotes, ampersands, angle
    // brackets and Chinese text in the paths and names check escaping and encoding on the way out
    // and in.
    void writeThenRead()
    {
        SettingConfig out;
        out.markSize = QSize(333, 222);
        out.markType = 3;
        out.pageSync = false;
        out.soundEnabled = false;
        out.fingerThreshold = 88;
        out.pdfTemplate = QStringLiteral("/表单/a <&> b.pdf");
        out.defaultSaveDir = QStringLiteral("/签名/out");
        // The window title is not part of the file. It is set here to show that it does not come
        // back, and cleared before the comparison so that the read record is expected to have
        // none.
        out.signTitle = QStringLiteral("not stored");
        out.signDevice = 1;
        out.signScreenName = QStringLiteral("DP \"2\" <&>");
        out.uiLanguage = QStringLiteral("zh");
        out.sealEnabled = true;
        out.stationCertificate = QStringLiteral("/证书/station.p12");
        out.evidenceCertificate = QStringLiteral("/证书/evidence.pem");
        out.timestampServer = QStringLiteral("https://tsa.example/?a=1&b=2");
        out.sealLevel = QStringLiteral("B-LTA");
        out.certifyFirstSeal = true;
        out.trustAnchorFolder = QStringLiteral("/证书/anchors & <roots>");
        out.opaqueInk = true;
        out.marksFromFields = false;
        out.marksFromTags = false;
        const QString path = dir.filePath(QStringLiteral("round.xml"));
        QVERIFY(writeSettingFile(path, out));
        SettingConfig in;
        QVERIFY(readSettingFile(path, in));
        out.signTitle.clear();
        compareSettings(in, out);

        // The file's shape: declaration, sections in order, four-space indentation, UTF-8.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
        // Besides the indentation, this pins Sign as a section on its own line with MarkArea
        // directly below it, which parsing the document would not reveal.
        QVERIFY(bytes.contains("\n    <Sign>\n        <MarkArea "));
        // Looks for the raw UTF-8 bytes of the path; character references would read back equally
        // well but fail here.
        QVERIFY(bytes.contains(QStringLiteral("/签名/out").toUtf8()));
        // The document is parsed again without the settings reader, whose tolerance for section
        // case and repeated sections could hide a change in what is written.
        QDomDocument doc;
        QVERIFY(doc.setContent(bytes));
        QStringList sections;
        for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull();
             e = e.nextSiblingElement())
            sections << e.tagName();
        // The sections and elements of older files keep their names, parents and order; newer
        // settings only add elements after them.
        QCOMPARE(sections, (QStringList{"Sign", "Pdf", "Other", "Seal", "Marks"}));
        QStringList sign, other;
        for (QDomElement e = doc.documentElement().firstChildElement("Sign").firstChildElement(); !e.isNull();
             e = e.nextSiblingElement())
            sign << e.tagName();
        // The inner parentheses keep the commas of the braced list from being taken as further
        // arguments of the macro.
        QCOMPARE(sign, (QStringList{"MarkArea", "SignDevice", "Ink"}));
        for (QDomElement e = doc.documentElement().firstChildElement("Other").firstChildElement();
             !e.isNull(); e = e.nextSiblingElement())
            other << e.tagName();
        QCOMPARE(other, (QStringList{"Sound", "Finger", "PdfTemplate", "DefaultSaveDir", "Language"}));
        const QDomElement area =
            doc.documentElement().firstChildElement("Sign").firstChildElement("MarkArea");
        QCOMPARE(area.attribute("width"), QStringLiteral("333"));
        QCOMPARE(area.attribute("type"), QStringLiteral("3"));
        QCOMPARE(doc.documentElement().firstChildElement("Pdf").firstChildElement("Page").attribute("sync"),
                 QStringLiteral("false"));
    }

    void writeFailsWhereNoFileCanBeOpened()
    {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("adir")));
        // A directory already holds this name, so the writer can neither open it nor put a file in
        // its place.
        QVERIFY(!writeSettingFile(dir.filePath(QStringLiteral("adir")), SettingConfig()));
        // The writer does not create missing parent directories; it reports failure instead.
        QVERIFY(!writeSettingFile(dir.filePath(QStringLiteral("no/such/dir/setting.xml")), SettingConfig()));
    }

    // /dev/full can be opened, but writes to it fail for lack of space. The error therefore shows
    // up only when data is written or flushed, and the writer has to check for it there, not just
    // at opening.
    void writeReportsAShortWrite()
    {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("needs /dev/full");
        QVERIFY(!writeSettingFile(QStringLiteral("/dev/full"), SettingConfig()));
        // A device is never swapped for a plain file.
        QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
    }

    void aFullDiskKeepsTheOldFile()
    {
        SettingConfig before;
        before.fingerThreshold = 42;
        before.pdfTemplate = QStringLiteral("/forms/kept.pdf");
        // A directory of its own, because the last check expects exactly one file in it.
        QTemporaryDir here;
        const QString path = here.filePath(QStringLiteral("full.xml"));
        QVERIFY(writeSettingFile(path, before));
        const QByteArray old = hostile::readBytes(path);
        SettingConfig after;
        after.pdfTemplate = QString(4000, QLatin1Char('x'));  // longer than the disk has room for
        {
            // The limit leaves room for the old file plus 100 bytes. The new one swaps a
            // 15-character path for 4000 characters, which makes it about 3,985 bytes longer, so
            // its write fails part-way. The block ends the limit before the checks below, since it
            // applies to the whole process.
            hostile::DiskFullAfter full(old.size() + 100);
            QVERIFY(!writeSettingFile(path, after));
        }
        QCOMPARE(hostile::readBytes(path), old);
        SettingConfig read;
        QVERIFY(readSettingFile(path, read));
        QCOMPARE(read.fingerThreshold, 42u);
        QCOMPARE(read.pdfTemplate, before.pdfTemplate);
        // Hidden files are listed as well, so a temporary file left under a dot name would be
        // noticed.
        QCOMPARE(QDir(here.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"full.xml"});  // no debris
    }

    void fifosAreNotWaitedOn_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("setting.xml is a FIFO") << false;
        QTest::newRow("setting.xml links to a FIFO") << true;
    }
    // Opening a FIFO for reading normally blocks until someone opens it for writing, so a reader
    // that opens the path without looking at what it is would hang. The second row reaches the
    // FIFO through a symbolic link, so looking at the link alone is not enough.
    void fifosAreNotWaitedOn()
    {
        QFETCH(bool, throughLink);
        QTemporaryDir here;
        const QString fifo = here.filePath(QStringLiteral("fifo"));
        QVERIFY(hostile::makeFifo(fifo));
        QString path = fifo;
        if (throughLink) {
            path = here.filePath(QStringLiteral("setting.xml"));
            QVERIFY(QFile::link(fifo, path));
        }
        // Starts as true so that the check below passes only if the reader really returned false.
        // The worker thread sets it, and returnsWithoutWaiting() joins that thread before
        // returning, so reading it afterwards is no race.
        bool read = true;
        QVERIFY(hostile::returnsWithoutWaiting(fifo, [&] {
            SettingConfig record;
            read = readSettingFile(path, record);
        }));
        QVERIFY(!read);
        // The writer must refuse the FIFO as well, and the next check makes sure it did not
        // replace it with a plain file.
        QVERIFY(!writeSettingFile(path, SettingConfig()));
        QVERIFY(QFileInfo(fifo).isReadable() && !QFileInfo(fifo).isFile());  // still the FIFO
    }
};

// The test class is defined in a .cpp file, so the moc output for its Q_OBJECT has to be included
// below; without it the meta-object, through which the slots are found, would be undefined at link
// time.
QTEST_MAIN(tst_SettingFile)
#include "tst_SettingFile.moc"
