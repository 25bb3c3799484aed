#pragma once
// The converter's one failure type: a message and the source unit and line that raised it, which
// the program prints before it ends.
#include <source_location>
#include <stdexcept>
#include <string>

class ConverterException : public std::runtime_error {
public:
    explicit ConverterException(const std::string& message,
                                std::source_location where = std::source_location::current());

    // Raises with a printf-style message.
    [[noreturn]] static void Raise(std::source_location where, const char* format, ...)
        __attribute__((format(printf, 2, 3)));

    // The file name of the raising unit, without its folder.
    const std::string& unit() const { return sourceUnit; }
    int line() const { return sourceLine; }

private:
    std::string sourceUnit;
    int sourceLine;
};
