// The few file-system services the library needs beyond the two PDF libraries: existence,
// the identity of a file (to recognise the opened file under another name), reading a file
// whole, and replacing a file only once its new content is completely written.
#ifndef FOLVEX_SOURCEFILE_H
#define FOLVEX_SOURCEFILE_H

#include <functional>
#include <string>

namespace folvex {

struct FileIdentity {
    bool valid = false;
    unsigned long long volume = 0;
    unsigned long long index = 0;
};

bool fileExists(const char* path);
FileIdentity identityOf(const char* path);
bool sameFile(const FileIdentity& a, const FileIdentity& b);
std::string fileBytes(const char* path);

// Calls write with the name of a new file beside path, then puts that file in path's place
// (keeping path's permissions). False, and path untouched, when any step fails.
bool replaceFile(const char* path, const std::function<void(const char*)>& write);

}  // namespace folvex

#endif
