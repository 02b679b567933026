// The --marks report: the template's marks first (when one is named), then the document's own
// signature fields and tags, as the settings switch them on, exactly as opening places them.
#include "app/MarksCommand.h"

#include "config/SettingConfig.h"
#include "config/TemplateFile.h"
#include "viewer/MarkSources.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <memory>

namespace {

// A text from the document or a template, fit for one line of a terminal.
QString oneLine(QString s)
{
    for (QChar& c : s) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return s.trimmed();
}

QString points(double v)
{
    const double rounded = qRound64(v * 100.0) / 100.0;
    return QString::number(rounded == 0 ? 0.0 : rounded, 'g', 12);
}

QString kindWord(int kind)
{
    switch (kind) {
        case 2:
            return QStringLiteral("finger");
        case 3:
            return QStringLiteral("both");
        default:
            return QStringLiteral("sign");
    }
}

}  // namespace

int printDocumentMarks(const QString& file, const QString& templateName, QTextStream& out, QTextStream& err)
{
    // The data folder is named after the program, as in the window.
    std::unique_ptr<QCoreApplication> app;
    static int argc = 1;
    static char name[] = "penvora";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);

    // Integrators read the lines with scripts: UTF-8 whatever the locale.
    out.setCodec("UTF-8");
    err.setCodec("UTF-8");

    SettingConfig settings;
    loadSettingsForUse(settings);

    MarkList templateMarks;
    TemplateMap templates;
    if (!templateName.isEmpty()) {
        templates = loadTemplates();
        auto it = templates.find(templateName);
        if (it == templates.end()) {
            clearTemplates(templates);
            err << "penvora: no template named \"" << oneLine(templateName) << "\".\n";
            err.flush();
            return 2;
        }
        templateMarks = it.value();
    }

    QFile f(file);
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly))
        bytes = f.readAll();
    MarkSourceOptions options;
    options.fields = settings.marksFromFields;
    options.anchors = settings.marksFromAnchors;
    options.tags = settings.marksFromTags;
    options.defaultSize = QSizeF(settings.markSize.width() / 2.0, settings.markSize.height() / 2.0);
    const FoundMarks found = findMarks(bytes, templateMarks, options);
    clearTemplates(templates);
    if (!found.opened) {
        err << "penvora: cannot open " << file << " as a PDF document.\n";
        err.flush();
        return 1;
    }
    for (const QString& message : found.messages)
        err << message << "\n";
    for (const PlacedMark& m : found.marks) {
        out << m.page << ' ' << points(m.rect.x()) << ' ' << points(m.rect.y()) << ' ' << points(m.rect.width())
            << ' ' << points(m.rect.height()) << ' ' << kindWord(m.kind) << ' ' << markSourceName(m.source);
        const QString label = oneLine(m.label);
        if (!label.isEmpty())
            out << ' ' << label;
        out << '\n';
    }
    err.flush();
    out.flush();
    return 0;
}
