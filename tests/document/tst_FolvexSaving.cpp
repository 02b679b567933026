// Saving the signed copy, judged by independent tools and by what is left on the disk: what
// the copy keeps of the source (signatures), documents that need repair, and saves that fail
// (a full disk, a killed process, targets that must not be replaced blindly).
#include "document/folvex.h"
#include "tests/document/ExternalTools.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/PageRaster.h"
#include "tests/support/PdfFixtures.h"
#include "tests/support/StdoutCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poppler-document.h>

#include <cstdio>
#include <memory>
#include <regex>

using namespace fixtures;

// QTest::addColumn and QFETCH carry values through QVariant, so the two column types that are not
// Qt's own are registered here. The damage rows and the closing rows depend on it.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(fixtures::Damage)

namespace {

// Keeps a document open from memory. The handle is opened on the storage of bytes, so bytes must
// be declared before h: members are initialised in declaration order, and with the two swapped h
// would be opened on a string not yet constructed.
struct Doc {
    explicit Doc(std::string pdf)
        : bytes(std::move(pdf)),
          h(OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int>(bytes.size())))
    {
    }
    // The destructor body runs before the members are destroyed, so the buffer is still there
    // while the handle closes. It also closes the handle when a failing QVERIFY returns early from
    // a test.
    ~Doc() { ClosePdf(h); }
    const std::string bytes;
    PdfHandle* const h;
};

// The counterpart of Doc for documents opened from a path, where there are no bytes to keep. It
// closes its handle on every return from the test, including the early ones of QVERIFY.
struct Handle {
    explicit Handle(PdfHandle* h) : h(h) {}
    ~Handle() { ClosePdf(h); }
    PdfHandle* h;
};

const Rgba kRed{255, 0, 0, 255};

bool stampRed(PdfHandle* h, int page, int x, int y, int w = 100, int hgt = 100)
{
    StdoutCapture quiet;
    const std::string png = solidPng(w, hgt, kRed);
    const int pos[2] = {x, y};
    return InsertImageFromData(h, page, reinterpret_cast<const unsigned char*>(png.data()),
                               static_cast<int>(png.size()), pos, nullptr);
}

// Box around all the red on the page, so any red besides the stamp would widen it. The position
// checks built on it allow one pixel either way, for edges that fall between pixels.
PixelRect redOf(const Raster& r)
{
    return boundsOf(r, [](uint32_t p) { return near(p, 255, 0, 0, 40); });
}

// This program's temporaries in a folder.
QStringList temporariesIn(const QString& dir)
{
    // The temporaries' names begin with a dot, as in .real.pdf.folvex-AbC123.tmp, and entryList
    // leaves such files out unless QDir::Hidden is given. Without it the checks for an empty list
    // would pass whatever was left behind.
    return QDir(dir).entryList(QStringList{"*.folvex-*.tmp"}, QDir::Files | QDir::Hidden | QDir::System);
}

// Looks the program up in PATH. Tests ask first and skip when it is absent, so a machine without
// the tool does not show up as a failed save.
bool have(const char* program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

}  // namespace

// A slot ending in _data supplies the rows for the slot of the same name, which then runs once per
// row. The other tests make their own input and run once.
class tst_FolvexSaving : public QObject {
    Q_OBJECT

private slots:
    void signedSourceKeepsItsSignature();
    void encryptedCompressedDocumentsAreUpdatedInPlace_data();
    void encryptedCompressedDocumentsAreUpdatedInPlace();
    void damagedDocumentsAreRepairedAndStampedInTheSamePlace_data();
    void damagedDocumentsAreRepairedAndStampedInTheSamePlace();
    void aFullDiskIsNeverReportedSaved();
    void killedSavesLeaveTheTargetWholeAndTheirTemporariesAreCleared();
    void targetsThatMustNotBeReplacedBlindly();
    void typesetManualsGetTheirStampsWhereTheMarksWere_data();
    void typesetManualsGetTheirStampsWhereTheMarksWere();
    void closingAfterAFailedSave_data();
    void closingAfterAFailedSave();
    void anUpdateOfALongDocumentHoldsOnlyTheStampedPages();

private:
    // One folder for the whole run, removed when the test object goes. Tests therefore use
    // different file names, while the rows of one test save over the copy left by the row before.
    QTemporaryDir m_dir;
    std::string path(const char* name) const { return m_dir.filePath(name).toStdString(); }
};

