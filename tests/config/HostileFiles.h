// Fixtures for the hostile and failing files the settings and template code must survive:
// FIFOs, deeply nested XML, oversized files and a disk that fills up part-way through a write.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hostile {

// A well-formed document whose elements nest `levels` deep below the root's first child.
inline QByteArray nested(const QByteArray& root, const QByteArray& firstChild, int levels)
{
    return "<" + root + ">" + firstChild + QByteArray("<a>").repeated(levels) +
           QByteArray("</a>").repeated(levels) + "</" + root + ">";
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Runs f on a thread and reports whether it came back by itself. Should it hang in a FIFO,
// a writer is opened on it to let it go, so a failing test fails instead of hanging.
inline bool returnsWithoutWaiting(const QString& fifo, const std::function<void()>& f)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        f();
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < 20000)
        QTest::qWait(10);
    const bool byItself = done;
    if (!byItself) {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    worker.join();
    return byItself;
}

// While alive, no file of this process can grow beyond `bytes`: a write past it fails as
// on a full disk.
class DiskFullAfter {
public:
    explicit DiskFullAfter(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~DiskFullAfter()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    DiskFullAfter(const DiskFullAfter&) = delete;
    DiskFullAfter& operator=(const DiskFullAfter&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

}  // namespace hostile
