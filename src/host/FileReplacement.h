#pragma once
#include <string>

// Writes a small file whole, the way the solver library saves its result files: through a
// symbolic link to the file it names (the link stays), directly into a device or a pipe, and
// otherwise into a temporary file beside the target that replaces it once it is complete and on
// disk, keeping the old file's permissions. A write-protected file is not replaced.
class FileReplacement {
public:
    // Empty on success, else why the file could not be written (what was there is left as it was).
    static std::string Write(const std::string& path, const std::string& bytes);
    // `path` with its symbolic links followed: the file a write replaces.
    static std::string Target(const std::string& path);
};
