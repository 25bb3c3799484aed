#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// One input file of a reading, with its read buffer and the position of the next byte.
class LexerFile {
public:
    static constexpr std::size_t BufferSize = 0xA00000;

    LexerFile(int parent, int index, const std::string& path);
    ~LexerFile();
    LexerFile(const LexerFile&) = delete;
    LexerFile& operator=(const LexerFile&) = delete;

    // Opens the file and allocates its buffer; raises on failure, a directory included.
    void Open();
    // Refills the buffer; false when nothing more can be read.
    bool Fill();
    void Close();

    int32_t parent;
    int32_t index;
    int32_t depth = 0;  // includes between the main file and this one
    // The file's identity on its file system, the same whatever path led to it.
    uint64_t device = 0;
    uint64_t inode = 0;
    // Wider than the positions reported, so that a line of gigabytes cannot overflow them.
    int64_t line = 1;
    int64_t column = 0;
    std::string path;
    std::FILE* file = nullptr;
    std::unique_ptr<uint8_t[]> buffer;
    std::size_t end = 0;
    std::size_t next = 0;

    // What a pushback has to undo: the column before the last byte, and whether that byte was a
    // line feed or the end of the file (which is not in the buffer).
    int64_t previousColumn = 0;
    bool lastWasLineFeed = false;
    bool lastWasEnd = false;
    bool atEnd = false;
    bool started = false;  // the first block has been read (and a byte-order mark skipped)
};
