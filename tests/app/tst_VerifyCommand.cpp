// "penvora --verify FILE" as a user runs it: the option parsed into its task, and the built
// program run without any display, its report and exit status read from outside.
#include "app/CommandLine.h"
#include "folvex.h"

#include "tests/support/PdfFixtures.h"
#include "tests/support/SealKeys.h"
#include "tests/support/SignedFixtures.h"

#include <regex>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Tests signature verification from two sides: parseCommandLine is called directly, and the built
// program is run as a child process whose output text and exit status are compared with table
// rows. Qt Test runs initTestCase first, which fills m_dir with the keys and certificates that
// later tests sign with. In the verdict test a case name travels through build, which makes the
// PDF bytes, then runProgram, then crossCheck, which asks pdfsig and openssl about some of the
// cases. The tables expect exit status 0 for valid and trusted, 1 for a failed or absent
// signature, and 3 for an intact signature whose signer or time stamp is not trusted.
class tst_VerifyCommand : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with parsing() by the _data suffix and runs parsing() once for each row.
    // The task is stored as an int so that the enum needs no metatype registration.
    void parsing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("task");
        QTest::addColumn<QString>("file");
        QTest::newRow("option then file")
            << QStringList{"penvora", "--verify", "copy.pdf"} << int(CommandLine::Task::Verify) << "copy.pdf";
        QTest::newRow("file then option")
            << QStringList{"penvora", "copy.pdf", "--verify"} << int(CommandLine::Task::Verify) << "copy.pdf";
        QTest::newRow("no file") << QStringList{"penvora", "--verify"} << int(CommandLine::Task::UsageError)
                                 << QString();
        QTest::newRow("two files") << QStringList{"penvora", "--verify", "a.pdf", "b.pdf"}
                                   << int(CommandLine::Task::UsageError) << QString();
        // Covers both spellings, "--trust a.pem" and "--trust=b.pem", on either side of --verify.
        // parsing() recognises this row by its "a.pem" argument and then expects both files in
        // command-line order.
        QTest::newRow("trust anchors before and after the option")
            << QStringList{"penvora", "--trust", "a.pem", "--verify", "--trust=b.pem", "copy.pdf"}
            << int(CommandLine::Task::Verify) << "copy.pdf";
        QTest::newRow("--trust without --verify") << QStringList{"penvora", "--trust", "a.pem", "copy.pdf"}
                                                  << int(CommandLine::Task::UsageError) << QString();
        QTest::newRow("--trust without its file") << QStringList{"penvora", "copy.pdf", "--verify", "--trust"}
                                                  << int(CommandLine::Task::UsageError) << QString();
        // After "--" an argument is a file name even when it starts with a dash, so "-x.pdf" must
        // come back as the file and not as an unknown option.
        QTest::newRow("a file name that looks like an option, after --")
            << QStringList{"penvora", "--verify", "--", "-x.pdf"} << int(CommandLine::Task::Verify)
            << "-x.pdf";
    }
    void parsing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, task);
        QFETCH(QString, file);
        const CommandLine c = parseCommandLine(arguments);
        QCOMPARE(int(c.task), task);
        // The file is compared only for a Verify result; the usage-error rows leave that column
        // empty and make no claim about what the parser stored.
        if (c.task == CommandLine::Task::Verify)
            QCOMPARE(c.file, file);
        if (arguments.contains("a.pem") && c.task == CommandLine::Task::Verify)
            QCOMPARE(c.trustFiles, (QStringList{"a.pem", "b.pem"}));
    }

    // No row passes --trust, so even the intact seal ends with status 3 and not 0. The changed
    // column is true only together with sealed.
    void theProgramReports_data()
    {
        QTest::addColumn<bool>("sealed");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("a sealed copy (its signer not trusted here)")
            << true << false << 3 << "Signature 1 (ETSI.CAdES.detached): valid, not trusted";
        QTest::newRow("a sealed copy changed afterwards") << true << true << 1 << "NOT VALID";
        QTest::newRow("an unsigned document") << false << false << 1 << "No signatures.";
    }
    // Makes its own directory and keys for each row instead of using m_dir and m_keys, so nothing
    // carries over from one row to the next.
    void theProgramReports()
    {
        QFETCH(bool, sealed);
        QFETCH(bool, changed);
        QFETCH(int, status);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        fixtures::SealKeys keys;
        QVERIFY(fixtures::makeSealKeys(dir.path().toStdString(), keys));
        const std::string plain = dir.filePath("plain.pdf").toStdString();
        const std::string copy = dir.filePath("copy.pdf").toStdString();
        QVERIFY(fixtures::writeFile(plain, fixtures::a4Page()));
        // Both branches write to the same path, copy.pdf, so the rest of the test need not know
        // whether the file carries a signature.
        if (sealed)
            QVERIFY(SealPdfFile(plain.c_str(), copy.c_str(), keys.stationP12.c_str(), keys.password.c_str(),
                                nullptr));
        else
            QVERIFY(fixtures::writeFile(copy, fixtures::a4Page()));
        if (changed) {
            std::string bytes = fixtures::readFile(copy);
            // Turns the first "100" into "200". One digit replaces another, so the length and all
            // byte offsets stay as they were and the file still parses; only the digest over the
            // signed bytes stops matching.
            const size_t at = bytes.find("100");  // a number of the page's drawing
            QVERIFY(at != std::string::npos);
            bytes[at] = '2';
            QVERIFY(fixtures::writeFile(copy, bytes));
        }

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no display variables left, a program that tried to open a window would fail here.
        // QT_QPA_PLATFORM goes too, because a value such as "offscreen" inherited from the test
        // run would hide that failure.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(env);
        // Standard error is merged into the output, so an error message from the program shows up
        // in the text printed when a check fails.
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(PENVORA_BINARY_DIR "/penvora"),
                      {"--verify", QString::fromStdString(copy)});
        // Blocks for up to 60 seconds. The exit status and code read below mean something only
        // once the process has ended.
        QVERIFY(program.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(program.readAll());
        // Checked before the exit code, because the code of a crashed process is not meaningful.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == status, qPrintable(output));
        QVERIFY2(output.contains(says), qPrintable(output));
        // Only the intact sealed row expects a status other than 1, so these details of coverage,
        // signer and evidence are asked of that row alone.
        if (status != 1) {
            QVERIFY2(output.contains("Covers: the whole file"), qPrintable(output));
            QVERIFY2(output.contains("Signer: CN=Test Station,O=Penvora Tests"), qPrintable(output));
            QVERIFY2(output.contains("Pen evidence: none"), qPrintable(output));
        }
    }

    // The verdict on files made to show each finding, through the real program.
    void verdicts_data()
    {
        // The make column is not just a label: build() compares it with its own literals, and
        // verdicts() and crossCheck() branch on it too, so a name must be changed in all of them
        // together.
        QTest::addColumn<QString>("make");
        QTest::addColumn<bool>("trust");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("an intact seal, its CA given with --trust") << "seal" << true << 0 << "The signature is valid.";
        // The same kind of file as in the row before, but without --trust: the verdict drops from
        // 0 to 3, which shows that trust comes from the given anchor and not from the CA
        // certificate inside the seal.
        QTest::newRow("an intact seal, no anchor for its CA") << "seal" << false << 3 << "signer not trusted (unknown issuer)";
        QTest::newRow("two seals") << "two seals" << true << 0 << "All 2 signatures are valid.";
        QTest::newRow("page 1 rewritten after the seal") << "content" << true << 1 << "changed after signing: page 1 content";
        QTest::newRow("an annotation added after the seal") << "annotation" << true << 1 << "annotation added on page 1";
        QTest::newRow("an annotation added under a certification that allows them")
            << "annotation under P=3" << true << 0 << "The signature is valid.";
        QTest::newRow("junk after the last %%EOF") << "junk" << true << 1 << "bytes after the end of the last revision";
        QTest::newRow("a trailing newline") << "newline" << true << 0 << "The signature is valid.";
        QTest::newRow("the evidence file swapped in a later update")
            << "swapped evidence" << true << 1 << "embedded file \"penvora-evidence-1.p7m\"";
        // Status 3 although the signer's CA is given with --trust: the untrusted party here is the
        // time stamp authority, so the signing time remains only a claim.
        QTest::newRow("a time stamp from an authority nobody trusts")
            << "untrusted tsa" << true << 3 << "(claimed by the signer, unproven)";
        QTest::newRow("a time stamp over other bytes") << "wrong imprint" << true << 1 << "the time stamp is not over this signature";
        QTest::newRow("an MD5 message digest") << "md5" << true << 1 << "weak algorithm: MD5 message digest";
        QTest::newRow("a SHA-1 message digest") << "sha1" << true << 1 << "weak algorithm: SHA-1 message digest";
        QTest::newRow("no signing-certificate attribute") << "no attribute" << true << 1 << "no signing-certificate attribute";
        QTest::newRow("a certification with no changes allowed, signed again")
            << "P=1 signed again" << true << 1 << "certified with no changes allowed";
        QTest::newRow("a document time stamp of a trusted authority after a seal")
            << "document time stamp" << true << 0 << "All 2 signatures are valid.";
        QTest::newRow("a trusted time stamp") << "trusted tsa" << true << 0 << "(proven by a trusted time stamp)";
        QTest::newRow("an RSA key of 1024 bits") << "weak key" << true << 1 << "weak algorithm: RSA key of 1024 bits";
        // The revocation data is itself added after the seal, yet the expected status is 3 and not
        // 1: the addition must not count as a forbidden change, while its content must still cost
        // the signer its trust.
        QTest::newRow("a signer the file's own CRL revokes") << "revoked" << true << 3 << "signer not trusted (revoked)";
        QTest::newRow("a signer an OCSP answer in the file revokes")
            << "revoked by ocsp" << true << 3 << "signer not trusted (revoked)";
        QTest::newRow("an evidence entry added to the seal in an unsigned update")
            << "unsigned evidence" << true << 1 << "Pen evidence: none";
    }
    void verdicts()
    {
        QFETCH(QString, make);
        QFETCH(bool, trust);
        QFETCH(int, status);
        QFETCH(QString, says);
        const std::string bytes = build(make.toStdString());
        // build() returns an empty string for a failed tool or a name it does not know. Without
        // this check an empty file would be verified, and rows expecting status 1 would fail for a
        // misleading reason.
        QVERIFY2(!bytes.empty(), "the case's file is made");
        const std::string file = m_dir.filePath("case.pdf").toStdString();
        QVERIFY(fixtures::writeFile(file, bytes));
        QStringList arguments;
        if (trust)
            arguments << "--trust" << QString::fromStdString(m_keys.caCert);
        arguments << "--verify" << QString::fromStdString(file);
        // The value -1 matches no row's status, so a run that times out or crashes cannot pass by
        // chance.
        int exitCode = -1;
        const QString output = runProgram(arguments, exitCode);
        QVERIFY2(exitCode == status, qPrintable(output));
        QVERIFY2(output.contains(says), qPrintable(output));
        // Runs on the file just judged and writes its helper files beside it. A failed check in
        // there returns only from crossCheck, so the lines below still run, but Qt Test records
        // the failure.
        crossCheck(make.toStdString(), file);
        if (make == "untrusted tsa")
            QVERIFY2(output.contains("Self-made Time Stamps (not trusted: self-signed)"), qPrintable(output));
        // The table row only proves that the added entry is not reported as pen evidence; this
        // second check proves that the update itself is reported as a change.
        if (make == "unsigned evidence")
            QVERIFY2(output.contains("changed after signing"), qPrintable(output));
    }

    // The settings' trust-anchor folder is trusted like a --trust file.
    void settingsTrustAnchorFolder()
    {
        const QString anchors = m_dir.filePath("anchors");
        QVERIFY(QDir().mkpath(anchors));
        // QFile::copy refuses to overwrite, so a copy left behind earlier would make the next line
        // fail.
        QFile::remove(anchors + "/ca.pem");
        QVERIFY(QFile::copy(QString::fromStdString(m_keys.caCert), anchors + "/ca.pem"));
        // runProgram points XDG_DATA_HOME at the "data" folder in m_dir, which is why the settings
        // file goes into data/penvora. The two paths must stay in step.
        const QString settingsDir = m_dir.filePath("data/penvora");
        QVERIFY(QDir().mkpath(settingsDir));
        QVERIFY(fixtures::writeFile((settingsDir + "/setting.xml").toStdString(),
                                    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Configure><Seal><TrustAnchorFolder>" +
                                        anchors.toStdString() + "</TrustAnchorFolder></Seal></Configure>\n"));
        const std::string file = m_dir.filePath("folder-case.pdf").toStdString();
        QVERIFY(fixtures::writeFile(file, sealFile(fixtures::a4Page())));
        int exitCode = -1;
        const QString trusted = runProgram({"--verify", QString::fromStdString(file)}, exitCode);
        // The settings are removed before the result is checked. If a check failed first, the file
        // would stay in m_dir and make the signer trusted in every later run that expects status
        // 3.
        QVERIFY(QFile::remove(settingsDir + "/setting.xml"));
        QVERIFY2(exitCode == 0, qPrintable(trusted));
        QVERIFY2(trusted.contains("Trust: trusted"), qPrintable(trusted));
        // The same file again without the settings must drop to 3, which proves that the 0 above
        // came from the anchor folder and nothing else.
        runProgram({"--verify", QString::fromStdString(file)}, exitCode);
        QCOMPARE(exitCode, 3);
    }

    // Our own seal on a certified document that allows no changes is refused, nothing written.
    void sealingRefusesACertificationWithoutChanges()
    {
        // spec(1) makes a certification that allows no changes, while spec(0) further down makes a
        // plain approval signature. The second is the counter-check: the refusal must depend on
        // the certification, not on the mere presence of a signature.
        const std::string certified = fixtures::signedUpdate(fixtures::a4Page(), spec(1));
        QVERIFY(!certified.empty());
        const std::string in = m_dir.filePath("certified.pdf").toStdString();
        const std::string out = m_dir.filePath("certified-sealed.pdf").toStdString();
        QVERIFY(fixtures::writeFile(in, certified));
        QVERIFY(PdfForbidsFurtherSignatures(in.c_str()));
        QVERIFY(!SealPdfFile(in.c_str(), out.c_str(), m_keys.stationP12.c_str(), m_keys.password.c_str(), nullptr));
        QVERIFY(!QFile::exists(QString::fromStdString(out)));
        const std::string approval = fixtures::signedUpdate(fixtures::a4Page(), spec(0));
        QVERIFY(fixtures::writeFile(in, approval));
        QVERIFY(!PdfForbidsFurtherSignatures(in.c_str()));
    }

    // Ten thousand fields added after the seal that share its signature dictionary: one
    // signature is reported (and fields of a signature are an allowed addition).
    void sharedSignatureReportedOnce()
    {
        std::string bytes = sealFile(fixtures::a4Page());
        QVERIFY(!bytes.empty());
        // Takes the first reference in the last /Fields array, the seal's own field. It goes first
        // in the new form's list, so the original signature stays reachable next to the added
        // fields.
        const std::smatch widget = lastMatch(bytes, std::regex(R"(/Fields\s*\[\s*(\d+) 0 R)"));
        QVERIFY(!widget.empty());
        const std::string value = "/V " + sigNumber(bytes) + " 0 R";
        unsigned next = fixtures::nextObjectNumber(bytes);
        std::map<unsigned, std::string> objects;
        std::string fields = widget[1].str() + " 0 R ";
        // Each new field has its own object number and name but the same /V. If the next free
        // number is 20, the fields take 20 to 10019 and the form becomes 10020.
        for (int i = 0; i < 10000; ++i) {
            objects[next] = "<< /FT /Sig /T (f" + std::to_string(i) + ") " + value + " >>";
            fields += std::to_string(next++) + " 0 R ";
        }
        const unsigned form = next++;
        objects[form] = "<< /Fields [" + fields + "] >>";
        // Assumes that the catalog is object 1 in files made from a4Page; the revocation cases in
        // build() rely on the same number.
        const unsigned root = 1;
        std::string catalog = fixtures::objectText(bytes, root);
        // Drops the old /AcroForm, whether a reference or a flat inline dictionary, because a
        // dictionary must not hold the same key twice. The new entry then goes before the last
        // ">>", which closes the outermost dictionary.
        catalog = std::regex_replace(catalog, std::regex(R"(/AcroForm\s*(\d+ 0 R|<<[^>]*>>))"), "");
        catalog.insert(catalog.rfind(">>"), " /AcroForm " + std::to_string(form) + " 0 R ");
        objects[root] = catalog;
        // Assigning to bytes invalidates the iterators held in widget, so its match has to be read
        // before this point, as it is when fields is started.
        bytes = fixtures::appendObjects(bytes, objects);
        const std::string file = m_dir.filePath("shared.pdf").toStdString();
        QVERIFY(fixtures::writeFile(file, bytes));
        int exitCode = -1;
        const QString output = runProgram({"--trust", QString::fromStdString(m_keys.caCert), "--verify",
                                           QString::fromStdString(file)},
                                          exitCode);
        QCOMPARE(output.count(QRegularExpression("^Signature \\d", QRegularExpression::MultilineOption)), 1);
        // The newline right after "valid" matters: without it the text would also match "valid,
        // not trusted".
        QVERIFY2(output.contains("Signature 1 (ETSI.CAdES.detached): valid\n"), qPrintable(output));
        QCOMPARE(exitCode, 0);
    }

    // Qt Test calls this slot before the first test function, wherever it stands in the class. If
    // it fails, the tests are not run, so they may rely on the keys being there.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(fixtures::makeSealKeys(m_dir.path().toStdString(), m_keys));
        QVERIFY(fixtures::makeUntrustedTsa(m_dir.path().toStdString(), m_rogueTsa));
    }

