#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "cuZEMRA3DReader/Model/Exception.h"

// Packed cube records as the reader stores them: x, y, z int16, material byte (and damping 8 bytes).
inline void AppendCube(std::vector<uint8_t>& bytes, int16_t x, int16_t y, int16_t z, uint8_t material)
{
    const int16_t p[3] = {x, y, z};
    const size_t at = bytes.size();
    bytes.resize(at + 7);
    std::memcpy(bytes.data() + at, p, 6);
    bytes[at + 6] = material;
}

inline void AppendDampingCube(std::vector<uint8_t>& bytes, int16_t x, int16_t y, int16_t z, uint8_t material,
                              double coefficient)
{
    AppendCube(bytes, x, y, z, material);
    const size_t at = bytes.size();
    bytes.resize(at + 8);
    std::memcpy(bytes.data() + at, &coefficient, 8);
}

// Runs `f` and checks that it raises an Exception with `code`.
template <typename F>
void ExpectCode(int code, F&& f)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected code " << code;
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), code) << e.what();
    }
}