// A PDF signature covers byte ranges of the file as it was signed. It stays valid only if those
// bytes are kept exactly and the stamps are appended after them, and pdfsig is the judge of that
// here.
void tst_FolvexSaving::signedSourceKeepsItsSignature()
{
    if (!have("certutil") || !have("pdfsig"))
        QSKIP("NSS certutil and pdfsig are needed to make a signed document");
    // A self-signed signer in a fresh NSS database, and a document it signs.
    QTemporaryDir nss;
    const QString db = "sql:" + nss.path();
    // certutil takes its random seed from this file through -z. Without it, it would ask for
    // keystrokes at a terminal and the test could not run unattended.
    QVERIFY(writeFile(nss.filePath("noise").toStdString(), std::string(64, 'n') + garbageBytes()));
    QCOMPARE(runTool("certutil", {"-N", "-d", db, "--empty-password"}).exitCode, 0);
    const ToolResult made = runTool("certutil", {"-S", "-s", "CN=Test Signer", "-n", "signer", "-x", "-t", "CT,C,C",
                                                 "-d", db, "-z", nss.filePath("noise"), "-k", "rsa", "-g", "2048",
                                                 "-v", "12", "--keyUsage", "digitalSignature,nonRepudiation"});
    QVERIFY2(made.exitCode == 0, qPrintable(made.output));
    const std::string plain = path("to-sign.pdf"), signedPdf = path("signed.pdf");
    QVERIFY(writeFile(plain, mixedSizes()));
    const ToolResult sign = runTool("pdfsig", {"-add-signature", "-nssdir", db, "-nick", "signer",
                                               QString::fromStdString(plain), QString::fromStdString(signedPdf)});
    QVERIFY2(sign.exitCode == 0, qPrintable(sign.output));
    // Counts the lines that report a valid signature. A signature that is lost and one that no
    // longer verifies both give 0, so comparing with 1 catches either.
    auto valid = [&](const std::string& file) {
        const ToolResult r = runTool("pdfsig", {"-nssdir", db, QString::fromStdString(file)});
        return r.output.count("Signature Validation: Signature is Valid.");
    };
    // Checked on the untouched document first, so that a failure after saving can be put down to
    // the save and not to the tools that made the source.
    QCOMPARE(valid(signedPdf), 1);

    const std::string source = readFile(signedPdf);
    Doc opened(source);
    QVERIFY(opened.h);
    QVERIFY(stampRed(opened.h, 0, 200, 200));
    QVERIFY(stampRed(opened.h, 2, 50, 50, 40, 40));
    const std::string saved = path("signed-stamped.pdf");
    QVERIFY(FileSaveAs(opened.h, saved.c_str()));
    QCOMPARE(valid(saved), 1);
    QString report;
    QVERIFY2(qpdfCheckClean(saved, &report), qPrintable(report));
    // 200 units is 150 points, so the first stamp covers 150 to 225 and (190, 190) lies inside it.
    // The 40-unit stamp on page 2 covers 37.5 to 67.5, which holds (50, 50).
    QVERIFY(near(renderFile(saved, 0).at(190, 190), 255, 0, 0));
    QVERIFY(near(renderFile(saved, 2).at(50, 50), 255, 0, 0));
}

void tst_FolvexSaving::encryptedCompressedDocumentsAreUpdatedInPlace_data()
{
    QTest::addColumn<QStringList>("encryption");
    QTest::newRow("AES-256") << QStringList{"256"};
    QTest::newRow("AES-128") << QStringList{"128", "--use-aes=y"};
    QTest::newRow("RC4 128 bit") << QStringList{"128", "--use-aes=n"};
}

