// setting.xml: root "Configure" with the sections "Sign", "Pdf", "Other" and "Seal". The
// reader is lenient about section case and missing parts; the writer always writes the full
// file, replacing the old one only once the new one is complete.
#include "config/SettingFile.h"

#include "config/ConfigFileIo.h"

#include <QDomDocument>

namespace {
// Ignores case but nothing else: "True" and "TRUE" count as true, while "1", "yes" or an empty
// value count as false. An attribute that is present but unreadable therefore switches its option
// off instead of keeping the default.
bool isTrueText(const QString& value)
{
    return value.toUpper() == QLatin1String("TRUE");
}

// Walks the child elements in document order, so a repeated element overrides the earlier one.
// Element and attribute names must match case exactly, unlike the section names, which
// readSettingFile compares in upper case.
void readSignSection(const QDomElement& section, SettingConfig& record)
{
    for (QDomElement e = section.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("SignDevice")) {
            // The attribute test keeps the record's value when the attribute is absent. Text that
            // is no number converts to 0, and an out-of-range code passes through here, because
            // clampLoadedSettings does the limiting later.
            if (e.hasAttribute(QStringLiteral("type")))
                record.signDevice = e.attribute(QStringLiteral("type")).toInt(nullptr, 10);
            if (e.hasAttribute(QStringLiteral("screen")))
                record.signScreenName = e.attribute(QStringLiteral("screen"));
            continue;
        }
        if (e.tagName() == QLatin1String("Ink")) {
            if (e.hasAttribute(QStringLiteral("opaque")))
                record.opaqueInk = isTrueText(e.attribute(QStringLiteral("opaque")));
            continue;
        }
        if (e.tagName() != QLatin1String("MarkArea"))
            continue;
        // Height is read only together with width. With width="200" and no height the size becomes
        // 200x0, which clampLoadedSettings then raises to 200x64.
        if (e.hasAttribute(QStringLiteral("width"))) {
            record.markSize.setWidth(e.attribute(QStringLiteral("width")).toInt(nullptr, 10));
            record.markSize.setHeight(e.attribute(QStringLiteral("height")).toInt(nullptr, 10));
        }
        // Independent of the size: a MarkArea with just a type changes the type and leaves the
        // size alone. A value such as 7 is stored as it is and becomes 1 in clampLoadedSettings.
        if (e.hasAttribute(QStringLiteral("type")))
            record.markType = e.attribute(QStringLiteral("type")).toInt(nullptr, 10);
    }
}

void readPdfSection(const QDomElement& section, SettingConfig& record)
{
    for (QDomElement e = section.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("Page") && e.hasAttribute(QStringLiteral("sync")))
            record.pageSync = isTrueText(e.attribute(QStringLiteral("sync")));
    }
}

// Switches and numbers come from attributes, paths and the language from element text. An empty
// PdfTemplate element sets an empty path, whereas a missing one leaves the record's value.
void readOtherSection(const QDomElement& section, SettingConfig& record)
{
    for (QDomElement e = section.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString name = e.tagName();
        if (name == QLatin1String("Sound") && e.hasAttribute(QStringLiteral("enable"))) {
            record.soundEnabled = isTrueText(e.attribute(QStringLiteral("enable")));
        } else if (name == QLatin1String("Finger") && e.hasAttribute(QStringLiteral("threshold"))) {
            // Clamped as an unsigned value, so a negative number ends up at the top.
            unsigned int threshold =
                static_cast<unsigned int>(e.attribute(QStringLiteral("threshold")).toInt(nullptr, 10));
            // The threshold is limited to 30-99 here and not in clampLoadedSettings, so a direct
            // caller of readSettingFile gets it in range too. For example 20 becomes 30, 150
            // becomes 99, and text that is no number converts to 0 and becomes 30.
            if (threshold < 30)
                threshold = 30;
            if (threshold > 99)
                threshold = 99;
            record.fingerThreshold = threshold;
        } else if (name == QLatin1String("PdfTemplate")) {
            record.pdfTemplate = e.text();
        } else if (name == QLatin1String("DefaultSaveDir")) {
            record.defaultSaveDir = e.text();
        } else if (name == QLatin1String("Language")) {
            // Taken unchecked; clampLoadedSettings empties anything but "zh" and "en".
            record.uiLanguage = e.text();
        }
    }
}

