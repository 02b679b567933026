// Reading, writing and listing the mark template files.
#include "config/TemplateFile.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include "common/MarkKind.h"
#include "config/DataDir.h"

namespace {
// A template name becomes a file name typed by the operator: it must name a file directly
// inside the template directory.
bool isPlainFileName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            return false;
#ifdef Q_OS_WIN
        if (c.unicode() < 32 || QStringLiteral("<>:\"|?*").contains(c))
            return false;
#endif
    }
#ifdef Q_OS_WIN
    // Device names open the device, not a file, whatever the extension.
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                        QStringLiteral("NUL")};
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    if (devices.contains(stem))
        return false;
    if (stem.size() == 4 &&
        (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
        stem.at(3).isDigit())
        return false;
#endif
    return true;
}
}  // namespace

QString templateFilePath(const QString& name)
{
    if (!isPlainFileName(name))
        return QString();
    const QString dir = templateDir();
    const QString path = QStringLiteral("%1/%2.xml").arg(dir, name);
    if (QFileInfo(path).absoluteDir() != QDir(dir))
        return QString();
    return path;
}

bool readTemplate(const QString& path, MarkList& marks)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDomDocument doc;
    if (!doc.setContent(&file))
        return false;
    file.close();

    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName().toUpper() != QLatin1String("MARK"))
            continue;
        auto* mark = new MarkRecord;
        for (QDomElement field = e.firstChildElement(); !field.isNull(); field = field.nextSiblingElement()) {
            const QString tag = field.tagName();
            if (tag == QLatin1String("Page")) {
                mark->page = field.text().toInt();
            } else if (tag == QLatin1String("Rect")) {
                const int left = field.attribute(QStringLiteral("left")).toInt();
                const int top = field.attribute(QStringLiteral("top")).toInt();
                const int right = field.attribute(QStringLiteral("right")).toInt();
                const int bottom = field.attribute(QStringLiteral("bottom")).toInt();
                mark->area = QRect(left, top, right - left, bottom - top);
            } else if (tag == QLatin1String("Type")) {
                mark->kind = field.text().toInt();
            }
        }
        marks.append(mark);
    }
    return !marks.isEmpty();
}

bool writeTemplate(const QString& name, const MarkList& marks)
{
    if (marks.isEmpty())
        return false;
    const QString path = templateFilePath(name);
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;

    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                    QStringLiteral("version=\"1.0\" encoding=\"utf-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("Template"));
    doc.appendChild(root);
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
        rect.setAttribute(QStringLiteral("right"), mark->area.x() + mark->area.width());
        rect.setAttribute(QStringLiteral("bottom"), mark->area.y() + mark->area.height());
        m.appendChild(rect);
        m.appendChild(textElement(QStringLiteral("Type"), mark->kind));
        root.appendChild(m);
    }

    QTextStream stream(&file);
    doc.save(stream, 4, QDomNode::EncodingFromDocument);
    stream.flush();
    // A template that did not reach the disk whole is not saved.
    const bool ok = stream.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

TemplateMap loadTemplates()
{
    TemplateMap templates;
    const QDir dir(templateDir());
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& entry : entries) {
        QString name = entry.fileName();
        name.replace(QLatin1String(".xml"), QString());  // case-sensitive: "Form.XML" keeps its name
        MarkList marks;
        if (readTemplate(entry.filePath(), marks)) {
            auto it = templates.find(name);
            if (it != templates.end())
                clearMarkList(it.value());  // a later file of the same name replaces it
            templates.insert(name, marks);
        } else {
            clearMarkList(marks);
        }
    }
    return templates;
}

void clearTemplates(TemplateMap& templates)
{
    for (auto it = templates.begin(); it != templates.end(); ++it)
        clearMarkList(it.value());
    templates.clear();
}

QString templateDetailLine(const MarkRecord& mark)
{
    QStringList kinds;
    if (MarkKind::wantsSignature(mark.kind))
        kinds << QStringLiteral("签名");
    if (MarkKind::wantsFingerprint(mark.kind))
        kinds << QStringLiteral("指纹");
    return QStringLiteral("第%1页 位置(%2,%3) 尺寸(%4,%5) 类型(%6)\n")
        .arg(mark.page)
        .arg(mark.area.x())
        .arg(mark.area.y())
        .arg(mark.area.width())
        .arg(mark.area.height())
        .arg(kinds.join(QLatin1Char('|')));
}
