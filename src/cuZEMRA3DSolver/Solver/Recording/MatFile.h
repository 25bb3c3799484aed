#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

static_assert(std::endian::native == std::endian::little, "MAT files are written in native byte order");

// Building blocks of MATLAB Level 5 MAT files (little-endian): the 128-byte header and the head
// of one real two-dimensional matrix of class double, up to and including its data tag.

class MatFile {
public:
    enum DataType : uint32_t { Int8 = 1, Int16 = 3, Int32 = 5, UInt32 = 6, Double = 9, Matrix = 14 };

    static constexpr std::size_t HeaderSize = 128;
    // The name sub-element is built in a 4,096-byte area.
    static constexpr std::size_t MaxNameLength = 4088;

    // "MATLAB 5.0 MAT-file, Platform: PCWIN, Created on: ..." with the local time of `when`,
    // padded with spaces, then version 0x0100 and "IM".
    static std::array<uint8_t, HeaderSize> Header(std::time_t when);

    // Tag, array flags (class double), dimensions, name and data tag of a rows x columns matrix
    // whose data (`type` Double or Int16) follows, column after column, without padding.
    // Names longer than MaxNameLength are cut. Raises 27 when the matrix is too large for the
    // 32-bit byte counts of the format.
    static std::vector<uint8_t> ElementHead(uint32_t rows, uint32_t columns, const std::string& name, DataType type);

    // Bytes of the data part of such a matrix (without its tag).
    static uint64_t DataBytes(uint32_t rows, uint32_t columns, DataType type);
};
