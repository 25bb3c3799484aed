#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorBuffer.h"

TEST(SensorBuffer, StartsEmptyWithoutBlock)
{
    SensorBuffer buffer;
    buffer.Init(false);
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Capacity(), 0u);
    EXPECT_EQ(buffer.Length(), 0u);
    EXPECT_EQ(buffer.ElementSize(), 4u);
}

// The first block holds 1 MiB of elements; the next element doubles it, keeping the contents.
TEST(SensorBuffer, FirstBlockThenDoubling)
{
    for (bool precision : {false, true}) {
        SCOPED_TRACE(precision ? "double" : "float");
        SensorBuffer buffer;
        buffer.Init(precision);
        const uint32_t perBlock = precision ? 131072 : 262144;
        for (uint32_t i = 0; i < perBlock; ++i) {
            if (precision) {
                const double v = i;
                buffer.Append(&v);
            } else {
                const float v = static_cast<float>(i);
                buffer.Append(&v);
            }
        }
        EXPECT_EQ(buffer.Capacity(), 1048576u);
        EXPECT_EQ(buffer.Length(), 1048576u);
        const double extra = -1;
        const float extraFloat = -1;
        buffer.Append(precision ? static_cast<const void*>(&extra) : &extraFloat);
        EXPECT_EQ(buffer.Capacity(), 2097152u);
        EXPECT_EQ(buffer.Length(), 1048576u + buffer.ElementSize());
        for (uint32_t i = 0; i <= perBlock; i += 4097) {
            double v;
            if (precision) {
                std::memcpy(&v, buffer.Data() + 8 * i, 8);
            } else {
                float f;
                std::memcpy(&f, buffer.Data() + 4 * i, 4);
                v = f;
            }
            ASSERT_EQ(v, i == perBlock ? -1.0 : static_cast<double>(i)) << i;
        }
    }
}

TEST(SensorBuffer, ClearKeepsBlockInitDropsIt)
{
    SensorBuffer buffer;
    buffer.Init(true);
    const double v = 2.5;
    buffer.Append(&v);
    const auto* block = buffer.Data();
    buffer.Clear();
    EXPECT_EQ(buffer.Data(), block);
    EXPECT_EQ(buffer.Length(), 0u);
    EXPECT_EQ(buffer.Capacity(), 1048576u);
    buffer.Init(false);
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Capacity(), 0u);
}

// Growth past the limit is refused with "Out of memory." and leaves everything as it was.
// The limit is lowered to 2 MiB so that the refusal is reached without 2 GiB of memory;
// the path is the one the 2^31-byte limit takes.
TEST(SensorBuffer, RefusesGrowthPastLimit)
{
    SensorBuffer buffer(2 * SensorBuffer::FirstBlock);
    buffer.Init(true);
    for (uint32_t i = 0; i < 2 * 131072; ++i) {
        const double v = i;
        buffer.Append(&v);
    }
    const auto* block = buffer.Data();
    ASSERT_EQ(buffer.Length(), buffer.Capacity());
    const double v = 7;
    try {
        buffer.Append(&v);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), 12);
        EXPECT_STREQ(e.what(), "Out of memory.");
    }
    EXPECT_EQ(buffer.Data(), block);
    EXPECT_EQ(buffer.Length(), 2097152u);
    EXPECT_EQ(buffer.Capacity(), 2097152u);
    double last;
    std::memcpy(&last, buffer.Data() + buffer.Length() - 8, 8);
    EXPECT_EQ(last, 2 * 131072 - 1);
}
