// Safe reading and writing of the program's own small XML files (settings, templates):
// reads that cannot block or exhaust the stack, writes that never leave a half file behind.
#pragma once

#include <QByteArray>
#include <QString>

class QDomDocument;

// Largest setting.xml and template file that is read; bigger files count as malformed.
constexpr qint64 kMaxSettingFileBytes = 1 << 20;
constexpr qint64 kMaxTemplateFileBytes = 4 << 20;
// Deepest element nesting that is read; the program's own files need three levels.
constexpr int kMaxXmlDepth = 32;

// Reads the whole file at path when it is a regular file (a link is followed) of at most
// maxBytes. FIFOs, devices, sockets and directories are refused without waiting on them.
bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray& bytes);

// Parses bytes into doc once they are known to nest no deeper than kMaxXmlDepth.
bool parseBoundedXml(const QByteArray& bytes, QDomDocument& doc);

// readRegularFile + parseBoundedXml.
bool readXmlFile(const QString& path, qint64 maxBytes, QDomDocument& doc);

// The document as the program writes it: UTF-8, nested elements indented by 4 spaces.
QByteArray serializeXml(const QDomDocument& doc);

// Replaces the file at path with bytes in one step: a failure at any point (disk full,
// no permission) leaves the previous file as it was. A link at path is written through.
bool replaceFile(const QString& path, const QByteArray& bytes);

// Like replaceFile, but a symbolic link at path is replaced by a regular file instead of
// being written through, so nothing outside path's own directory is ever changed.
bool replaceDirectoryEntry(const QString& path, const QByteArray& bytes);