// Text values are kept exactly as written, except the level, which is trimmed so that line breaks
// or indentation around it do not stop effectiveSealLevel from recognising it.
void readSealSection(const QDomElement& section, SettingConfig& record)
{
    for (QDomElement e = section.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString name = e.tagName();
        if (name == QLatin1String("AutoSeal") && e.hasAttribute(QStringLiteral("enable")))
            record.sealEnabled = isTrueText(e.attribute(QStringLiteral("enable")));
        else if (name == QLatin1String("StationCertificate"))
            record.stationCertificate = e.text();
        else if (name == QLatin1String("TimestampServer"))
            record.timestampServer = e.text();
        else if (name == QLatin1String("EvidenceCertificate"))
            record.evidenceCertificate = e.text();
        else if (name == QLatin1String("TrustAnchorFolder"))
            record.trustAnchorFolder = e.text();
        else if (name == QLatin1String("Level"))
            record.sealLevel = e.text().trimmed();
        else if (name == QLatin1String("Certify") && e.hasAttribute(QStringLiteral("enable")))
            record.certifyFirstSeal = isTrueText(e.attribute(QStringLiteral("enable")));
    }
}

void readMarksSection(const QDomElement& section, SettingConfig& record)
{
    // Takes the first AutoPlace element and ignores further ones, whereas the other sections let
    // the last one win.
    const QDomElement e = section.firstChildElement(QStringLiteral("AutoPlace"));
    if (e.isNull())
        return;
    // Writes through the reference into the record, and leaves the flag as it was when its
    // attribute is missing.
    auto flag = [&e](const char* name, bool& value) {
        if (e.hasAttribute(QLatin1String(name)))
            value = isTrueText(e.attribute(QLatin1String(name)));
    };
    flag("fields", record.marksFromFields);
    flag("anchors", record.marksFromAnchors);
    flag("tags", record.marksFromTags);
}

// QDomElement is a handle to a shared node, so attributes and children added to the returned value
// end up in the document. This is what lets writeSettingFile chain calls on the result.
QDomElement appendElement(QDomDocument& doc, QDomNode& parent, const QString& name)
{
    QDomElement e = doc.createElement(name);
    parent.appendChild(e);
    return e;
}

// Counterpart of isTrueText: both spellings must remain ones that it reads back correctly.
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
}  // namespace

// Fills the record in place, section by section. Apart from the finger threshold no range is
// enforced, so a caller that acts on the values should go through loadSettingsForUse.
bool readSettingFile(const QString& path, SettingConfig& record)
{
    QDomDocument doc;
    // Comes before any field is touched, so a failed read leaves the record unchanged.
    if (!readXmlFile(path, kMaxSettingFileBytes, doc))
        return false;
    // The root's name is not checked; its child elements alone decide what is read. A section that
    // occurs twice is read twice, with the later values winning.
    const QDomElement root = doc.documentElement();
    for (QDomElement section = root.firstChildElement(); !section.isNull();
         section = section.nextSiblingElement()) {
        // The literals below must be in upper case to match, so "sign" and "Sign" both reach
        // readSignSection. Other names are skipped.
        const QString name = section.tagName().toUpper();
        if (name == QLatin1String("SIGN"))
            readSignSection(section, record);
        else if (name == QLatin1String("PDF"))
            readPdfSection(section, record);
        else if (name == QLatin1String("OTHER"))
            readOtherSection(section, record);
        else if (name == QLatin1String("SEAL"))
            readSealSection(section, record);
        else if (name == QLatin1String("MARKS"))
            readMarksSection(section, record);
    }
    return true;
}

