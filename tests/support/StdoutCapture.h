// Captures what the process writes to standard output (C stdio, iostreams and raw writes to
// descriptor 1) between construction and text(), for checking diagnostic lines.
#ifndef PENVORA_TESTS_STDOUTCAPTURE_H
#define PENVORA_TESTS_STDOUTCAPTURE_H

#include <string>
#include <vector>

namespace fixtures {

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Stops capturing (once) and returns everything captured.
    std::string text();
    // The captured text split into lines, without line ends.
    std::vector<std::string> lines();

private:
    void stop();
    int m_saved = -1;
    int m_file = -1;
    std::string m_text;
    bool m_stopped = false;
};

}  // namespace fixtures

#endif
