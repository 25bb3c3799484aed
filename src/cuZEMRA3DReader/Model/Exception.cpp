#include "cuZEMRA3DReader/Model/Exception.h"

#include <cstdarg>
#include <cstdio>

#include "cuZEMRA3DReader/Model/ReaderMessages.h"

namespace {

std::string BaseName(const char* path)
{
    std::string p = path ? path : "";
    // Sources may be named with either separator, depending on where they were built.
    const auto cut = p.find_last_of("\\/");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

std::string FormatV(std::size_t limit, const char* format, va_list args)
{
    std::string out(limit + 1, '\0');
    const int n = std::vsnprintf(out.data(), out.size(), format ? format : "", args);
    out.resize(n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), limit));
    return out;
}

std::string Format(std::size_t limit, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = FormatV(limit, format, args);
    va_end(args);
    return out;
}

}  // namespace

Exception::Exception(const char* file, int line, int code, const char* format, ...)
    : sourceFile(BaseName(file)), sourceLine(line), errorCode(code)
{
    va_list args;
    va_start(args, format);
    message = FormatV(4095, format, args);
    va_end(args);
}

Exception::Exception(const Exception& inner, const std::string& fileName, int line, int column)
    : message(Format(1023, ReaderMessages::FileLineColumn.text, fileName.c_str(), line, column, inner.message.c_str())),
      sourceFile(inner.sourceFile), sourceLine(inner.sourceLine), errorCode(inner.errorCode)
{
}

Exception::~Exception() = default;

const char* Exception::description()
{
    descriptionText =
        Format(1023, ReaderMessages::SourceCodePlace.text, message.c_str(), sourceFile.c_str(), sourceLine);
    return descriptionText.c_str();
}