void tst_FolvexSaving::encryptedCompressedDocumentsAreUpdatedInPlace()
{
    QFETCH(QStringList, encryption);
    if (!have("qpdf"))
        QSKIP("qpdf is needed to make the document");
    // Owner password only, objects in object streams, a cross-reference stream: as current
    // writers produce documents.
    const std::string plain = path("plain.pdf"), source = path("compressed.pdf");
    QVERIFY(writeFile(plain, mixedSizes()));
    QStringList args{"--allow-weak-crypto", "--encrypt", "", "owner"};
    // The first item of each row is the key length, which qpdf reads right after the two
    // passwords. The bare -- then ends the encryption options; what follows belongs to the output
    // as a whole.
    args << encryption << "--" << "--object-streams=generate" << QString::fromStdString(plain)
         << QString::fromStdString(source);
    const ToolResult made = runTool("qpdf", args);
    QVERIFY2(made.exitCode == 0, qPrintable(made.output));
    const std::string original = readFile(source);
    Doc doc(original);
    QVERIFY(doc.h);
    QVERIFY(stampRed(doc.h, 1, 300, 120));
    const std::string saved = path("compressed_signed.pdf");
    QVERIFY(FileSaveAs(doc.h, saved.c_str()));
    const std::string bytes = readFile(saved);
    // The source must be an untouched prefix of the copy. What lies beyond its size is the update,
    // which the next checks search alone, since the source has an encryption dictionary and a
    // cross-reference stream too.
    QCOMPARE(bytes.substr(0, original.size()), original);
    const std::string update = bytes.substr(original.size());
    QVERIFY(update.find("/Type /XRef") != std::string::npos);
    QVERIFY(update.find("/Standard") == std::string::npos);  // no encryption dictionary of its own
    QString report;
    QVERIFY2(qpdfCheckClean(saved, &report), qPrintable(report));
    std::unique_ptr<poppler::document> reopened(poppler::document::load_from_file(saved));
    QVERIFY(reopened && reopened->is_encrypted() && !reopened->is_locked());
    const PixelRect red = redOf(renderFile(saved, 1));
    // 300 and 120 units are 225 and 90 points, and the 100-unit width adds 75, so the right edge
    // is at 300.
    QVERIFY(std::abs(red.x0 - 225) <= 1 && std::abs(red.y0 - 90) <= 1 && std::abs(red.x1 - 300) <= 1);
}

void tst_FolvexSaving::damagedDocumentsAreRepairedAndStampedInTheSamePlace_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::newRow("startxref points into the header") << Damage::WrongStartxref;
    QTest::newRow("every cross-reference offset is wrong") << Damage::WrongOffsets;
    QTest::newRow("no startxref") << Damage::NoStartxref;
    QTest::newRow("junk before the header") << Damage::JunkBeforeHeader;
    QTest::newRow("stream lengths far too large") << Damage::WrongStreamLengths;
}

// The same stamps go into an intact document and a damaged copy of it, and the two saved files are
// compared page by page. The intact one supplies the expected places, so no coordinates are
// written down here.
void tst_FolvexSaving::damagedDocumentsAreRepairedAndStampedInTheSamePlace()
{
    QFETCH(Damage, damage);
    const std::string intact = mixedSizes();
    Doc good(intact), bad(damagedCopy(intact, damage));
    QVERIFY(good.h);
    QVERIFY(bad.h);
    for (PdfHandle* h : {good.h, bad.h}) {
        QVERIFY(stampRed(h, 1, 300, 120));  // the Letter landscape page
        QVERIFY(stampRed(h, 2, 20, 40, 60, 30));
    }
    const std::string a = path("intact.pdf"), b = path("repaired.pdf");
    QVERIFY(FileSaveAs(good.h, a.c_str()));
    QVERIFY(FileSaveAs(bad.h, b.c_str()));
    QString report;
    QVERIFY2(qpdfCheckClean(b, &report), qPrintable(report));
    for (int page = 0; page < 3; ++page) {
        const Raster ra = renderFile(a, page), rb = renderFile(b, page);
        QVERIFY(rb.valid());
        QCOMPARE(rb.width, ra.width);
        const PixelRect x = redOf(ra), y = redOf(rb);
        // Page 0 gets no stamp in either document. Comparing emptiness, not just coordinates,
        // catches a stamp that repair has moved to another page or dropped.
        QCOMPARE(y.empty(), x.empty());
        QVERIFY(std::abs(x.x0 - y.x0) <= 1 && std::abs(x.y0 - y.y0) <= 1 && std::abs(x.x1 - y.x1) <= 1 &&
                std::abs(x.y1 - y.y1) <= 1);
    }
}

