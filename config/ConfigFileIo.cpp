// Bounded reads and all-or-nothing writes for setting.xml and the template files.
#include "config/ConfigFileIo.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTextStream>
#include <QXmlStreamReader>

#ifdef Q_OS_UNIX
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray& bytes)
{
    bytes.clear();
    QFile file;
    qint64 expected = 0;
#ifdef Q_OS_UNIX
    // Opening a FIFO for reading waits for a writer: open without waiting, then make sure
    // it is a regular file before reading anything.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        ::close(fd);
        return false;
    }
    expected = st.st_size;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
#else
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxBytes)
        return false;
    expected = info.size();
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
#endif
    // One byte more than the size seen, to notice a file that grew past the limit meanwhile.
    bytes = file.read(qMin(expected, maxBytes) + 1);
    if (bytes.size() > expected && bytes.size() <= maxBytes)
        bytes += file.read(maxBytes + 1 - bytes.size());
    if (bytes.size() > maxBytes || file.error() != QFileDevice::NoError) {
        bytes.clear();
        return false;
    }
    return true;
}

bool parseBoundedXml(const QByteArray& bytes, QDomDocument& doc)
{
    // The tree builder recurses per level: walk the text first, without building anything.
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                if (++depth > kMaxXmlDepth)
                    return false;
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            default:
                break;
        }
    }
    if (reader.hasError())
        return false;
    return doc.setContent(bytes, false);
}

bool readXmlFile(const QString& path, qint64 maxBytes, QDomDocument& doc)
{
    QByteArray bytes;
    return readRegularFile(path, maxBytes, bytes) && parseBoundedXml(bytes, doc);
}

QByteArray serializeXml(const QDomDocument& doc)
{
    QByteArray bytes;
    QTextStream out(&bytes, QIODevice::WriteOnly);
    out.setCodec("UTF-8");
    doc.save(out, 4, QDomNode::EncodingFromDocument);
    out.flush();
    return bytes;
}

bool replaceFile(const QString& path, const QByteArray& bytes)
{
    // Only a regular file (or nothing yet) is replaced: a device, FIFO or socket in its place
    // would otherwise be swapped for a plain file.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return false;
    QSaveFile file(path);
    // Unbuffered, so that a write cut short by a full disk shows in its count: a buffered
    // flush that stops part-way is not reported, and the commit would then put a truncated
    // file in place of the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(bytes) != bytes.size() || file.size() != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool replaceDirectoryEntry(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return replaceFile(path, bytes);

    // Write the new content beside the link, then put it in the link's place.
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.penvora-XXXXXX.tmp"));
    if (!temp.open())
        return false;
    // The size on disk, not the write count: a flush cut short by a full disk is not reported.
    if (temp.write(bytes) != bytes.size() || !temp.flush() || temp.size() != bytes.size())
        return false;
#ifdef Q_OS_UNIX
    if (::fsync(temp.handle()) != 0)
        return false;
    // rename() replaces the link itself, never its target.
    if (::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    temp.setAutoRemove(false);
    return true;
#else
    temp.close();
    if (!QFile::remove(path))
        return false;
    if (!temp.rename(path))
        return false;
    temp.setAutoRemove(false);
    return true;
#endif
}
