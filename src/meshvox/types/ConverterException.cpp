#include "meshvox/types/ConverterException.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>

ConverterException::ConverterException(const std::string& message, const char* file, int line)
    : std::runtime_error(message), sourceUnit(std::filesystem::path(file).filename().string()), sourceLine(line)
{
}

std::string ConverterException::Text(const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}