// Uses a small file system of its own, so that writes really run out of space without touching the
// machine's disk. A save must then return false and leave the old copy, the source and the folder
// as they were.
void tst_FolvexSaving::aFullDiskIsNeverReportedSaved()
{
    if (!have("mount") || !have("umount"))
        QSKIP("mount is needed to make a small file system");
    QTemporaryDir mnt;
    const ToolResult mounted = runTool("mount", {"-t", "tmpfs", "-o", "size=2m", "tmpfs", mnt.path()});
    if (mounted.exitCode != 0)
        QSKIP(qPrintable("cannot mount a 2 MB tmpfs here (root and mount rights needed): " + mounted.output));
    // Unmounts on every way out of the test. Locals are destroyed in reverse order, so the
    // document declared further down is closed before the unmount, and the mount point's folder is
    // removed after it. Moving this below the document would unmount while the document is still
    // open.
    struct Unmount {
        QString where;
        ~Unmount() { runTool("umount", {where}); }
    } unmount{mnt.path()};
    const std::string dir = mnt.path().toStdString();
    const std::string oldCopy = dir + "/contract_signed.pdf";
    const std::string old = a4Page();
    QVERIFY(writeFile(oldCopy, old));
    const std::string sourceFile = dir + "/contract.pdf";
    QVERIFY(writeFile(sourceFile, manyPages(30)));

    StdoutCapture quiet;
    Handle doc(OpenPdfFromFile(sourceFile.c_str()));
    QVERIFY(doc.h);
    QVERIFY(stampRed(doc.h, 0, 100, 100, 300, 300));
    // How big the copy is, measured on a roomy disk.
    const std::string roomy = path("measure.pdf");
    QVERIFY(FileSaveAs(doc.h, roomy.c_str()));
    const off_t need = static_cast<off_t>(readFile(roomy).size());
    // Half of this is left free in the second round below. The limit makes that more than 8192
    // bytes, enough for a save to begin writing before the space ends.
    QVERIFY(need > 16384);

    // Fill the disk, then give back less than the copy needs.
    const std::string filler = dir + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(fd >= 0);
    const std::string block(4096, 'x');
    off_t filled = 0;
    for (;;) {
        // A write may take only part of the block when space is nearly gone, so the bytes really
        // written are added up. The loop ends when nothing more fits, and filled is then the exact
        // size of the filler.
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n <= 0)
            break;
        filled += n;
    }
    ::close(fd);
    // With 0 spare the copy has no room from the start; with half the needed size it runs out
    // partway through. Both lengths are taken from filled, so the rounds do not add up.
    for (off_t spare : {off_t(0), need / 2}) {
        QVERIFY(::truncate(filler.c_str(), filled - spare) == 0);
        QVERIFY2(!FileSaveAs(doc.h, oldCopy.c_str()), "a cut copy was reported saved");
        QCOMPARE(readFile(oldCopy), old);
        QVERIFY(!FileSaveAs(doc.h, (dir + "/new_signed.pdf").c_str()));
        QVERIFY(!QFile::exists(QString::fromStdString(dir + "/new_signed.pdf")));
        // Over its own source: the source stays whole.
        QVERIFY(!FileSaveAs(doc.h, sourceFile.c_str()));
        // Compared with freshly built pages, which relies on manyPages giving the same bytes on
        // each call.
        QCOMPARE(readFile(sourceFile), manyPages(30));
        // A temporary left by a failed save would also use up the little space given back, so it
        // would disturb the attempts after it.
        QCOMPARE(temporariesIn(mnt.path()), QStringList());
    }
    // With room again, the same handle saves.
    QVERIFY(::unlink(filler.c_str()) == 0);
    QVERIFY(FileSaveAs(doc.h, oldCopy.c_str()));
    QVERIFY(near(renderFile(oldCopy, 0).at(100, 100), 255, 0, 0));
}

