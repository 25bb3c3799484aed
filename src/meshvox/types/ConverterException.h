#pragma once
// The converter's one failure type: a message and the source unit and line that raised it, which
// the program prints before it ends. The place is taken where the exception is constructed.
#include <stdexcept>
#include <string>

#include "basic_types/Compiler.h"

class ConverterException : public std::runtime_error {
public:
    explicit ConverterException(const std::string& message, const char* file = __builtin_FILE(),
                                int line = __builtin_LINE());

    // A printf-style message, for the constructor.
    static std::string Text(const char* format, ...) ZEMRA_PRINTF_FORMAT(1, 2);

    // The file name of the raising unit, without its folder.
    const std::string& unit() const { return sourceUnit; }
    int line() const { return sourceLine; }

private:
    std::string sourceUnit;
    int sourceLine;
};
