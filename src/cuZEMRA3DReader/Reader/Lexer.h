#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cuZEMRA3DReader/Reader/LexerFile.h"
#include "cuZEMRA3DReader/Reader/Token.h"

// Turns the analysis file and the files it includes into tokens with a table-driven scanner, and
// reads long lists of unsigned integers without building tokens.
class Lexer {
public:
    // A token longer than this is an error (a comment's text beyond it is dropped): no valid token
    // comes near it, and a file made of one endless word must not exhaust memory.
    static constexpr std::size_t MaxTokenText = 1 << 20;
    // Characters of a token kept as written, for messages that name it.
    static constexpr std::size_t MaxWrittenText = 80;
    // Include levels below the main file. Real models nest two or three; each level holds an open
    // file and its read buffer, so an include loop through ever new names must end long before the
    // file handles or the address space do.
    static constexpr int MaxIncludeDepth = 128;

    Lexer() = default;
    ~Lexer();
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    void ScanToken(Token& token);
    void NextToken(Token& token);
    bool ReadNatural(int32_t& out);
    // The sign that ended the last token, taken: '+' or '-', else 0 (nothing taken). A keyword
    // ends at a sign, so "x-" reads as the keyword x and then this sign; "x -" has none.
    char TakeSign();
    void PushFile(const std::string& path);
    std::string CurrentFileName() const;
    int TokenLine() const;
    int TokenColumn() const;
    void CloseAll();

    // Directory of the main file, ending in its separator.
    std::string BaseDirectory;

private:
    uint8_t ReadByte();
    void PushBack();
    void RecordPosition();

    // The last scan ended at a byte it pushed back.
    bool endedAtPushBack = false;
    int32_t tokenFile = -1;
    int64_t tokenLine = 0;
    int64_t tokenColumn = 0;
    LexerFile* current = nullptr;
    std::vector<std::unique_ptr<LexerFile>> files;
    // Identities (device, inode) of every file opened in this reading.
    std::set<std::pair<uint64_t, uint64_t>> opened;
};
