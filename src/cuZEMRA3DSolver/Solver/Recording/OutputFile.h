#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// One result file being written (sensor or dump). Every failure raises the library's file error
// codes. Overwrite and create modes write a temporary file beside the target and rename it into
// place only when it is complete, so a crash or a failed write leaves the previous file as it was
// and no partial one. Appending writes in place and cuts the file back to its old size when the
// write fails or is dropped before Close() (an exception elsewhere). Special files (devices,
// pipes) are written directly and only closed.
class OutputFile {
public:
    enum Mode { Overwrite = 0, Create = 1, Append = 2 };

    // The name to write: the configured one, or in create mode the first numbered candidate that
    // names no existing file. Raises 25 when existence cannot be established.
    static std::string ChooseName(const std::string& configured, int writeMode);
    // Candidate k of a configured name: `out.txt` -> `out.001.txt`, `results` -> `results.001`.
    static std::string Candidate(const std::string& configured, uint64_t k);

    // Opens the output of `configured` in `mode` for binary or text writing (binary files are never
    // appended to). Raises 25 when create mode finds no name, 26 when the file cannot be opened.
    // `durable`: the data reach the disk before the rename, so that a crash of the machine cannot
    // replace a previous file by an empty one; a file that names a new file every time (a snapshot
    // of a series) may skip that wait.
    OutputFile(const std::string& configured, Mode mode, bool binary, bool durable = true);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Raise 27 when the bytes cannot be written.
    void Write(const void* bytes, std::size_t size);
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    // Flushes, closes and puts the file in place; raises 27 when that fails.
    void Close();

    // The file written (in create mode known for sure only after Close()).
    const std::string& Name() const { return name; }

private:
    void OpenInPlace(bool binary);
    bool OpenTemporary(bool binary);
    void Commit();
    [[noreturn]] void Fail();
    void Discard();

    std::string configured;
    Mode mode;
    std::string name;
    std::string target;     // `name` with symbolic links followed: the file that is replaced
    std::string temporary;  // empty when writing in place
    std::FILE* file = nullptr;
    bool regular = false;  // written in place to a regular file that may be removed or cut back
    bool existed = false;  // there was a file before we opened it
    bool durable = true;
    int64_t oldSize = 0;  // its size then (append mode restores it)
};
