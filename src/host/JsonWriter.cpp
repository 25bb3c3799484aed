#include "host/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {
// Length of the well-formed UTF-8 sequence starting at text[i], or 0.
std::size_t utf8Length(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else
        return 0;
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char c = byte(i + k);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}
}  // namespace

std::string JsonWriter::Quote(std::string_view text)
{
    std::string q = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"':
            q += "\\\"";
            ++i;
            continue;
        case '\\':
            q += "\\\\";
            ++i;
            continue;
        case '\n':
            q += "\\n";
            ++i;
            continue;
        case '\r':
            q += "\\r";
            ++i;
            continue;
        case '\t':
            q += "\\t";
            ++i;
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            q += escaped;
            ++i;
            continue;
        }
        const std::size_t length = utf8Length(text, i);
        if (length == 0) {
            q += "\\ufffd";
            ++i;
        } else {
            q.append(text.substr(i, length));
            i += length;
        }
    }
    q += '"';
    return q;
}

void JsonWriter::Newline()
{
    out += '\n';
    out.append(2 * firstInScope.size(), ' ');
}

void JsonWriter::BeforeValue()
{
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (!firstInScope.empty()) {
        if (!firstInScope.back())
            out += ',';
        firstInScope.back() = false;
        Newline();
    }
}

JsonWriter& JsonWriter::BeginObject()
{
    BeforeValue();
    out += '{';
    firstInScope.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndObject()
{
    const bool empty = firstInScope.back();
    firstInScope.pop_back();
    if (!empty)
        Newline();
    out += '}';
    return *this;
}

JsonWriter& JsonWriter::BeginArray()
{
    BeforeValue();
    out += '[';
    firstInScope.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndArray()
{
    const bool empty = firstInScope.back();
    firstInScope.pop_back();
    if (!empty)
        Newline();
    out += ']';
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name)
{
    BeforeValue();
    out += Quote(name);
    out += ": ";
    afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::Value(std::string_view text)
{
    BeforeValue();
    out += Quote(text);
    return *this;
}

JsonWriter& JsonWriter::Value(double number)
{
    if (!std::isfinite(number))
        return Null();
    BeforeValue();
    // The shortest text that reads back as the same double.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
    return *this;
}

JsonWriter& JsonWriter::Value(int64_t number)
{
    BeforeValue();
    out += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::Value(uint64_t number)
{
    BeforeValue();
    out += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::Value(bool flag)
{
    BeforeValue();
    out += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null()
{
    BeforeValue();
    out += "null";
    return *this;
}
