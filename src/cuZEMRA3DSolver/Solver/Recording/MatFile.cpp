/*
 * Builds the bytes that precede matrix data in a MAT file. Header comes once at the start of the
 * file, and ElementHead before each matrix. The caller must then write exactly DataBytes bytes,
 * since the head already states that size and a reader uses it to find the next matrix.
 */
#include "cuZEMRA3DSolver/Solver/Recording/MatFile.h"

#include <cstdio>
#include <cstring>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Lowest byte first, so 14 becomes 0E 00 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

std::array<uint8_t, MatFile::HeaderSize> MatFile::Header(std::time_t when)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
#ifdef _WIN32
    // The Windows function takes the result first, the POSIX one takes it second.
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    std::array<uint8_t, HeaderSize> header;
    header.fill(' ');
    char text[HeaderSize];
    const int n =
        std::snprintf(text, 125, "MATLAB 5.0 MAT-file, Platform: PCWIN, Created on: %s %s %02d %02d:%02d:%02d %04d",
                      days[local.tm_wday % 7], months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                      local.tm_sec, local.tm_year + 1900);
    // snprintf returns the full length even when it cuts the text, hence the limit of 124. The
    // terminator is not copied, and the spaces filled in above remain behind the text.
    std::memcpy(header.data(), text, std::min(n < 0 ? 0 : n, 124));
    header[124] = 0x00;
    header[125] = 0x01;
    header[126] = 'I';
    header[127] = 'M';
    return header;
}

uint64_t MatFile::DataBytes(uint32_t rows, uint32_t columns, DataType type)
{
    return uint64_t{rows} * columns * (type == Int16 ? 2 : 8);
}

std::vector<uint8_t> MatFile::ElementHead(uint32_t rows, uint32_t columns, const std::string& fullName, DataType type)
{
    const std::string name = fullName.substr(0, MaxNameLength);
    // Up to four characters fit inside the 8-byte tag itself. Longer names follow a full tag and
    // are padded to a multiple of 8: 5 characters take 8 + 8 = 16 bytes, 9 take 8 + 16 = 24.
    const uint64_t nameBytes = name.size() <= 4 ? 8 : 8 + (name.size() + 7) / 8 * 8;
    const uint64_t data = DataBytes(rows, columns, type);
    // The tag's count covers what follows the tag: flags (16), dimensions (16), name, data tag (8)
    // and data; this is what MAT readers, ours included, expect.
    const uint64_t total = 40 + nameBytes + data;
    // Sizes are computed in 64 bits so that they can be compared with the 32-bit limits before
    // being narrowed. Three rows of four 16-bit columns named "pos" give data 24 and total 40 + 8
    // + 24 = 72.
    if (data > 0xFFFFFFFFu || total > 0xFFFFFFFFu || rows > 0x7FFFFFFFu || columns > 0x7FFFFFFFu)
        ZEMRA_THROW(SolverMessages::FileWrite);

    std::vector<uint8_t> out;
    // The 56 are the matrix tag (8), flags (16), dimensions (16), name tag (8) and data tag (8);
    // the last 8 leave room for padding.
    out.reserve(56 + name.size() + 8);
    Put32(out, Matrix);
    Put32(out, static_cast<uint32_t>(total));
    Put32(out, UInt32);  // array flags: class double, no complex, global or logical flag
    Put32(out, 8);
    Put32(out, 6);
    Put32(out, 0);
    Put32(out, Int32);  // dimensions
    Put32(out, 8);
    Put32(out, rows);
    Put32(out, columns);
    if (name.size() <= 4) {
        // The short form packs type and length into the first four bytes and the characters,
        // filled up with zeros, into the other four.
        Put16(out, Int8);
        Put16(out, static_cast<uint16_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        out.resize(out.size() + (4 - name.size()), 0);
    } else {
        Put32(out, Int8);
        Put32(out, static_cast<uint32_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        // The outer remainder keeps a name of exactly 8 characters from getting 8 needless zeros;
        // 5 characters get 3.
        out.resize(out.size() + (8 - name.size() % 8) % 8, 0);
    }
    // This is the storage type, which can be Int16 although the array flags declare class double.
    Put32(out, type);
    Put32(out, static_cast<uint32_t>(data));
    return out;
}
