// Redirects descriptor 1 into an unlinked temporary file while capturing.
#include "StdoutCapture.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace fixtures {

// Points descriptor 1 at a temporary file on construction; the first stop() puts the old
// descriptor back and reads the file into m_text. text(), lines() and the destructor go through
// stop(), so whichever runs first ends the capture.
StdoutCapture::StdoutCapture()
{
    std::cout.flush();
    std::fflush(stdout);
    char name[] = "/tmp/penvora-stdout-XXXXXX";
    m_file = ::mkstemp(name);
    if (m_file < 0)
        return;
    ::unlink(name);
    m_saved = ::dup(1);
    ::dup2(m_file, 1);
}

StdoutCapture::~StdoutCapture()
{
    stop();
}

void StdoutCapture::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_file < 0)
        return;
    // What is still buffered must reach the file before descriptor 1 is switched back, or it would
    // land on the real output.
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(m_saved, 1);
    ::close(m_saved);
    ::lseek(m_file, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(m_file, buf, sizeof buf)) > 0)
        m_text.append(buf, static_cast<size_t>(n));
    ::close(m_file);
}

std::string StdoutCapture::text()
{
    stop();
    return m_text;
}

std::vector<std::string> StdoutCapture::lines()
{
    std::vector<std::string> out;
    const std::string t = text();
    size_t start = 0;
    // "a\n\nb\n" gives "a", "" and "b": a final line end adds no empty line.
    while (start < t.size()) {
        size_t end = t.find('\n', start);
        if (end == std::string::npos)
            end = t.size();
        out.push_back(t.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace fixtures
