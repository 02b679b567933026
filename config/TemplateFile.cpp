// Reading, writing and listing the mark template files.
#include "config/TemplateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include "common/MarkKind.h"
#include "config/ConfigFileIo.h"
#include "config/DataDir.h"

namespace {
// Characters Windows refuses in file names, besides the separators and control characters.
const QString kWindowsForbidden = QStringLiteral("<>:\"|?*");

// The choice is made at compile time. templateNameProblem swaps Native for this value before its
// first check, so its later comparisons with Windows see one of the two concrete rule sets.
FileNameRules nativeRules()
{
#ifdef Q_OS_WIN
    return FileNameRules::Windows;
#else
    return FileNameRules::Unix;
#endif
}

// The name the list shows for a file in the template directory.
QString listedName(const QString& fileName)
{
    QString name = fileName;
    // Each occurrence is taken out, not just the suffix: "a.xml.b.xml" is listed as "a.b".
    name.replace(QLatin1String(".xml"), QString());  // case-sensitive: "Form.XML" keeps its name
    return name;
}

// An anchored mark's optional element, after Page, Rect and Type (readers that do not know it
// skip it and place the mark at its Rect):
// <Anchor text="..." match="exact|regex" case="sensitive|ignore" occurrence="first|last|all|N"
//         at="bottom-left" markAt="top-left" dx="0" dy="6" label="..."/>
// Missing or unreadable attributes take their defaults.
MarkAnchor anchorOf(const QDomElement& e)
{
    // Each attribute is read on its own, so one unreadable value costs only that setting and the
    // rest of the anchor is kept.
    MarkAnchor a;
    a.text = e.attribute(QStringLiteral("text"));
    // A missing attribute reads as an empty string, which is neither "regex" here nor "ignore"
    // below, so the defaults come out as exact and case-sensitive matching.
    a.regex = e.attribute(QStringLiteral("match")).trimmed().toLower() == QLatin1String("regex");
    a.caseSensitive = e.attribute(QStringLiteral("case")).trimmed().toLower() != QLatin1String("ignore");
    const QString occurrence = e.attribute(QStringLiteral("occurrence")).trimmed().toLower();
    if (occurrence == QLatin1String("last")) {
        a.occurrence = MarkAnchor::kLast;
    } else if (occurrence == QLatin1String("all")) {
        a.occurrence = MarkAnchor::kAll;
    } else {
        // "first" needs no branch of its own: it fails the number conversion and ends as 1, just
        // as an empty value, "0" or "-2" does, while "3" gives 3.
        bool ok = false;
        const int n = occurrence.toInt(&ok);
        a.occurrence = ok && n >= 1 ? n : 1;
    }
    anchorPointFromName(e.attribute(QStringLiteral("at")), &a.textPoint);
    anchorPointFromName(e.attribute(QStringLiteral("markAt")), &a.markPoint);
    bool ok = false;
    // Values beyond 14400 either way are dropped to 0, not clamped: dx="20000" gives 0. The range
    // test also turns down "nan", for which the conversion succeeds but the comparison is false.
    const double dx = e.attribute(QStringLiteral("dx")).toDouble(&ok);
    a.offset.setX(ok && qAbs(dx) <= 14400 ? dx : 0);
    const double dy = e.attribute(QStringLiteral("dy")).toDouble(&ok);
    a.offset.setY(ok && qAbs(dy) <= 14400 ? dy : 0);
    a.label = e.attribute(QStringLiteral("label"));
    return a;
}

// Counterpart of anchorOf: the words written here must stay those it recognises. Defaults are
// written out too; only an empty label is left off, since a missing attribute reads back as empty.
QDomElement anchorElement(QDomDocument& doc, const MarkAnchor& a)
{
    QDomElement e = doc.createElement(QStringLiteral("Anchor"));
    e.setAttribute(QStringLiteral("text"), a.text);
    e.setAttribute(QStringLiteral("match"), a.regex ? QStringLiteral("regex") : QStringLiteral("exact"));
    e.setAttribute(QStringLiteral("case"), a.caseSensitive ? QStringLiteral("sensitive") : QStringLiteral("ignore"));
    // The two special values are tested before the number is written, so they are saved as words
    // and not as digits. Occurrence 1 becomes "first", which anchorOf turns back into 1;
    // occurrence 3 becomes "3".
    e.setAttribute(QStringLiteral("occurrence"), a.occurrence == MarkAnchor::kLast  ? QStringLiteral("last")
                                                 : a.occurrence == MarkAnchor::kAll ? QStringLiteral("all")
                                                 : a.occurrence == 1                ? QStringLiteral("first")
                                                                                    : QString::number(a.occurrence));
    e.setAttribute(QStringLiteral("at"), anchorPointName(a.textPoint));
    e.setAttribute(QStringLiteral("markAt"), anchorPointName(a.markPoint));
    // QString::number keeps six significant digits by default, so an offset of 123.4567 is saved
    // as 123.457.
    e.setAttribute(QStringLiteral("dx"), QString::number(a.offset.x()));
    e.setAttribute(QStringLiteral("dy"), QString::number(a.offset.y()));
    if (!a.label.isEmpty())
        e.setAttribute(QStringLiteral("label"), a.label);
    return e;
}
}  // namespace

