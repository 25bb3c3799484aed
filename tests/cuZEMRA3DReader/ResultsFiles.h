#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// MAT file bytes assembled word by word, independent of the library's writers, so that the
// reader can be fed well-formed and malformed files alike.
class MatBytes {
public:
    MatBytes()
    {
        std::string text = "MATLAB 5.0 MAT-file, Platform: PCWIN, Created on: Tue Dec 15 07:13:47 2026";
        text.resize(124, ' ');
        bytes.assign(text.begin(), text.end());
        bytes.push_back(0x00);
        bytes.push_back(0x01);
        bytes.push_back('I');
        bytes.push_back('M');
    }

    MatBytes& Word(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    MatBytes& Raw(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }
    MatBytes& Zeros(std::size_t n)
    {
        bytes.resize(bytes.size() + n, 0);
        return *this;
    }

    // A well-formed matrix of class double holding doubles (type 9) or int16 (type 3), column
    // after column; `values` are converted to the data type.
    MatBytes& Matrix(const std::string& name, uint32_t rows, uint32_t columns, uint32_t dataType,
                     const std::vector<double>& values)
    {
        const uint32_t nameBytes = name.size() <= 4 ? 8 : 8 + (static_cast<uint32_t>(name.size()) + 7) / 8 * 8;
        const uint32_t element = dataType == 3 ? 2 : 8;
        const uint32_t data = element * rows * columns;
        Word(14).Word(40 + nameBytes + data);
        Word(6).Word(8).Word(6).Word(0);
        Word(5).Word(8).Word(rows).Word(columns);
        Name(name);
        Word(dataType).Word(data);
        for (double v : values) {
            if (dataType == 3) {
                const auto i = static_cast<int16_t>(v);
                Raw(&i, 2);
            } else {
                Raw(&v, 8);
            }
        }
        return *this;
    }

    // A matrix of any class and integer or double data type, as other writers make them: the data
    // padded to 8 bytes, and, when it fits in 4 bytes, in the small element form if `small`.
    MatBytes& Typed(const std::string& name, uint32_t rows, uint32_t columns, uint32_t matrixClass, uint32_t dataType,
                    const std::vector<double>& values, bool small = false, uint32_t secondFlagsWord = 0)
    {
        const uint32_t nameBytes = name.size() <= 4 ? 8 : 8 + (static_cast<uint32_t>(name.size()) + 7) / 8 * 8;
        const uint32_t size = dataType == 9 || dataType >= 12 ? 8 : dataType >= 5 ? 4 : dataType >= 3 ? 2 : 1;
        const uint32_t data = size * rows * columns;
        const bool compact = small && data <= 4;
        const uint32_t padded = compact ? 0 : (data + 7) / 8 * 8;
        Word(14).Word(40 + nameBytes + padded);
        Word(6).Word(8).Word(matrixClass).Word(secondFlagsWord);
        Word(5).Word(8).Word(rows).Word(columns);
        Name(name);
        if (compact)
            Word(dataType | data << 16);
        else
            Word(dataType).Word(data);
        std::vector<uint8_t> raw;
        for (double v : values) {
            uint8_t cell[8];
            if (dataType == 9) {
                std::memcpy(cell, &v, 8);
            } else {
                const int64_t i = static_cast<int64_t>(v);
                std::memcpy(cell, &i, 8);  // little-endian: the low bytes first
            }
            raw.insert(raw.end(), cell, cell + size);
        }
        Raw(raw.data(), raw.size());
        return Zeros((compact ? 4 : padded) - raw.size());
    }

    MatBytes& Name(const std::string& name)
    {
        if (name.size() <= 4) {
            Word(1u | static_cast<uint32_t>(name.size()) << 16);
            Raw(name.data(), name.size()).Zeros(4 - name.size());
        } else {
            Word(1).Word(static_cast<uint32_t>(name.size()));
            Raw(name.data(), name.size()).Zeros((8 - name.size() % 8) % 8);
        }
        return *this;
    }

    std::string Text() const { return std::string(bytes.begin(), bytes.end()); }

    std::vector<uint8_t> bytes;
};
