#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Frame/Solver.h"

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

// The columns of set `set` as doubles, whatever the analysis precision.
inline std::vector<double> ReadSet(Solver& solver, const char* columns, int32_t set = 1)
{
    bool isDouble = false;
    int32_t count = 0;
    const void* data = solver.GetSetData(set, columns, &isDouble, &count);
    std::vector<double> out(size_t(count) * (std::strlen(columns) / 2));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = isDouble ? static_cast<const double*>(data)[i] : double(static_cast<const float*>(data)[i]);
    return out;
}

// Puts `values` into set 1's columns, passed as doubles or (narrowed) floats.
inline void WriteSet(Solver& solver, const char* columns, const std::vector<double>& values, bool dp)
{
    const int32_t count = int32_t(values.size() / (std::strlen(columns) / 2));
    if (dp) {
        solver.PutSetData(1, columns, true, count, values.data());
    } else {
        const std::vector<float> narrow(values.begin(), values.end());
        solver.PutSetData(1, columns, false, count, narrow.data());
    }
}

// `count` values uniform in [-1, 1).
inline std::vector<double> RandomValues(size_t count, uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> v(count);
    for (double& x : v)
        x = value(random);
    return v;
}