// Only the part before the first dot counts, in upper case: "com1.old.txt" is judged as "COM1" and
// is reserved, while "COM10" has five characters and is not.
bool isReservedDeviceName(const QString& name)
{
    // Windows opens the device whatever the extension and ignores trailing blanks before it.
    QString stem = name.section(QLatin1Char('.'), 0, 0).toUpper();
    // Blanks left in front of the dot go as well: "nul .txt" gives "NUL " and then "NUL".
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    static const QStringList devices = {QStringLiteral("CON"),    QStringLiteral("PRN"),
                                        QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                        QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (devices.contains(stem))
        return true;
    // The length test also guards the read of the fourth character below. A bare "COM" is
    // therefore an ordinary name.
    if (stem.size() != 4 || !(stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
        return false;
    const QChar n = stem.at(3);
    // Digits 0-9 and the superscripts one, two and three.
    return (n >= QLatin1Char('0') && n <= QLatin1Char('9')) || n == QChar(0x00B9) || n == QChar(0x00B2) ||
           n == QChar(0x00B3);
}

// The checks run in order and the first one that fails supplies the message, so a name with
// several problems reports them one at a time as it is corrected.
QString templateNameProblem(const QString& name, FileNameRules rules)
{
    if (rules == FileNameRules::Native)
        rules = nativeRules();
    // Trimming serves this test alone. A name such as " a " passes and keeps its blanks.
    if (name.trimmed().isEmpty())
        return QCoreApplication::translate("TemplateFile", "请先指定模板名称");
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QCoreApplication::translate("TemplateFile", "模板名称不能包含“/”或“\\”");
    for (const QChar c : name) {
        // NUL is refused under both rule sets, the other characters below 32 only under Windows
        // rules; a tab therefore passes under Unix rules.
        if (c.unicode() == 0 || (rules == FileNameRules::Windows && c.unicode() < 32))
            return QCoreApplication::translate("TemplateFile", "模板名称不能包含控制字符");
        if (rules == FileNameRules::Windows && kWindowsForbidden.contains(c))
            return QCoreApplication::translate("TemplateFile", "模板名称不能包含以下字符：< > : \" | ? *");
    }
    // Names starting with a dot become hidden files, and every ".xml" is taken off a file name
    // when the list is built: either way the saved template would never be listed by its name.
    if (name.startsWith(QLatin1Char('.')))
        return QCoreApplication::translate("TemplateFile", "模板名称不能以“.”开头");
    // This repeats the round trip from saving to listing: "a.xml" would be stored as "a.xml.xml"
    // and listed as "a", so it is refused. "a.XML" comes back unchanged and passes.
    if (listedName(name + QStringLiteral(".xml")) != name)
        return QCoreApplication::translate("TemplateFile", "模板名称不能包含“.xml”");
    if (rules == FileNameRules::Windows && isReservedDeviceName(name))
        return QCoreApplication::translate("TemplateFile", "“%1”是系统保留的设备名，不能用作模板名称").arg(name);
    return QString();
}

QString templateFilePath(const QString& name)
{
    if (!templateNameProblem(name).isEmpty())
        return QString();
    const QString dir = templateDir();
    // The two-argument arg() fills both places in one pass. With chained calls, a "%2" inside the
    // directory path would be taken for the name's place.
    const QString path = QStringLiteral("%1/%2.xml").arg(dir, name);
    // A second check, made on the finished path instead of the name's characters: the directory
    // that holds the file must be the template directory itself.
    if (QFileInfo(path).absoluteDir() != QDir(dir))
        return QString();
    return path;
}

bool readTemplate(const QString& path, MarkList& marks)
{
    QDomDocument doc;
    if (!readXmlFile(path, kMaxTemplateFileBytes, doc))
        return false;

    // Only direct children of the root are looked at; a mark element nested deeper is not found.
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName().toUpper() != QLatin1String("MARK"))
            continue;
        auto* mark = new MarkRecord;
        for (QDomElement field = e.firstChildElement(); !field.isNull(); field = field.nextSiblingElement()) {
            const QString tag = field.tagName();
            // Field names are compared with their case, unlike the mark element's own name: "page"
            // is skipped and the page keeps its initial value. If a field occurs twice, the later
            // one wins.
            if (tag == QLatin1String("Page")) {
                mark->page = field.text().toInt();
            } else if (tag == QLatin1String("Rect")) {
                const int left = field.attribute(QStringLiteral("left")).toInt();
                const int top = field.attribute(QStringLiteral("top")).toInt();
                const int right = field.attribute(QStringLiteral("right")).toInt();
                const int bottom = field.attribute(QStringLiteral("bottom")).toInt();
                // The file stores edges, the record a size: left 10 and right 138 give width 128.
                // A missing or unreadable edge counts as 0.
                mark->area = QRect(left, top, right - left, bottom - top);
            } else if (tag == QLatin1String("Type")) {
                mark->kind = field.text().toInt();
            } else if (tag == QLatin1String("Anchor")) {
                mark->anchor = anchorOf(field);
            }
        }
        // From here the record belongs to the list, and whoever holds the list has to free it.
        marks.append(mark);
    }
    // With the empty list that loadTemplates passes, a well-formed file without mark elements
    // gives false and so is not listed.
    return !marks.isEmpty();
}

bool writeTemplate(const QString& name, const MarkList& marks)
{
    // A file without marks would be left out when the templates are loaded, so none is written.
    if (marks.isEmpty())
        return false;
    const QString path = templateFilePath(name);
    if (path.isEmpty())
        return false;
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                    QStringLiteral("version=\"1.0\" encoding=\"utf-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("Template"));
    doc.appendChild(root);
    // The document is captured by reference because it has to create the very nodes that are later
    // appended to it.
    auto textElement = [&doc](const QString& tag, int value) {
        QDomElement e = doc.createElement(tag);
        e.appendChild(doc.createTextNode(QString::number(value)));
        return e;
    };
    for (const MarkRecord* mark : marks) {
        QDomElement m = doc.createElement(QStringLiteral("Mark"));
        m.appendChild(textElement(QStringLiteral("Page"), mark->page));
        QDomElement rect = doc.createElement(QStringLiteral("Rect"));
        rect.setAttribute(QStringLiteral("left"), mark->area.x());
        rect.setAttribute(QStringLiteral("top"), mark->area.y());
        // The edge is computed as x plus width, because QRect::right() is one less: x 10 and width
        // 128 give 138 here but 137 there. readTemplate subtracts the edges and relies on this
        // form to get 128 back.
        rect.setAttribute(QStringLiteral("right"), mark->area.x() + mark->area.width());
        rect.setAttribute(QStringLiteral("bottom"), mark->area.y() + mark->area.height());
        m.appendChild(rect);
        m.appendChild(textElement(QStringLiteral("Type"), mark->kind));
        // An unanchored mark gets no element at all, so reading it back leaves the record's
        // initial anchor in place.
        if (mark->anchor.isSet())
            m.appendChild(anchorElement(doc, mark->anchor));
        root.appendChild(m);
    }

    // The old template stays whole until the new one is complete; a link in its place is
    // replaced, never written through.
    return replaceDirectoryEntry(path, serializeXml(doc));
}

TemplateMap loadTemplates(QMap<QString, QString>* files)
{
    // Cleared before anything is read, so names from an earlier load do not linger beside the new
    // ones.
    if (files)
        files->clear();
    TemplateMap templates;
    const QDir dir(templateDir());
    // The name filter ignores case by default, so "Form.XML" is found too. The sorting decides
    // which file wins when two share a listed name.
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = listedName(entry.fileName());
        MarkList marks;
        if (readTemplate(entry.filePath(), marks)) {
            // "a.xml" and "a.xml.xml" are both listed as "a". The earlier records must be freed
            // before insert() overwrites the list, or nothing would point to them any more. The
            // path is overwritten along with the marks, so both come from the same file.
            auto it = templates.find(name);
            if (it != templates.end())
                clearMarkList(it.value());  // a later file of the same name replaces it
            templates.insert(name, marks);
            if (files)
                files->insert(name, entry.filePath());
        } else {
            clearMarkList(marks);
        }
    }
    return templates;
}

void clearTemplates(TemplateMap& templates)
{
    // The lists hold plain pointers, so clearing the map alone would lose the records without
    // deleting them. They are freed first.
    for (auto it = templates.begin(); it != templates.end(); ++it)
        clearMarkList(it.value());
    templates.clear();
}

QString templateDetailLine(const MarkRecord& mark)
{
    // Both kinds give "签名|指纹", one gives its word alone, and neither leaves the brackets empty.
    QStringList kinds;
    if (MarkKind::wantsSignature(mark.kind))
        kinds << QCoreApplication::translate("TemplateFile", "签名");
    if (MarkKind::wantsFingerprint(mark.kind))
        kinds << QCoreApplication::translate("TemplateFile", "指纹");
    // The anchor part takes the place of the newline only after the numbered places are filled, so
    // a "%1" within the anchor text is shown as it stands.
    return QCoreApplication::translate("TemplateFile", "第%1页 位置(%2,%3) 尺寸(%4,%5) 类型(%6)\n")
        .arg(mark.page)
        .arg(mark.area.x())
        .arg(mark.area.y())
        .arg(mark.area.width())
        .arg(mark.area.height())
        .arg(kinds.join(QLatin1Char('|')))
        // An anchored mark says which text it follows.
        .replace(QLatin1Char('\n'), mark.anchor.isSet()
                                        ? QCoreApplication::translate("TemplateFile", " 锚点(%1)\n").arg(mark.anchor.text)
                                        : QStringLiteral("\n"));
}
