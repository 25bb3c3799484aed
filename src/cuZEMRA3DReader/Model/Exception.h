#pragma once
#include <exception>
#include <string>

#include "basic_types/Compiler.h"
#include "cuZEMRA3DReader/ReaderExport.h"

// The one exception class of both libraries: a code from a static table and a formatted message.
class READER_API Exception : public std::exception {
public:
    Exception(const char* sourceFile, int sourceLine, int code, const char* format, ...) ZEMRA_PRINTF_FORMAT(5, 6);
    // Decorates an error raised while reading a file with its position.
    Exception(const Exception& inner, const std::string& fileName, int line, int column);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override;

    const char* what() const noexcept override { return message.c_str(); }
    const char* file() const { return sourceFile.c_str(); }
    int line() const { return sourceLine; }
    int code() const { return errorCode; }
    const char* description();

    std::string message;
    std::string sourceFile;
    std::string descriptionText;
    int sourceLine = 0;
    int errorCode = 0;
};

// Raises `message` (an ExceptionMessage of a code table) filled with the printf arguments.
#define ZEMRA_THROW(message, ...)                                                                                      \
  throw Exception(__FILE__, __LINE__, (message).code, (message).text __VA_OPT__(, ) __VA_ARGS__)
