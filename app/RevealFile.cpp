// Revealing a saved file in the desktop's file manager.
#include "app/RevealFile.h"

#include "common/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#endif

namespace {
// The function-local static is built on first use and returned by reference, so setFileRevealer
// assigns to the very object that revealFile reads.
std::function<bool(const QString&)>& revealerHook()
{
    static std::function<bool(const QString&)> hook;
    return hook;
}

#ifndef Q_OS_WIN
// The freedesktop file manager interface: selects the file in a window of its folder.
bool showItemsOverDBus(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs, not plain paths, and then a start-up id, which has to be
    // passed even when there is none.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks the caller for at most three seconds. A timeout or a missing service comes back as an
    // error message, not a reply, so revealFile goes on to open the folder.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
#endif
}  // namespace

QString explorerSelectArgument(const QString& path)
{
    // "C:/Docs/a.pdf" gives the folder "C:/Docs" and so the argument "/select, C:\Docs".
    QString folder = QFileInfo(path).dir().path();
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("/select, ") + folder;
}

void setFileRevealer(std::function<bool(const QString&)> revealer)
{
    revealerHook() = std::move(revealer);
}

bool revealFile(const QString& path)
{
    // A handler that is set has the last word: even when it returns false, nothing real is
    // started.
    if (const auto& hook = revealerHook())
        return hook(path);
#ifdef Q_OS_WIN
    const std::wstring argument = explorerSelectArgument(path).toStdWString();
    // Values above 32 mean the program was started.
    return reinterpret_cast<INT_PTR>(
               ShellExecuteW(nullptr, nullptr, L"explorer.exe", argument.c_str(), nullptr, SW_SHOW)) > 32;
#else
    // A file URL needs the full path, so a relative one is resolved first.
    if (showItemsOverDBus(QFileInfo(path).absoluteFilePath()))
        return true;
    qCDebug(lcApp) << "no file manager over D-Bus; opening the folder of" << path;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
#endif
}
