// File-system services for POSIX systems and for Windows.
#include "SourceFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#endif

namespace folvex {

std::string fileBytes(const char* path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        // More than the library can address is not read at all.
        if (std::fseek(f, 0, SEEK_END) != 0 || std::ftell(f) < 0 ||
            static_cast<unsigned long long>(std::ftell(f)) > kMaxFileBytes) {
            std::fclose(f);
            return bytes;
        }
        std::rewind(f);
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        // A read error gives nothing rather than part of the file.
        if (std::ferror(f))
            bytes.clear();
        std::fclose(f);
    }
    return bytes;
}

BytesStreamBuffer::BytesStreamBuffer(const char* data, size_t length)
{
    char* p = const_cast<char*>(data);  // only ever read
    setg(p, p, p + length);
}

std::streambuf::pos_type BytesStreamBuffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                    std::ios_base::openmode which)
{
    if (!(which & std::ios_base::in))
        return pos_type(off_type(-1));
    char* base = eback();
    const off_type size = egptr() - base;
    off_type at = off;
    if (dir == std::ios_base::cur)
        at += gptr() - base;
    else if (dir == std::ios_base::end)
        at += size;
    if (at < 0 || at > size)
        return pos_type(off_type(-1));
    setg(base, base + at, egptr());
    return pos_type(at);
}

std::streambuf::pos_type BytesStreamBuffer::seekpos(pos_type pos, std::ios_base::openmode which)
{
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

std::vector<Chunk> AppendableFile::chunks() const
{
    if (!m_data)
        return {};
    return {{m_data, m_size}};
}

#ifdef _WIN32

MappedFile::MappedFile(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && static_cast<unsigned long long>(size.QuadPart) <= kMaxFileBytes) {
        if (HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr)) {
            m_data = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
            if (m_data)
                m_size = static_cast<size_t>(size.QuadPart);
            CloseHandle(mapping);
        }
    }
    CloseHandle(file);
}

MappedFile::~MappedFile()
{
    if (m_data)
        UnmapViewOfFile(m_data);
}

// A mapped file cannot be replaced while the mapping is open, and a file is often updated in
// place: its bytes are held in memory instead.
AppendableFile::AppendableFile(const char* path) : m_copy(fileBytes(path))
{
    if (m_copy.empty())
        return;
    m_data = &m_copy[0];
    m_size = m_fileSize = m_copy.size();
    m_capacity = kMaxFileBytes;
}

AppendableFile::~AppendableFile() = default;

bool AppendableFile::append(std::string_view bytes)
{
    if (!m_data || bytes.size() > m_capacity - m_size)
        return false;
    m_copy.append(bytes.data(), bytes.size());
    m_data = &m_copy[0];
    m_size = m_copy.size();
    return true;
}

bool fileExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool writeFileSafely(const char* path, const std::vector<Chunk>& chunks)
{
    char full[MAX_PATH];
    if (!path || !*path || !GetFullPathNameA(path, MAX_PATH, full, nullptr))
        return false;
    const DWORD attributes = GetFileAttributesA(full);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    std::string target(full);
    const size_t slash = target.find_last_of("\\/");
    const std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Temporaries that interrupted saves left behind. One that a save in progress writes is
    // open without sharing, so deleting it fails and it stays.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "\\.*.folvex-*.tmp").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            DeleteFileA((dir + "\\" + found.cFileName).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    std::string temp;
    for (int attempt = 0; attempt < 16 && h == INVALID_HANDLE_VALUE; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06lx", (GetTickCount() * 2654435761u + attempt) & 0xFFFFFF);
        temp = dir + "\\." + base + ".folvex-" + suffix + ".tmp";
        h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    for (const Chunk& c : chunks) {
        size_t done = 0;
        while (ok && done < c.length) {
            DWORD wrote = 0;
            const DWORD n = static_cast<DWORD>(std::min<size_t>(c.length - done, 1u << 30));
            ok = WriteFile(h, c.data + done, n, &wrote, nullptr) && wrote > 0;
            done += wrote;
        }
    }
    ok = ok && FlushFileBuffers(h);
    ok = CloseHandle(h) && ok;
    // Fails while another handle keeps the target open; the target then stays as it was.
    ok = ok && MoveFileExA(temp.c_str(), full, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok)
        DeleteFileA(temp.c_str());
    return ok;
}

#else

MappedFile::MappedFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<unsigned long long>(st.st_size) <= kMaxFileBytes) {
        void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            m_data = static_cast<const char*>(p);
            m_size = static_cast<size_t>(st.st_size);
        }
    }
    ::close(fd);
}