private:
    // What the independent tools say where they can judge the case.
    void crossCheck(const std::string& make, const std::string& file)
    {
        std::string pdfsig;
        // The exit code of pdfsig is ignored on purpose; the checks below look only at its text.
        // -nocert leaves out certificate validation, as the test CA is unknown to the system.
        fixtures::runTool({"pdfsig", "-nocert", file}, &pdfsig);
        if (make == "content" || make == "annotation" || make == "junk") {
            // The signed bytes are intact; only our comparison sees what the update did.
            QVERIFY2(pdfsig.find("Signature is Valid") != std::string::npos, pdfsig.c_str());
            QVERIFY2(pdfsig.find("Total document signed") == std::string::npos, pdfsig.c_str());
        }
        if (make == "md5")
            QVERIFY2(pdfsig.find("Signature is Valid") == std::string::npos, pdfsig.c_str());
        // For "sha1" and "no attribute" the program must answer with status 1 although openssl
        // accepts the signature. This shows that the verdict comes from the program's stricter
        // rules and not from a badly made test file.
        if (make == "seal" || make == "no attribute" || make == "sha1" || make == "document time stamp") {
            // openssl itself accepts the CMS signature (or token) over the signed bytes.
            std::string signedBytes, der;
            QVERIFY(fixtures::lastSignature(fixtures::readFile(file), signedBytes, der));
            const std::string data = file + ".signed", sig = file + ".der";
            QVERIFY(fixtures::writeFile(data, signedBytes) && fixtures::writeFile(sig, der));
            std::string report;
            // The last signature of the time stamp case is a bare token, not a full response,
            // hence -token_in. The others are detached CMS signatures, so the signed bytes are
            // passed with -content, and -binary keeps openssl from converting line ends in them.
            const int status =
                make == "document time stamp"
                    ? fixtures::runTool({"openssl", "ts", "-verify", "-data", data, "-in", sig, "-token_in", "-CAfile",
                                         m_keys.caCert},
                                        &report)
                    : fixtures::runTool({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", sig,
                                         "-content", data, "-CAfile", m_keys.caCert, "-out", "/dev/null"},
                                        &report);
            QVERIFY2(status == 0, report.c_str());
        }
    }

    // The CA revokes the station certificate (once per test run): its CRL and an OCSP answer
    // signed by the CA, both DER.
    bool revocationData(std::string& crl, std::string& ocsp)
    {
        const std::string d = m_dir.path().toStdString();
        // m_crl and m_ocsp are filled together, so one empty check covers both. The cache is
        // needed for more than speed: openssl refuses to revoke a certificate that its index
        // already lists as revoked.
        if (m_crl.empty()) {
            std::string ignored;
            // "openssl ca" expects its database and CRL number files to exist: an empty index
            // means no certificates recorded yet, and the first CRL gets number 01.
            if (!fixtures::writeFile(d + "/index.txt", "") || !fixtures::writeFile(d + "/crlnumber", "01\n") ||
                !fixtures::writeFile(d + "/crl.cnf", "[ ca ]\ndefault_ca = test\n[ test ]\ndatabase = " + d +
                                                         "/index.txt\ncrlnumber = " + d +
                                                         "/crlnumber\ndefault_md = sha256\ndefault_crl_days = 2\n"))
                return false;
            const std::vector<std::string> ca = {"-config", d + "/crl.cnf", "-keyfile", d + "/ca.key", "-cert",
                                                 m_keys.caCert};
            std::vector<std::string> revoke = {"openssl", "ca", "-revoke", m_keys.stationCert};
            std::vector<std::string> gencrl = {"openssl", "ca", "-gencrl", "-out", d + "/crl.pem"};
            revoke.insert(revoke.end(), ca.begin(), ca.end());
            gencrl.insert(gencrl.end(), ca.begin(), ca.end());
            // The order counts. Revoking writes the entry into index.txt, and both the CRL and the
            // OCSP answer are produced from that index. The certificate itself is untouched, so
            // files sealed later with it remain trusted unless they carry this data.
            if (fixtures::runTool(revoke, &ignored) != 0 || fixtures::runTool(gencrl, &ignored) != 0 ||
                fixtures::runTool({"openssl", "crl", "-in", d + "/crl.pem", "-outform", "DER", "-out", d + "/crl.der"},
                                  &ignored) != 0 ||
                fixtures::runTool({"openssl", "ocsp", "-index", d + "/index.txt", "-rsigner", m_keys.caCert, "-rkey",
                                   d + "/ca.key", "-CA", m_keys.caCert, "-issuer", m_keys.caCert, "-cert",
                                   m_keys.stationCert, "-respout", d + "/ocsp.der", "-ndays", "1"},
                                  &ignored) != 0)
                return false;
            m_crl = fixtures::readFile(d + "/crl.der");
            m_ocsp = fixtures::readFile(d + "/ocsp.der");
        }
        crl = m_crl;
        ocsp = m_ocsp;
        return !crl.empty() && !ocsp.empty();
    }

    // Base settings for signatures made by the fixtures instead of the program's own sealing code.
    // Callers change single fields of the returned copy, so each bad case differs from a good
    // signature in one respect. docMdp 0 means no certification; 1 and 3 are the permission levels
    // used here.
    fixtures::SignSpec spec(int docMdp = 0) const
    {
        fixtures::SignSpec s;
        s.certPem = m_keys.stationCert;
        s.keyPem = m_dir.filePath("station.key").toStdString();
        s.chainPem = m_keys.caCert;
        s.docMdp = docMdp;
        return s;
    }

    // Seals through the program's own library call and returns the resulting bytes, or an empty
    // string on failure. It returns a value, so QVERIFY cannot be used inside it and the caller
    // has to check.
    std::string sealFile(const std::string& pdf, bool withTimestamp = false, bool withEvidence = false)
    {
        // Numbers the file pairs across all calls: the first call uses in1.pdf and out1.pdf, the
        // next in2.pdf and out2.pdf. Nested calls, as for "two seals", therefore never read and
        // write the same file.
        static int n = 0;
        const std::string in = m_dir.filePath(QString("in%1.pdf").arg(++n)).toStdString();
        const std::string out = m_dir.filePath(QString("out%1.pdf").arg(n)).toStdString();
        if (!fixtures::writeFile(in, pdf))
            return {};
        // Declared outside the if so that the server lives until the function returns; it has to
        // answer while the sealing call below asks for its time stamp.
        std::unique_ptr<fixtures::TimestampServer> server;
        if (withTimestamp)
            server = std::make_unique<fixtures::TimestampServer>(m_keys);
        const std::string url = server ? server->url() : std::string();
        const std::string evidence = "{\"strokes\": []}";
        // The item only points into the evidence string, so that string must stay alive and
        // unchanged until the sealing call returns.
        FolvexPenEvidence item{0, reinterpret_cast<const unsigned char*>(evidence.data()), int(evidence.size())};
        if (!SealPdfFileWithEvidence(in.c_str(), out.c_str(), m_keys.stationP12.c_str(), m_keys.password.c_str(),
                                     nullptr, withEvidence ? m_keys.evidenceCert.c_str() : nullptr,
                                     withEvidence ? &item : nullptr, withEvidence ? 1 : 0,
                                     url.empty() ? nullptr : url.c_str()))
            return {};
        return fixtures::readFile(out);
    }

    // Returns an empty match if nothing is found. The result holds iterators into text, not
    // copies, so the caller must keep that string alive and unmodified, and must not pass a
    // temporary.
    static std::smatch lastMatch(const std::string& text, const std::regex& pattern)
    {
        std::smatch last;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
            last = *it;
        return last;
    }

    // The object number of the last signature dictionary.
    static std::string sigNumber(const std::string& bytes)
    {
        // Searches backwards from the last /ByteRange to its object header, then to the start of
        // that line. For "\n12 0 obj" the result is "12". The bytes must already contain a
        // signature.
        const size_t at = bytes.rfind(" 0 obj", bytes.rfind("/ByteRange"));
        const size_t line = bytes.rfind('\n', at) + 1;
        return bytes.substr(line, at - line);
    }

    // Makes the PDF for one row of verdicts_data. Apart from the unchanged seals, a case either
    // appends to a finished file, leaving the signed bytes as they were, or signs with one setting
    // altered.
    std::string build(const std::string& make)
    {
        const std::string a4 = fixtures::a4Page();
        if (make == "seal")
            return sealFile(a4);
        if (make == "two seals")
            return sealFile(sealFile(a4));
        if (make == "content")
            return fixtures::withPageContentReplaced(sealFile(a4), "PAY 1,000,000 TO MALLORY");
        if (make == "annotation")
            return fixtures::withAnnotationAdded(sealFile(a4));
        // Signed with permission level 3, which allows annotations, so the same addition that
        // fails after an ordinary seal is accepted here.
        if (make == "annotation under P=3")
            return fixtures::withAnnotationAdded(fixtures::signedUpdate(a4, spec(3)));
        if (make == "junk")
            return sealFile(a4) + "garbage after the end\n";
        // Only white space follows the end, which is tolerated, in contrast to the text appended
        // in the "junk" case.
        if (make == "newline")
            return sealFile(a4) + "\r\n \n";
        if (make == "swapped evidence") {
            const std::string sealed = sealFile(a4, false, true);
            // Finds the object number of the embedded evidence stream. Appending an object with
            // that number replaces it for readers while the signed bytes stay intact, so only a
            // comparison of revisions can notice. The new stream's /Length is 14, the size of
            // "other evidence".
            const std::smatch ef = lastMatch(sealed, std::regex(R"(/EF\s*<<\s*/F\s+(\d+) 0 R)"));
            if (ef.empty())
                return {};
            const std::string other = "other evidence";
            return fixtures::appendObjects(
                sealed, {{unsigned(std::stoul(ef[1].str())),
                          "<< /Type /EmbeddedFile /Length " + std::to_string(other.size()) + " >>\nstream\n" + other +
                              "\nendstream"}});
        }
        fixtures::SignSpec s = spec();
        if (make == "untrusted tsa" || make == "wrong imprint" || make == "trusted tsa") {
            // "wrong imprint" uses the trusted authority as well, so that the bytes it stamped are
            // the only thing wrong with it.
            s.tsaConfig = make == "untrusted tsa" ? m_rogueTsa : m_keys.tsaConfig;
            s.stampOtherBytes = make == "wrong imprint";
            return fixtures::resigned(sealFile(a4, true), s);
        }
        if (make == "md5" || make == "sha1") {
            // The case name doubles as the digest name, so "md5" and "sha1" must remain valid
            // digest names.
            s.digest = make;
            return fixtures::resigned(sealFile(a4), s);
        }
        if (make == "no attribute") {
            s.signingCertificate = false;
            return fixtures::resigned(sealFile(a4), s);
        }
        // Both signatures come from signedUpdate, because SealPdfFile refuses to sign such a
        // certified file.
        if (make == "P=1 signed again")
            return fixtures::signedUpdate(fixtures::signedUpdate(a4, spec(1)), spec());
        if (make == "weak key") {
            const std::string d = m_dir.path().toStdString();
            std::string ignored;
            // The certificate is issued by the same CA that the row trusts, so the 1024-bit key is
            // the only reason left for a bad verdict.
            if (!fixtures::writeFile(d + "/weak.ext", "keyUsage=critical,digitalSignature\n") ||
                fixtures::runTool({"openssl", "req", "-newkey", "rsa:1024", "-nodes", "-keyout", d + "/weak.key", "-out",
                                   d + "/weak.csr", "-subj", "/CN=Weak Key"},
                                  &ignored) != 0 ||
                fixtures::runTool({"openssl", "x509", "-req", "-in", d + "/weak.csr", "-CA", m_keys.caCert, "-CAkey",
                                   d + "/ca.key", "-CAcreateserial", "-days", "2", "-out", d + "/weak.pem", "-extfile",
                                   d + "/weak.ext"},
                                  &ignored) != 0)
                return {};
            s.certPem = d + "/weak.pem";
            s.keyPem = d + "/weak.key";
            return fixtures::signedUpdate(a4, s);
        }
        if (make == "revoked" || make == "revoked by ocsp") {
            std::string crl, ocsp;
            if (!revocationData(crl, ocsp))
                return {};
            const std::string& data = make == "revoked" ? crl : ocsp;
            const std::string sealed = sealFile(a4);
            // With 20 as the next free number, the revocation data becomes object 20 and the /DSS
            // dictionary 21; object 1, the catalog, is rewritten to point to 21. The data is
            // binary DER, so its length comes from the string's size and not from a C string
            // length.
            const unsigned stream = fixtures::nextObjectNumber(sealed), dss = stream + 1;
            std::string catalog = fixtures::objectText(sealed, 1);
            catalog.insert(catalog.rfind(">>"), " /DSS " + std::to_string(dss) + " 0 R ");
            return fixtures::appendObjects(
                sealed, {{stream, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"},
                         {dss, std::string(make == "revoked" ? "<< /CRLs [" : "<< /OCSPs [") + std::to_string(stream) +
                                   " 0 R] >>"},
                         {1, catalog}});
        }
        if (make == "unsigned evidence") {
            // The seal's signature dictionary, redefined to list an embedded file it never covered.
            const std::string sealed = sealFile(a4);
            const unsigned sig = unsigned(std::stoul(sigNumber(sealed)));
            // This local spec is an object number and hides the member function of the same name
            // until the block ends.
            const unsigned spec = fixtures::nextObjectNumber(sealed), file = spec + 1;
            // The dictionary keeps its number and its old entries, signature value included, and
            // gains one key. The seal still verifies over its original bytes, so the added
            // evidence must be judged by what those bytes covered.
            std::string dict = fixtures::objectText(sealed, sig);
            dict.insert(dict.rfind(">>"), " /PenEvidence [" + std::to_string(spec) + " 0 R] ");
            return fixtures::appendObjects(
                sealed, {{sig, dict},
                         {spec, "<< /Type /Filespec /F (penvora-evidence-9.p7m) /EF << /F " + std::to_string(file) +
                                    " 0 R >> >>"},
                         {file, "<< /Type /EmbeddedFile /Length 4 >>\nstream\nfake\nendstream"}});
        }
        if (make == "document time stamp") {
            s.documentTimestamp = true;
            s.tsaConfig = m_keys.tsaConfig;
            return fixtures::signedUpdate(sealFile(a4), s);
        }
        // Reached by a name that no branch knows; the empty result makes verdicts() fail instead
        // of passing over a misspelt row.
        return {};
    }

    // On a timeout exitCode is left as the caller set it, which is why callers start with -1.
    // After a crash it is set to -1.
    QString runProgram(const QStringList& arguments, int& exitCode)
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        // Settings of the test's own, so that no trust-anchor folder of the user's applies.
        env.insert("HOME", m_dir.path());
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(PENVORA_BINARY_DIR "/penvora"), arguments);
        if (!program.waitForFinished(60000))
            return QStringLiteral("did not finish");
        exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        return QString::fromLocal8Bit(program.readAll());
    }

    QTemporaryDir m_dir;
    fixtures::SealKeys m_keys;
    // Configuration of the time stamp authority that the test CA does not vouch for, set by
    // initTestCase and used by the "untrusted tsa" case.
    std::string m_rogueTsa;
    // Empty until revocationData first succeeds; that emptiness is what tells it to do the
    // revocation.
    std::string m_crl;
    std::string m_ocsp;
};

// No application object is created. QProcess works without one here because the tests use its
// blocking wait calls and need no event loop.
QTEST_APPLESS_MAIN(tst_VerifyCommand)
#include "tst_VerifyCommand.moc"
