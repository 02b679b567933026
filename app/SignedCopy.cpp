// Naming and placing the signed copy.
#include "app/SignedCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {
std::function<QDateTime()>& clockHook()
{
    static std::function<QDateTime()> hook;
    return hook;
}
}  // namespace

QDateTime signedCopyTime()
{
    const auto& hook = clockHook();
    return hook ? hook() : QDateTime::currentDateTime();
}

void setSignedCopyClock(std::function<QDateTime()> clock)
{
    clockHook() = std::move(clock);
}

QString signedCopyName(const QString& documentPath, const QDateTime& localTime)
{
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    const QString stamp = QStringLiteral("%1%2%3%4%5%6")
                              .arg(d.year())
                              .arg(d.month(), 2, 10, QLatin1Char('0'))
                              .arg(d.day(), 2, 10, QLatin1Char('0'))
                              .arg(t.hour(), 2, 10, QLatin1Char('0'))
                              .arg(t.minute(), 2, 10, QLatin1Char('0'))
                              .arg(t.second(), 2, 10, QLatin1Char('0'));
    return QFileInfo(documentPath).completeBaseName() + QStringLiteral("_signed_") + stamp;
}

QString signedCopyPathInFolder(const QString& saveFolder, const QString& name)
{
    const QString folder = saveFolder.trimmed();
    if (folder.isEmpty() || !QDir(folder).exists())
        return QString();
    return QStringLiteral("%1/%2.pdf").arg(folder, name);
}

QString chooseSignedCopyPath(QWidget* parent, const QString& saveFolder, const QString& name,
                             const QString& documentPath)
{
    const QString inFolder = signedCopyPathInFolder(saveFolder, name);
    if (!inFolder.isEmpty())
        return inFolder;
    // The copy is proposed beside the document it was made from (not wherever the program
    // happened to be started), unless there is no such folder any more.
    QString proposed = name;
    const QFileInfo source(documentPath);
    if (!documentPath.isEmpty() && source.absoluteDir().exists())
        proposed = source.absoluteDir().filePath(name);
    QString chosen = QFileDialog::getSaveFileName(parent, QCoreApplication::translate("SignedCopy", "保存文件"), proposed,
                                                  QCoreApplication::translate("SignedCopy", "PDF文件(*.pdf)"));
    if (chosen.isEmpty())
        return QString();
    // Not every platform's dialog adds the filter's suffix to a typed or proposed name.
    if (!chosen.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        chosen += QStringLiteral(".pdf");
    return chosen;
}
