// Independent judges of a written PDF: qpdf's structure check and poppler's signature check,
// run as the programs a user would run.
#ifndef PENVORA_TESTS_EXTERNALTOOLS_H
#define PENVORA_TESTS_EXTERNALTOOLS_H

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

namespace fixtures {

struct ToolResult {
    int exitCode = -1;
    QString output;  // standard output and error together
};

inline ToolResult runTool(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    ToolResult r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

// True when qpdf finds neither an error nor a warning in the file.
inline bool qpdfCheckClean(const std::string& path, QString* report = nullptr)
{
    const ToolResult r = runTool("qpdf", {"--check", QString::fromLocal8Bit(path.c_str())});
    if (report)
        *report = r.output;
    return r.exitCode == 0 && !r.output.contains("WARNING") && !r.output.contains("ERROR");
}

}  // namespace fixtures

#endif
