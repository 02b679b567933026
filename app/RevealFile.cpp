// Revealing a saved file in the desktop's file manager.
#include "app/RevealFile.h"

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
std::function<void(const QString&)>& revealerHook()
{
    static std::function<void(const QString&)> hook;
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
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
#endif
}  // namespace

QString explorerSelectArgument(const QString& path)
{
    QString folder = QFileInfo(path).dir().path();
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("/select, ") + folder;
}

void setFileRevealer(std::function<void(const QString&)> revealer)
{
    revealerHook() = std::move(revealer);
}

void revealFile(const QString& path)
{
    if (const auto& hook = revealerHook()) {
        hook(path);
        return;
    }
#ifdef Q_OS_WIN
    const std::wstring argument = explorerSelectArgument(path).toStdWString();
    ShellExecuteW(nullptr, nullptr, L"explorer.exe", argument.c_str(), nullptr, SW_SHOW);
#else
    if (!showItemsOverDBus(QFileInfo(path).absoluteFilePath()))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
#endif
}