// A helper process saves over the same target again and again and is killed without warning.
// QProcess::kill sends SIGKILL on Unix, so the helper gets no chance to tidy up: the target has to
// be whole at any moment.
void tst_FolvexSaving::killedSavesLeaveTheTargetWholeAndTheirTemporariesAreCleared()
{
    const QString helper = QString(PENVORA_BINARY_DIR) + "/tests/document/folvex_save_loop";
    QVERIFY(QFile::exists(helper));
    QTemporaryDir dir;
    const std::string source = dir.filePath("source.pdf").toStdString();
    const std::string target = dir.filePath("source_signed.pdf").toStdString();
    QVERIFY(writeFile(source, manyPages(200)));
    int leftBehind = 0;
    for (int round = 0; round < 12; ++round) {
        QProcess saver;
        saver.setProcessChannelMode(QProcess::MergedChannels);
        saver.start(helper, {QString::fromStdString(source), QString::fromStdString(target)});
        QVERIFY(saver.waitForStarted());
        // Let it finish one to three saves, then kill it in the middle of the next.
        const int saves = 1 + round % 3;
        QByteArray seen;
        QElapsedTimer waited;
        waited.start();
        // Also ends after a minute or when the helper exits by itself, so a broken helper cannot
        // hang the test. The check after the loop then fails and prints its output, error messages
        // included because the channels are merged.
        while (seen.count("saved\n") < saves && waited.elapsed() < 60000 && saver.state() == QProcess::Running) {
            saver.waitForReadyRead(1000);
            seen += saver.readAll();
        }
        QVERIFY2(seen.count("saved\n") >= saves, seen.constData());
        saver.kill();
        QVERIFY(saver.waitForFinished());
        // The target is always a whole copy.
        QString report;
        QVERIFY2(qpdfCheckClean(target, &report), qPrintable(report));
        QVERIFY(near(renderFile(target, 0).at(80, 80), 255, 0, 0));
        // Only reported, not checked: a kill may fall between two saves and leave nothing, so no
        // particular number can be expected.
        leftBehind = std::max(leftBehind, static_cast<int>(temporariesIn(dir.path()).size()));
    }
    qInfo("temporaries left by killed saves, at most: %d", leftBehind);
    // The next save into the folder clears them.
    Doc doc(a4Page());
    // The target has another name than the one the killed saves wrote to. The clearing must
    // therefore go by the folder and the pattern of temporary names, not by the name of the file
    // being saved.
    QVERIFY(FileSaveAs(doc.h, dir.filePath("another.pdf").toLocal8Bit().constData()));
    QCOMPARE(temporariesIn(dir.path()), QStringList());
}

void tst_FolvexSaving::targetsThatMustNotBeReplacedBlindly()
{
    QTemporaryDir dir;
    auto at = [&](const char* name) { return dir.filePath(name).toStdString(); };
    Doc doc(a4Page());
    QVERIFY(stampRed(doc.h, 0, 100, 100));

    // A symbolic link: the file it points to gets the copy, the link stays a link.
    const std::string real = at("real.pdf"), link = at("link.pdf");
    QVERIFY(writeFile(real, "old"));
    // The link text is relative, so it is resolved from the link's folder and not from the working
    // directory of the process.
    QVERIFY(::symlink("real.pdf", link.c_str()) == 0);
    QVERIFY(FileSaveAs(doc.h, link.c_str()));
    QVERIFY(QFileInfo(QString::fromStdString(link)).isSymLink());
    QVERIFY(near(renderFile(real, 0).at(80, 80), 255, 0, 0));
    // A link to a file not yet there: created where the link points.
    const std::string dangling = at("dangling.pdf");
    QVERIFY(::symlink("made-by-save.pdf", dangling.c_str()) == 0);
    QVERIFY(FileSaveAs(doc.h, dangling.c_str()));
    QVERIFY(QFileInfo(QString::fromStdString(dangling)).isSymLink());
    QVERIFY(renderFile(at("made-by-save.pdf"), 0).valid());

    // A file the user may not write is refused, even where the folder is writable.
    const std::string locked = at("locked.pdf");
    QVERIFY(writeFile(locked, "keep me"));
    QVERIFY(::chmod(locked.c_str(), 0444) == 0);
    // Renaming a new file over this one needs write permission on the folder only, so the system
    // would not stop it. The refusal has to come from looking at the file's own permissions.
    QVERIFY(!FileSaveAs(doc.h, locked.c_str()));
    QCOMPARE(readFile(locked), std::string("keep me"));
    QCOMPARE(QFileInfo(QString::fromStdString(locked)).permissions() & QFileDevice::WriteOwner, QFileDevice::Permissions());

    // A new copy gets ordinary permissions, a replaced one keeps the old file's.
    const std::string shared = at("shared.pdf");
    QVERIFY(writeFile(shared, "old"));
    QVERIFY(::chmod(shared.c_str(), 0640) == 0);
    QVERIFY(FileSaveAs(doc.h, shared.c_str()));
    struct stat st;
    QVERIFY(::stat(shared.c_str(), &st) == 0);
    // The mask removes the file type bits from st_mode. A copy put in place by renaming is a new
    // file, so the old mode of 0640 has to be carried over to it.
    QCOMPARE(st.st_mode & 0777, mode_t(0640));

    // Stale temporaries of this program are removed; one a save in progress holds is kept.
    const std::string stale = at(".real.pdf.folvex-AbC123.tmp"), busy = at(".other.pdf.folvex-XyZ789.tmp");
    // Differs from the stale one only in lacking the program's own mark in the name. It must
    // survive, since a cleanup with too wide a pattern would delete other programs' files.
    const std::string foreign = at(".real.pdf.other-AbC123.tmp");
    QVERIFY(writeFile(stale, "x") && writeFile(busy, "x") && writeFile(foreign, "x"));
    const int fd = ::open(busy.c_str(), O_RDONLY);
    // A flock lock belongs to the open file description, so another open of the same file
    // conflicts even within this process. That lets the test play the part of a second saver. The
    // lock ends with the descriptor, which is why it is closed only after the save.
    QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0);
    QVERIFY(FileSaveAs(doc.h, real.c_str()));
    ::close(fd);
    QVERIFY(!QFile::exists(QString::fromStdString(stale)));
    QVERIFY(QFile::exists(QString::fromStdString(busy)));
    QVERIFY(QFile::exists(QString::fromStdString(foreign)));
}