MappedFile::~MappedFile()
{
    if (m_data)
        ::munmap(const_cast<char*>(m_data), m_size);
}

AppendableFile::AppendableFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
        ::close(fd);
        return;
    }
    const size_t fileSize = static_cast<size_t>(st.st_size);
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    auto roundUp = [page](size_t n) { return (n + page - 1) / page * page; };
    // Room for as much as the library can address, or a smaller room when address space is
    // short. Pages of the room cost memory only once bytes are appended to them.
    const size_t capacities[2] = {kMaxFileBytes, std::min(kMaxFileBytes, fileSize + (size_t(64) << 20))};
    for (const size_t capacity : capacities) {
        const size_t reserved = roundUp(capacity);
        void* range = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range == MAP_FAILED)
            continue;
        char* base = static_cast<char*>(range);
        // The file over the start of the range, read-only but for its last page, whose bytes
        // past the end of the file take the first appended ones. The mapping is private:
        // nothing written there reaches the file.
        const bool mapped = ::mmap(base, fileSize, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) != MAP_FAILED &&
                            (fileSize % page == 0 ||
                             ::mprotect(base + fileSize / page * page, page, PROT_READ | PROT_WRITE) == 0);
        if (!mapped) {
            ::munmap(base, reserved);
            break;
        }
        m_data = base;
        m_size = m_fileSize = fileSize;
        m_capacity = capacity;
        m_reserved = reserved;
        break;
    }
    ::close(fd);
}

AppendableFile::~AppendableFile()
{
    if (m_data)
        ::munmap(m_data, m_reserved);
}

bool AppendableFile::append(std::string_view bytes)
{
    if (!m_data || bytes.size() > m_capacity - m_size)
        return false;
    std::memcpy(m_data + m_size, bytes.data(), bytes.size());
    m_size += bytes.size();
    return true;
}

bool fileExists(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0;
}

namespace {

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a save to path must replace: path itself, or what its chain of symbolic links ends
// in (which need not exist yet). Empty when the chain does not end.
std::string resolveTarget(const char* path)
{
    std::string current(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::vector<char> link(static_cast<size_t>(PATH_MAX) + 1);
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size() - 1);
        if (n <= 0)
            return std::string();
        std::string next(link.data(), static_cast<size_t>(n));
        current = next[0] == '/' ? next : directoryOf(current) + "/" + next;
    }
    return std::string();
}

// ".<name>.folvex-XXXXXX.tmp"
bool isOurTemporary(const std::string& name)
{
    static const std::string mark = ".folvex-";
    return name.size() > 1 + mark.size() + 10 && name[0] == '.' &&
           name.compare(name.size() - 10 - mark.size() + 0, mark.size(), mark) == 0 &&
           name.compare(name.size() - 4, 4, ".tmp") == 0;
}

// Temporaries that earlier, interrupted saves left in the folder. A save in progress holds a
// lock on its temporary, so only abandoned ones are removed.
void removeStaleTemporaries(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (struct dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (!isOurTemporary(name))
            continue;
        const std::string full = dir + "/" + name;
        const int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(full.c_str());
        ::close(fd);
    }
    ::closedir(d);
}

bool writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool writeFileSafely(const char* path, const std::vector<Chunk>& chunks)
{
    if (!path || !*path)
        return false;
    const std::string target = resolveTarget(path);
    if (target.empty())
        return false;
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    mode_t mode = 0;
    if (exists) {
        // Only a plain file is replaced, and only one the user may write: write permission is
        // asked of the file itself, because its folder may well be writable.
        if (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0 ||
            (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return false;
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    const std::string dir = directoryOf(target);
    const std::string base = baseOf(target);
    removeStaleTemporaries(dir);

    std::string pattern = dir + "/." + base + ".folvex-XXXXXX.tmp";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0)
        return false;
    // Marks the temporary as in use until this save ends (see removeStaleTemporaries).
    ::flock(fd, LOCK_EX | LOCK_NB);
    bool ok = ::fchmod(fd, mode) == 0;
    for (const Chunk& c : chunks)
        ok = ok && writeAll(fd, c.data, c.length);
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(name.data(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(name.data());
        return false;
    }
    // The rename itself must reach the disk before the save counts as done.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return false;
    const bool synced = ::fsync(dfd) == 0 || errno == EINVAL || errno == ENOTSUP;
    ::close(dfd);
    return synced;
}

#endif

}  // namespace folvex
