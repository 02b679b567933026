// The few file-system services the library needs beyond the two PDF libraries: existence,
// reading or mapping a file, and replacing a file only once its new content is completely
// written.
#ifndef FOLVEX_SOURCEFILE_H
#define FOLVEX_SOURCEFILE_H

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace folvex {

// Largest file the library reads: the editing and rendering libraries count bytes in int or
// long, so beyond this the bytes are refused rather than read in part.
constexpr size_t kMaxFileBytes = 0x7FFFFFFF;

bool fileExists(const char* path);
// The whole file; empty when it cannot be read completely or is larger than kMaxFileBytes.
std::string fileBytes(const char* path);

// A file's bytes mapped read-only into memory instead of copied (private: later changes to the
// file by others are not seen as long as its pages were read). Empty when the file cannot be
// opened, is not a regular file, is empty, or is larger than the library can address.
class MappedFile {
public:
    explicit MappedFile(const char* path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const char* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    const char* m_data = nullptr;
    size_t m_size = 0;
};

// Bytes in memory (a mapped file's, say) as a read-only, seekable stream buffer, so that a
// parser that wants a stream reads them in place instead of from a copy.
class BytesStreamBuffer : public std::streambuf {
public:
    BytesStreamBuffer(const char* data, size_t length);

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
};

// Bytes to write, in order, without copying them into one buffer.
struct Chunk {
    const char* data;
    size_t length;
};

// Writes the chunks to a new temporary file beside the target, makes it durable and only then
// puts it in the target's place in one step, so that the target is either the old file or the
// complete new one. A target that is a symbolic link is resolved: the file it points to is
// replaced and the link stays. A target the user may not write is refused. False, with the
// old file kept and no temporary left behind, when any step fails (a full disk included).
// Temporaries are named ".<target>.folvex-XXXXXX.tmp"; ones that an earlier, interrupted save
// left in the folder are removed.
bool writeFileSafely(const char* path, const std::vector<Chunk>& chunks);

// A file's bytes followed by revisions appended to them in memory, readable as one run of
// bytes: the file is mapped, not copied, and the appended bytes follow it in the same range
// of addresses, so that parsers, checkers and writers see the updated file whole while only
// the appended bytes cost memory. The file itself is never written. Where a mapped file
// cannot be replaced while it is mapped (Windows), the bytes are read into memory instead,
// so that a file can still be updated in place.
class AppendableFile {
public:
    // Empty (data() null) when the file cannot be opened, is not a regular file, is empty or
    // is larger than kMaxFileBytes.
    explicit AppendableFile(const char* path);
    ~AppendableFile();
    AppendableFile(const AppendableFile&) = delete;
    AppendableFile& operator=(const AppendableFile&) = delete;

    const char* data() const { return m_data; }
    size_t size() const { return m_size; }
    // The file's own bytes (the first of size()).
    size_t fileSize() const { return m_fileSize; }
    std::string_view view() const { return std::string_view(m_data, m_size); }

    // Adds bytes after the ones there are; false, with nothing added, when the whole would be
    // larger than kMaxFileBytes or there is no room left.
    bool append(std::string_view bytes);
    // The bytes to write for the updated file, in order.
    std::vector<Chunk> chunks() const;

private:
    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_fileSize = 0;
    size_t m_capacity = 0;  // bytes the range holds, the file's included
    size_t m_reserved = 0;  // length of the address range (POSIX)
    std::string m_copy;     // the bytes when they are read into memory (Windows)
};

}  // namespace folvex

#endif
