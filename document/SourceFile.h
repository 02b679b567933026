// The few file-system services the library needs beyond the two PDF libraries: existence,
// reading a file whole, and replacing a file only once its new content is completely written.
#ifndef FOLVEX_SOURCEFILE_H
#define FOLVEX_SOURCEFILE_H

#include <cstddef>
#include <string>
#include <vector>

namespace folvex {

bool fileExists(const char* path);
// The whole file; empty when it cannot be read completely.
std::string fileBytes(const char* path);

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

}  // namespace folvex

#endif
