#pragma once
#include <cstdint>
#include <string>

enum TokenKind : int32_t {
    None = 0,
    EndOfInput = 1,
    Comment = 2,
    Equals = 3,
    Keyword = 4,
    Number = 5,
    String = 6,
};

// The current token of a reader. Text is lower-cased; a string's text has no quotes.
struct Token {
    TokenKind kind = None;
    std::string text;
    std::string written;  // the text as the file has it, for messages
    double value = 0.0;
};