void tst_FolvexSaving::typesetManualsGetTheirStampsWhereTheMarksWere_data()
{
    // Real manuals typeset by TeX that Debian packages ship: their pages begin with cm pairs
    // that cancel each other.
    QTest::addColumn<QString>("file");
    QTest::newRow("libtasn1 manual (Texinfo)") << "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
    QTest::newRow("shared MIME-info specification") << "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";
}

void tst_FolvexSaving::typesetManualsGetTheirStampsWhereTheMarksWere()
{
    QFETCH(QString, file);
    if (!QFile::exists(file))
        QSKIP(qPrintable(file + " is not installed"));
    Doc doc(readFile(file.toStdString()));
    QVERIFY(doc.h);
    const int pages = GetPageCounts(doc.h);
    QVERIFY(pages > 5);
    std::vector<int> stamped;
    // Spreads the stamps over the manual: 40 pages give a step of 6 and stamps on pages 0, 6 and
    // so on to 36. A manual of 6 to 11 pages is stamped on every page.
    for (int page = 0; page < pages; page += std::max(1, pages / 6)) {
        QVERIFY(stampRed(doc.h, page, 100, 100, 200, 100));
        stamped.push_back(page);
    }
    const std::string saved = path("manual_signed.pdf");
    QVERIFY(FileSaveAs(doc.h, saved.c_str()));
    QString report;
    QVERIFY2(qpdfCheckClean(saved, &report), qPrintable(report));
    QCOMPARE(readFile(saved).substr(0, doc.bytes.size()), doc.bytes);
    for (int page : stamped) {
        // 200 x 100 page units at {100, 100}: 150 x 75 points at (75, 75) from the top-left.
        const PixelRect red = redOf(renderFile(saved, page));
        QVERIFY2(std::abs(red.x0 - 75) <= 1 && std::abs(red.y0 - 75) <= 1 && std::abs(red.x1 - 225) <= 1 &&
                     std::abs(red.y1 - 150) <= 1,
                 qPrintable(QString("page %1: red at %2,%3 - %4,%5").arg(page).arg(red.x0).arg(red.y0).arg(red.x1).arg(red.y1)));
    }
}

