#include "meshvox/types/ConverterException.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>

ConverterException::ConverterException(const std::string& message, std::source_location where)
    : std::runtime_error(message),
      sourceUnit(std::filesystem::path(where.file_name()).filename().string()),
      sourceLine(int(where.line()))
{
}

void ConverterException::Raise(std::source_location where, const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    throw ConverterException(text, where);
}
