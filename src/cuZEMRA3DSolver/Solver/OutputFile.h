#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// One result file being written (sensor or dump). Every failure raises the library's file error
// codes; a file that fails, or that is dropped before Close() (an exception elsewhere), is closed
// and removed again, or cut back to its old size when it was being appended to, so no
// half-written output is left behind. Special files (devices, pipes) are only closed.
class OutputFile {
public:
    enum Mode { Overwrite = 0, Create = 1, Append = 2 };

    // The name to write: the configured one, or in create mode the first numbered candidate that
    // names no existing file. Raises 25 when existence cannot be established.
    static std::string ChooseName(const std::string& configured, int writeMode);
    // Candidate k of a configured name: `out.txt` -> `out.001.txt`, `results` -> `results.001`.
    static std::string Candidate(const std::string& configured, std::uint64_t k);

    // Opens `name` for binary writing ("wb") or text writing ("a" when appending, else "w").
    // Raises 26 when the file cannot be opened.
    OutputFile(const std::string& name, bool binary, bool append);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Raise 27 when the bytes cannot be written.
    void Write(const void* bytes, std::size_t size);
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    // Flushes and closes; raises 27 when that fails.
    void Close();

    const std::string& Name() const { return name; }

private:
    [[noreturn]] void Fail();
    void Discard();

    std::string name;
    std::FILE* file = nullptr;
    bool regular = false;       // a regular file that may be removed or cut back
    bool existed = false;       // there was a file before we opened it
    std::int64_t oldSize = 0;   // its size then (append mode restores it)
    bool append = false;
};