void tst_FolvexSaving::closingAfterAFailedSave_data()
{
    QTest::addColumn<std::string>("pdf");
    QTest::newRow("ordinary document") << a4Page();
    QTest::newRow("owner-password document") << ownerPasswordOnly(Cipher::Aes128);
    QTest::newRow("damaged document") << damagedCopy(a4Page(), Damage::WrongOffsets);
    // Inputs the fuzzer found: an object that announces another number than the table gives
    // it. Writing such a document as loaded, then freeing it, crashed.
    // And an encryption dictionary whose key length gives no key at all.
    for (const char* name : {"close-after-failed-save-1.pdf", "close-after-failed-save-2.pdf",
                             "close-after-failed-save-3.pdf", "cipher-without-key-length.pdf"}) {
        const std::string bytes = readFile(std::string(PENVORA_TEST_DATA) + "/../../fuzz/corpus/" + name);
        QTest::newRow(name) << bytes;
    }
    // Dictionaries nested far deeper than any document: the editing library's recursive parser
    // ran out of stack on the first stamp.
    {
        std::string deep;
        for (int i = 0; i < 50000; ++i)
            deep += "<< /A ";
        // Each of the 50000 dictionaries needs two closing brackets, hence 100000.
        deep += std::string(100000, '>');
        const std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R /Deep " + deep + " >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"};
        std::string pdf = "%PDF-1.4\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < objects.size(); ++i) {
            offsets.push_back(pdf.size());
            pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const size_t xref = pdf.size();
        pdf += "xref\n0 4\n0000000000 65535 f \n";
        for (size_t offset : offsets) {
            // A cross-reference entry is exactly 20 bytes: ten digits, a space, five digits, a
            // space, n, a space and a newline. The last byte of the array is for the terminating
            // zero.
            char line[21];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            pdf += line;
        }
        pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        QTest::newRow("dictionaries nested 50000 deep") << pdf;
    }
    // The same nesting packed into a compressed object stream, reached through a
    // cross-reference stream: the raw bytes show nothing deep.
    {
        std::string deep;
        for (int i = 0; i < 50000; ++i)
            deep += "<< /A ";
        deep += std::string(100000, '>');
        // The header of an object stream pairs object numbers with offsets: here object 4 at
        // offset 0. It is 4 bytes long, which is the /First value given below; the two must change
        // together.
        const std::string packed = "4 0 " + deep;
        // qCompress puts a 4-byte length of its own before the zlib data. FlateDecode expects the
        // zlib stream alone, so those bytes are cut off.
        const QByteArray zipped = qCompress(QByteArray::fromStdString(packed)).mid(4);  // zlib stream
        std::string pdf = "%PDF-1.5\n";
        // Indexed by object number. Slot 4 stays 0 because that object has no place of its own in
        // the file, only inside stream 5.
        std::vector<size_t> offsets(7, 0);
        auto add = [&](int number, const std::string& body) {
            offsets[number] = pdf.size();
            pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        };
        add(1, "<< /Type /Catalog /Pages 2 0 R /Deep 4 0 R >>");
        add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>");
        add(5, "<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length " + std::to_string(zipped.size()) +
                   " >>\nstream\n" + zipped.toStdString() + "\nendstream");
        const size_t xref = pdf.size();
        std::string rows;
        // Writes one 7-byte entry with the field widths 1, 4 and 2 announced in /W, high byte
        // first. An offset of 300 becomes the bytes 0, 0, 1, 44.
        auto row = [&](int type, uint32_t field2, uint16_t field3) {
            rows += char(type);
            for (int shift = 24; shift >= 0; shift -= 8)
                rows += char((field2 >> shift) & 0xff);
            rows += char(field3 >> 8);
            rows += char(field3 & 0xff);
        };
        // There is no /Index, so the rows stand for objects 0 to 6 in order and their sequence
        // must not change. The last row is for the cross-reference stream itself, whose offset was
        // taken before it was appended.
        row(0, 0, 65535);
        for (int n : {1, 2, 3})
            row(1, uint32_t(offsets[n]), 0);
        row(2, 5, 0);  // object 4: the first object of stream 5
        row(1, uint32_t(offsets[5]), 0);
        row(1, uint32_t(xref), 0);
        pdf += "6 0 obj\n<< /Type /XRef /Size 7 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) +
               " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        QTest::newRow("dictionaries nested 50000 deep in an object stream") << pdf;
    }
}