// Builds the document in memory, then replaces the file in one go. Each element and attribute name
// here has to agree, case included, with the read function of its section; a mismatch would not
// fail but quietly bring the default back on the next load.
bool writeSettingFile(const QString& path, const SettingConfig& record)
{
    QDomDocument doc;
    // An XML declaration is valid only at the very start of a document, so it is appended before
    // the root.
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                    QStringLiteral("version=\"1.0\" encoding=\"utf-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("Configure"));
    doc.appendChild(root);

    QDomElement sign = appendElement(doc, root, QStringLiteral("Sign"));
    QDomElement markArea = appendElement(doc, sign, QStringLiteral("MarkArea"));
    // Values are written as the record holds them; limits are applied on reading.
    markArea.setAttribute(QStringLiteral("width"), QString::number(record.markSize.width()));
    markArea.setAttribute(QStringLiteral("height"), QString::number(record.markSize.height()));
    markArea.setAttribute(QStringLiteral("type"), QString::number(record.markType));
    QDomElement device = appendElement(doc, sign, QStringLiteral("SignDevice"));
    device.setAttribute(QStringLiteral("type"), QString::number(record.signDevice));
    device.setAttribute(QStringLiteral("screen"), record.signScreenName);
    appendElement(doc, sign, QStringLiteral("Ink"))
        .setAttribute(QStringLiteral("opaque"), boolText(record.opaqueInk));

    QDomElement pdf = appendElement(doc, root, QStringLiteral("Pdf"));
    appendElement(doc, pdf, QStringLiteral("Page"))
        .setAttribute(QStringLiteral("sync"), boolText(record.pageSync));

    QDomElement other = appendElement(doc, root, QStringLiteral("Other"));
    appendElement(doc, other, QStringLiteral("Sound"))
        .setAttribute(QStringLiteral("enable"), boolText(record.soundEnabled));
    appendElement(doc, other, QStringLiteral("Finger"))
        .setAttribute(QStringLiteral("threshold"), QString::number(record.fingerThreshold));
    // Paths go in as text nodes, so characters such as "&" are escaped on output and come back
    // unchanged through text().
    appendElement(doc, other, QStringLiteral("PdfTemplate"))
        .appendChild(doc.createTextNode(record.pdfTemplate));
    appendElement(doc, other, QStringLiteral("DefaultSaveDir"))
        .appendChild(doc.createTextNode(record.defaultSaveDir));
    appendElement(doc, other, QStringLiteral("Language")).appendChild(doc.createTextNode(record.uiLanguage));

    // A section after the first three: a reader that does not know it skips it, and a file
    // without it reads with the defaults.
    QDomElement seal = appendElement(doc, root, QStringLiteral("Seal"));
    appendElement(doc, seal, QStringLiteral("AutoSeal"))
        .setAttribute(QStringLiteral("enable"), boolText(record.sealEnabled));
    appendElement(doc, seal, QStringLiteral("StationCertificate"))
        .appendChild(doc.createTextNode(record.stationCertificate));
    appendElement(doc, seal, QStringLiteral("TimestampServer"))
        .appendChild(doc.createTextNode(record.timestampServer));
    appendElement(doc, seal, QStringLiteral("EvidenceCertificate"))
        .appendChild(doc.createTextNode(record.evidenceCertificate));
    appendElement(doc, seal, QStringLiteral("TrustAnchorFolder"))
        .appendChild(doc.createTextNode(record.trustAnchorFolder));
    // An empty level is written as an empty element and reads back empty, which keeps the meaning
    // "follow the time-stamp server".
    appendElement(doc, seal, QStringLiteral("Level")).appendChild(doc.createTextNode(record.sealLevel));
    appendElement(doc, seal, QStringLiteral("Certify"))
        .setAttribute(QStringLiteral("enable"), boolText(record.certifyFirstSeal));

    // Which sources place marks by themselves; optional like the section before it.
    QDomElement marks = appendElement(doc, root, QStringLiteral("Marks"));
    // All three flags share one element because readMarksSection looks at a single AutoPlace.
    QDomElement autoPlace = appendElement(doc, marks, QStringLiteral("AutoPlace"));
    autoPlace.setAttribute(QStringLiteral("fields"), boolText(record.marksFromFields));
    autoPlace.setAttribute(QStringLiteral("anchors"), boolText(record.marksFromAnchors));
    autoPlace.setAttribute(QStringLiteral("tags"), boolText(record.marksFromTags));

    // Written to a temporary file and moved into place, so a full disk keeps the old file.
    return replaceFile(path, serializeXml(doc));
}
