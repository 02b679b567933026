// File-system services for POSIX systems and for Windows.
#include "SourceFile.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace folvex {

bool sameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.valid && b.valid && a.volume == b.volume && a.index == b.index;
}

std::string fileBytes(const char* path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

#ifdef _WIN32

bool fileExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

FileIdentity identityOf(const char* path)
{
    FileIdentity id;
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return id;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        id.valid = true;
        id.volume = info.dwVolumeSerialNumber;
        id.index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    CloseHandle(h);
    return id;
}

bool replaceFile(const char* path, const std::function<void(const char*)>& write)
{
    char full[MAX_PATH];
    if (!GetFullPathNameA(path, MAX_PATH, full, nullptr))
        return false;
    std::string dir(full);
    const size_t slash = dir.find_last_of("\\/");
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    char temp[MAX_PATH];
    if (!GetTempFileNameA(dir.c_str(), "fvx", 0, temp))
        return false;
    bool ok = false;
    try {
        write(temp);
        // Fails while another handle keeps the target open; the target then stays as it was.
        ok = MoveFileExA(temp, full, MOVEFILE_REPLACE_EXISTING) != 0;
    } catch (...) {
        ok = false;
    }
    if (!ok)
        DeleteFileA(temp);
    return ok;
}

#else

bool fileExists(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0;
}

FileIdentity identityOf(const char* path)
{
    FileIdentity id;
    struct stat st;
    if (::stat(path, &st) == 0) {
        id.valid = true;
        id.volume = static_cast<unsigned long long>(st.st_dev);
        id.index = static_cast<unsigned long long>(st.st_ino);
    }
    return id;
}

bool replaceFile(const char* path, const std::function<void(const char*)>& write)
{
    char* real = ::realpath(path, nullptr);
    if (!real)
        return false;
    const std::string target(real);
    std::free(real);
    std::string pattern = target + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    ::close(fd);
    bool ok = false;
    try {
        write(name.data());
        ok = ::rename(name.data(), target.c_str()) == 0;
    } catch (...) {
        ok = false;
    }
    if (!ok)
        ::unlink(name.data());
    return ok;
}

#endif

}  // namespace folvex
