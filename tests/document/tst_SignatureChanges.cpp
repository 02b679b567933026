// What the signature check says about changes made after signing, one kind of change per row:
// the signed revision compared with the file as it is now, under each certification level.
#include "folvex.h"

#include "tests/support/PdfFixtures.h"
#include "tests/support/SealKeys.h"
#include "tests/support/SignedFixtures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <map>

using namespace fixtures;

// Signs a fixture document, appends a further update with edited objects, and checks what
// VerifyPdfSignaturesWithTrust reports for the result. initTestCase creates the keys once in the
// shared temporary directory; spec and verify depend on them. The tests take an object's text from
// the signed file, edit it as a string and pass it to appendObjects, so the signed bytes stay as a
// prefix and the verdict depends on the edit alone. The string edits rely on the plain layout of
// the fixtures: generation 0, object headers at a line start and dictionaries in clear text.
class tst_SignatureChanges : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    SealKeys keys;

    // docMdp 0 gives an ordinary approval signature. 1 to 3 certify the document with growing
    // permissions: nothing, form filling, and annotation changes as well.
    SignSpec spec(int docMdp) const
    {
        SignSpec s;
        s.certPem = keys.stationCert;
        // The path is put together here, so makeSealKeys must leave the key under this name in the
        // same directory.
        s.keyPem = dir.filePath("station.key").toStdString();
        s.chainPem = keys.caCert;
        s.docMdp = docMdp;
        return s;
    }

    // One A4 page with a text field "name" (value "Ann"), a link whose action is an object of
    // its own, and a chain of 20000 objects, each referring to the next, under the catalog's
    // /Chain.
    static std::string formDocument()
    {
        const std::string a4 = a4Page();
        const unsigned page = firstPageNumber(a4);
        unsigned next = nextObjectNumber(a4);
        // The chain comes last because it takes 20000 numbers in a row. If the first free number
        // is 8, the field is 8, the form 9, the link 10, the action 11 and the chain 12 to 20011.
        const unsigned field = next++, form = next++, link = next++, action = next++, chain = next;
        std::map<unsigned, std::string> objects;
        // Each object is an array holding one reference to the next; the last, at i = 19999, is
        // the string "(end)". A comparison that recursed at each reference would go 20000 levels
        // deep.
        for (unsigned i = 0; i < 20000; ++i)
            objects[chain + i] = i + 1 < 20000 ? "[" + std::to_string(chain + i + 1) + " 0 R]" : "(end)";
        // Field and widget are one object, so it is listed both in the form's /Fields and in the
        // page's /Annots.
        objects[field] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /Rect [100 700 300 720] /P " +
                         std::to_string(page) + " 0 R >>";
        objects[form] = "<< /Fields [" + std::to_string(field) + " 0 R] >>";
        objects[link] = "<< /Type /Annot /Subtype /Link /Rect [100 600 300 620] /A " + std::to_string(action) +
                        " 0 R >>";
        objects[action] = "<< /S /URI /URI (https://example.org/terms) >>";
        std::string catalog = objectText(a4, 1);
        // The last >> closes the outer dictionary, so the new entries land at its top level even
        // when it holds nested ones.
        catalog.insert(catalog.rfind(">>"), " /AcroForm " + std::to_string(form) + " 0 R /Chain " +
                                                std::to_string(chain) + " 0 R ");
        std::string pageText = objectText(a4, page);
        pageText.insert(pageText.rfind(">>"),
                        " /Annots [" + std::to_string(field) + " 0 R " + std::to_string(link) + " 0 R] ");
        objects[1] = catalog;
        objects[page] = pageText;
        // These objects are appended before signing and so belong to the signed revision.
        return appendObjects(a4, objects);
    }

    // Finds the object that holds the last occurrence of the marker, which is its newest version:
    // back from the marker to the nearest " 0 obj", then the digits between the preceding line
    // feed and that point. For "\n12 0 obj" this gives 12. The marker must occur in the file,
    // since a failed search would start from the end and yield the last object.
    static unsigned numberOf(const std::string& pdf, const std::string& marker)
    {
        const size_t at = pdf.rfind(" 0 obj", pdf.rfind(marker));
        return unsigned(std::stoul(pdf.substr(pdf.rfind('\n', at) + 1, at - pdf.rfind('\n', at) - 1)));
    }

    // Returns the signed file with one more update appended. Each branch rewrites as few objects
    // as the change needs, so the check has to follow references from objects that stayed the
    // same. A name without a branch gives an empty string.
    static std::string changed(const std::string& pdf, const std::string& change)
    {
        const unsigned next = nextObjectNumber(pdf);
        if (change == "field value") {
            const unsigned field = numberOf(pdf, "/T (name)");
            std::string text = objectText(pdf, field);
            text.replace(text.find("(Ann)"), 5, "(Bob)");
            return appendObjects(pdf, {{field, text}});
        }
        if (change == "field added") {
            const unsigned form = numberOf(pdf, "/Fields");
            std::string text = objectText(pdf, form);
            // The new reference goes to the front of the array, and its object comes in the same
            // update, so the form never points to a missing field.
            text.insert(text.find('[') + 1, std::to_string(next) + " 0 R ");
            return appendObjects(pdf, {{form, text}, {next, "<< /FT /Tx /T (extra) /V (x) >>"}});
        }
        std::string catalog = objectText(pdf, 1);
        if (change == "open action") {
            catalog.insert(catalog.rfind(">>"), " /OpenAction << /S /JavaScript /JS (app.alert(1)) >> ");
            return appendObjects(pdf, {{1, catalog}});
        }
        if (change == "script in the names") {
            // A name tree lists names and values in turn: (a) is the name and the script action
            // its value.
            catalog.insert(catalog.rfind(">>"), " /Names << /JavaScript << /Names [(a) << /S /JavaScript /JS (x) >>] >> >> ");
            return appendObjects(pdf, {{1, catalog}});
        }
        // Nothing refers to this object yet; the test itself adds the /Info reference to the new
        // trailer.
        if (change == "document information")
            return appendObjects(pdf, {{next, "<< /Title (Other) >>"}}) ;
        // Only the final string is rewritten. The difference can be found only by following the
        // references down from the catalog.
        if (change == "end of a long chain")
            return appendObjects(pdf, {{numberOf(pdf, "(end)"), "(changed)"}});
        if (change == "link target") {
            // The action is an object of its own, so the link annotation that refers to it is not
            // part of the update.
            const unsigned action = numberOf(pdf, "/URI (https://example.org/terms)");
            return appendObjects(pdf, {{action, "<< /S /URI /URI (https://example.org/pay) >>"}});
        }
        if (change == "font replaced") {
            // Only the font object itself: the page and its resources are not rewritten.
            const std::string page = objectText(pdf, firstPageNumber(pdf));
            // Steps over the four characters of "/F1 " and reads up to the next space: "/F1 5 0 R"
            // gives font object 5.
            const size_t at = page.find("/F1 ") + 4;
            const unsigned font = unsigned(std::stoul(page.substr(at, page.find(' ', at) - at)));
            return appendObjects(pdf, {{font, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}});
        }
        if (change == "page resources") {
            const unsigned page = firstPageNumber(pdf);
            std::string text = objectText(pdf, page);
            // What changes is the page's rotation; its resources stay as they were, and the
            // expected line names /Rotate.
            text.insert(text.rfind(">>"), " /Rotate 90 ");
            return appendObjects(pdf, {{page, text}});
        }
        return {};
    }

    std::vector<FolvexSignatureInfo> verify(const std::string& pdf)
    {
        // The same file is overwritten on each call, so one directory serves all rows; the results
        // are returned by value and do not depend on it afterwards.
        const std::string file = dir.filePath("case.pdf").toStdString();
        // An empty list makes the callers' comparison of the signature count fail, so a write
        // error cannot pass as a result.
        if (!writeFile(file, pdf))
            return {};
        const char* anchors[] = {keys.caCert.c_str()};
        std::vector<FolvexSignatureInfo> infos(4);
        const int n = VerifyPdfSignaturesWithTrust(file.c_str(), anchors, 1, nullptr, infos.data(), 4);
        // A negative return value becomes an empty list instead of a huge size.
        infos.resize(size_t(std::max(n, 0)));
        return infos;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // A failure here makes Qt Test skip the remaining tests, so they can count on the keys.
        QVERIFY(makeSealKeys(dir.path().toStdString(), keys));
    }

    void changesAfterSigning_data()
    {
        QTest::addColumn<int>("docMdp");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        // A complete line expected in the list of changes. Empty means that no particular line is
        // looked for.
        QTest::addColumn<QString>("named");
        QTest::newRow("a field filled in after an approval signature")
            << 0 << "field value" << 1 << "form field \"name\"";
        // The same edit as in the rows around it; only the permission differs, which turns the
        // status from 1 to 0.
        QTest::newRow("a field filled in under a certification that allows form filling")
            << 2 << "field value" << 0 << "";
        QTest::newRow("a field filled in under a certification that allows nothing")
            << 1 << "field value" << 1 << "form field \"name\"";
        QTest::newRow("a new text field, even where form filling is allowed") << 2 << "field added" << 1 << "form field added";
        // Even the widest permission, 3, does not cover a new action in the catalog.
        QTest::newRow("a script run at opening") << 3 << "open action" << 1 << "catalog entry /OpenAction added";
        QTest::newRow("a script among the document's names") << 0 << "script in the names" << 1
                                                             << "document names /JavaScript added";
        QTest::newRow("the document information replaced") << 0 << "document information" << 1 << "";
        QTest::newRow("the end of a chain of 20000 references") << 0 << "end of a long chain" << 1
                                                                << "catalog entry /Chain";
        QTest::newRow("the page turned") << 0 << "page resources" << 1 << "page 1 entry /Rotate";
        // Objects that no update rewrote are not compared: what they lead to still is.
        QTest::newRow("a link's target replaced, the link itself kept")
            << 0 << "link target" << 1 << "annotation changed on page 1";
        QTest::newRow("a font of the page replaced, the page kept") << 0 << "font replaced" << 1 << "page 1 resources";
        QTest::newRow("a link's target replaced where annotations may change") << 3 << "link target" << 0 << "";
    }
    void changesAfterSigning()
    {
        QFETCH(int, docMdp);
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QString, named);
        const std::string signedPdf = signedUpdate(formDocument(), spec(docMdp));
        QVERIFY(!signedPdf.empty());
        // A baseline: the signature must be good before the edit, otherwise a status of 1
        // afterwards would prove nothing.
        const std::vector<FolvexSignatureInfo> before = verify(signedPdf);
        QCOMPARE(int(before.size()), 1);
        QCOMPARE(before[0].status, 0);
        QCOMPARE(before[0].docMdp, docMdp);

        std::string after = changed(signedPdf, change.toStdString());
        if (change == "document information") {
            // The trailer points to the new information dictionary.
            const size_t trailer = after.rfind("trailer");
            // changed() took its number from the same signed bytes, so this names the object it
            // added. The insertion lies behind the objects and the table, so no recorded offset
            // shifts.
            after.insert(after.find("<<", trailer) + 2, " /Info " + std::to_string(nextObjectNumber(signedPdf)) + " 0 R");
            const size_t startxref = after.rfind("startxref");
            QVERIFY(startxref != std::string::npos);
        }
        const std::vector<FolvexSignatureInfo> infos = verify(after);
        QCOMPARE(int(infos.size()), 1);
        // Appending leaves the signed bytes alone, so the signature stays intact even where the
        // change is objected to.
        QVERIFY(infos[0].intact);
        QVERIFY2(infos[0].status == status, infos[0].finding);
        if (!named.isEmpty())
            QVERIFY2(QString::fromUtf8(infos[0].changes).split('\n').contains(named), infos[0].changes);
        // Looked for as part of the text, unlike the named lines, which must match a whole line.
        if (change == "document information")
            QVERIFY2(QString::fromUtf8(infos[0].changes).contains("document information"), infos[0].changes);
    }

    // Three pages of different colours, their tree's entries on the pages or handed down.
    static std::string threePages(bool handedDown)
    {
        std::vector<FixturePage> pages(3);
        // Red grows by 0.2 per page, giving 0.2, 0.4 and 0.6, so no two pages have the same
        // content and a swap is visible.
        for (size_t i = 0; i < pages.size(); ++i)
            pages[i].content = fillContent(kA4, 0.2 * double(i + 1), 0.1, 0.1);
        DocumentOptions options;
        options.inheritedResources = handedDown;
        return pdfDocument(pages, options);
    }

    // The object numbers a page tree's /Kids lists.
    static std::vector<unsigned> kidsOf(const std::string& treeText)
    {
        std::vector<unsigned> kids;
        const size_t open = treeText.find('[', treeText.find("/Kids"));
        const std::string list = treeText.substr(open + 1, treeText.find(']', open) - open - 1);
        // Each round reads the number before " 0 R" and moves past those four characters; stoul
        // skips the space left in front of the next one. "3 0 R 5 0 R" gives 3 and 5, and a rest
        // without a reference ends the loop.
        for (size_t at = 0; at < list.size();) {
            const size_t r = list.find(" 0 R", at);
            if (r == std::string::npos)
                break;
            kids.push_back(unsigned(std::stoul(list.substr(at, r - at))));
            at = r + 4;
        }
        return kids;
    }

    // Changes to the pages of a document of several, whose page tree an update may leave as it
    // was (only the pages it touched are then read from the signed revision) or rewrite.
    void pageTreeChanges_data()
    {
        QTest::addColumn<bool>("handedDown");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("named");
        for (bool handedDown : {false, true}) {
            // Every change runs for both tree layouts; the suffix keeps the row names distinct.
            const char* tree = handedDown ? ", resources handed down" : "";
            auto row = [&](const char* name, const char* change, int status, const char* named) {
                QTest::newRow((std::string(name) + tree).c_str()) << handedDown << change << status << named;
            };
            row("the second page's content replaced", "content 2", 1, "page 2 content");
            // Pages are compared by position: after the swap page 1 shows what was page 2, though
            // no page object was touched.
            row("the first two pages swapped", "swap", 1, "page 1 content");
            // Only the tree node gets the entry, yet the pages inherit it, so it has to be
            // reported on the page.
            row("a rotation handed down by the tree", "rotate", 1, "page 1 entry /Rotate");
            row("the third page written again unchanged", "rewrite page 3", 0, "");
            row("the page tree written again unchanged", "rewrite tree", 0, "");
        }
    }
    void pageTreeChanges()
    {
        QFETCH(bool, handedDown);
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QString, named);
        const std::string signedPdf = signedUpdate(threePages(handedDown), spec(0));
        QVERIFY(!signedPdf.empty());
        const unsigned tree = numberOf(signedPdf, "/Type /Pages");
        std::string treeText = objectText(signedPdf, tree);
        const std::vector<unsigned> kids = kidsOf(treeText);
        QCOMPARE(int(kids.size()), 3);
        std::map<unsigned, std::string> update;
        if (change == "content 2") {
            const std::string page = objectText(signedPdf, kids[1]);
            const size_t at = page.find("/Contents ") + 10;
            const std::string drawing = fillContent(kA4, 0, 0, 1);
            // The stream keeps its object number, so the page itself is not rewritten. /Length
            // counts the drawing without the line feed in front of endstream.
            update[unsigned(std::stoul(page.substr(at, page.find(' ', at) - at)))] =
                "<< /Length " + std::to_string(drawing.size()) + " >>\nstream\n" + drawing + "\nendstream";
        } else if (change == "swap") {
            const std::string first = std::to_string(kids[0]) + " 0 R", second = std::to_string(kids[1]) + " 0 R";
            const size_t at = treeText.find(first);
            // The replaced part is both references and the one character between them: "3 0 R 5 0
            // R" becomes "5 0 R 3 0 R". They must stand next to each other in the list.
            treeText.replace(at, first.size() + 1 + second.size(), second + " " + first);
            update[tree] = treeText;
        } else if (change == "rotate") {
            treeText.insert(treeText.rfind(">>"), " /Rotate 90 ");
            update[tree] = treeText;
        } else if (change == "rewrite page 3") {
            // The same text under the same number: being rewritten is not a change in itself.
            update[kids[2]] = objectText(signedPdf, kids[2]);
        } else {
            // Takes the tree's text unedited. Any change name not handled above ends up here as
            // well.
            update[tree] = treeText;
        }
        const std::vector<FolvexSignatureInfo> infos = verify(appendObjects(signedPdf, update));
        QCOMPARE(int(infos.size()), 1);
        QVERIFY(infos[0].intact);
        QVERIFY2(infos[0].status == status, infos[0].finding);
        if (!named.isEmpty())
            QVERIFY2(QString::fromUtf8(infos[0].changes).split('\n').contains(named), infos[0].changes);
    }

    // The signature dictionary written again in an update, its /Contents the same bytes: as a
    // hex string the signed bytes still leave out exactly the signature; as a literal string
    // the gap no longer holds the signature's own /Contents.
    void signatureContentsRewritten_data()
    {
        QTest::addColumn<bool>("asHex");
        QTest::addColumn<int>("status");
        QTest::newRow("hex string") << true << 0;
        QTest::newRow("literal string") << false << 1;
    }
    void signatureContentsRewritten()
    {
        QFETCH(bool, asHex);
        QFETCH(int, status);
        const std::string signedPdf = signedUpdate(formDocument(), spec(0));
        QVERIFY(!signedPdf.empty());
        // The last /ByteRange belongs to the signature; the nearest object header before it gives
        // the number to write again.
        const size_t at = signedPdf.rfind(" 0 obj", signedPdf.rfind("/ByteRange"));
        const unsigned sig = unsigned(std::stoul(signedPdf.substr(signedPdf.rfind('\n', at) + 1)));
        std::string text = objectText(signedPdf, sig);
        const size_t open = text.find('<', text.find("/Contents"));
        const size_t close = text.find('>', open);
        QVERIFY(open != std::string::npos && close != std::string::npos);
        const std::string hex = text.substr(open + 1, close - open - 1);
        std::string literal = "(";
        // Each pair of hex digits becomes one octal escape, so 30 turns into \060. Always writing
        // three digits keeps an escape from running into the character behind it.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            const unsigned byte = unsigned(std::stoul(hex.substr(i, 2), nullptr, 16));
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            literal += octal;
        }
        literal += ")";
        // The span includes both angle brackets, so the literal form replaces the delimiters too.
        // The hex form puts back exactly what was there.
        text.replace(open, close - open + 1, asHex ? "<" + hex + ">" : literal);
        const std::vector<FolvexSignatureInfo> infos = verify(appendObjects(signedPdf, {{sig, text}}));
        QCOMPARE(int(infos.size()), 1);
        QVERIFY2(infos[0].status == status, infos[0].finding);
        // The finding is compared in full, so the row passes only if the file is rejected for this
        // reason.
        if (!asHex)
            QCOMPARE(QString::fromUtf8(infos[0].finding), QString("the signed bytes leave out more than the signature"));
    }
};

// No application object is created; the tests here need neither a window nor an event loop.
QTEST_APPLESS_MAIN(tst_SignatureChanges)
#include "tst_SignatureChanges.moc"