void tst_FolvexSaving::closingAfterAFailedSave()
{
    QFETCH(std::string, pdf);
    // A corpus file that yields no bytes fails here, so a wrong path cannot pass for a tested
    // document.
    QVERIFY(!pdf.empty());
    // Saves that fail, then one that succeeds, then closing: the process must keep running
    // and a copy reported saved must show the stamp.
    PdfHandle* h = OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int>(pdf.size()));
    QVERIFY(h);
    const bool stamped = stampRed(h, 0, 10, 10);
    QVERIFY(!FileSaveAs(h, path("no/such/folder/x.pdf").c_str()));
    // The target here is an existing folder, which cannot be replaced by a file. The failure
    // before it comes from a folder that does not exist.
    QVERIFY(!FileSaveAs(h, m_dir.path().toLocal8Bit().constData()));
    const std::string saved = path("after-failures.pdf");
    // The previous row saved under this name. Its copy is removed so that the stamp seen later can
    // only come from this row's save.
    QFile::remove(QString::fromStdString(saved));
    const bool ok = FileSaveAs(h, saved.c_str());
    ClosePdf(h);
    // Neither the stamp nor the last save has to succeed, since some of these documents may
    // rightly be refused. Only when both report success must the red show: the stamp covers 7.5 to
    // 82.5 points, and (20, 20) is inside.
    if (ok && stamped)
        QVERIFY(near(renderFile(saved, 0).at(20, 20), 255, 0, 0));
}

void tst_FolvexSaving::anUpdateOfALongDocumentHoldsOnlyTheStampedPages()
{
    const std::string pdf = manyPages(2000);
    const std::string source = path("long.pdf");
    QVERIFY(writeFile(source, pdf));
    Handle opened(OpenPdfFromFile(source.c_str()));
    QVERIFY(opened.h);
    QCOMPARE(GetPageCounts(opened.h), 2000);
    // The same image stampRed makes by default, built again here only for its size, which the
    // limit on the update uses.
    const std::string png = solidPng(100, 100, kRed);
    for (int page : {0, 999, 1999})
        QVERIFY(stampRed(opened.h, page, 50, 50));
    const std::string saved = path("long-stamped.pdf");
    QVERIFY(FileSaveAs(opened.h, saved.c_str()));
    const std::string copy = readFile(saved);
    QVERIFY(copy.size() > pdf.size());
    QCOMPARE(copy.compare(0, pdf.size(), pdf), 0);

    // The update: per stamp its image and two small content streams, the three pages replaced,
    // a cross-reference section and a trailer; nothing of the other 1997 pages.
    const std::string update = copy.substr(pdf.size());
    const std::regex header("(\\d+) 0 obj");
    // Takes /Size from the last trailer of the source: the number after its highest object. The
    // pattern ends in [\s\S]* because a plain dot would stop at the line end and leave the rest of
    // the trailer in the string.
    const size_t size = static_cast<size_t>(std::stoul(std::regex_replace(
        pdf.substr(pdf.rfind("/Size")), std::regex("^/Size (\\d+)[\\s\\S]*"), "$1")));
    int replaced = 0, added = 0;
    for (auto it = std::sregex_iterator(update.begin(), update.end(), header); it != std::sregex_iterator(); ++it) {
        const size_t number = std::stoul((*it)[1].str());
        // Numbers from /Size upwards did not exist in the source, so they are new objects. A lower
        // number means the update replaces an object, which is allowed only for the stamped pages.
        if (number >= size) {
            ++added;
            continue;
        }
        ++replaced;
        const std::string body = update.substr(static_cast<size_t>(it->position()), 200);
        QVERIFY2(body.find("/Type /Page") != std::string::npos || body.find("/Type/Page") != std::string::npos,
                 body.c_str());
    }
    QCOMPARE(replaced, 3);
    // Three stamps, each with one image and two content streams.
    QCOMPARE(added, 3 * 3);
    // Room for the three images plus 8 KiB for everything else, so an update that grew with the
    // length of the document would go over it.
    QVERIFY2(update.size() < 3 * png.size() + 8192, qPrintable(QString::number(update.size())));
    QVERIFY(near(renderFile(saved, 1999).at(40, 40), 255, 0, 0));
}

// No application object is created. The saver process is driven through blocking waitFor calls,
// which need no event loop.
QTEST_APPLESS_MAIN(tst_FolvexSaving)
#include "tst_FolvexSaving.moc"
