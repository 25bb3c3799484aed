/*
 * Pins down the bytes that MatFile produces ahead of matrix data. The file header is compared as
 * text plus its four closing bytes, while element heads are read back as 32-bit words at fixed
 * offsets through Word. ElementHead is given only dimensions, a name and a type, so even the
 * oversized case needs no matrix in memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Recording/MatFile.h"

namespace {

// Reads in the host's byte order and without a bounds check: at + 4 must not exceed the size of
// bytes.
uint32_t Word(const std::vector<uint8_t>& bytes, std::size_t at)
{
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

}  // namespace

TEST(MatFile, HeaderTextAndTrailer)
{
    // 2026-12-15 07:13:47 UTC, rendered in the local time zone of the test run.
    const std::time_t when = 1797318827;
    std::tm local{};
    localtime_r(&when, &local);
    char expected[128];
    std::strftime(expected, sizeof expected, "MATLAB 5.0 MAT-file, Platform: PCWIN, Created on: %a %b %d %H:%M:%S %Y",
                  &local);

    const auto header = MatFile::Header(when);
    const std::string text(reinterpret_cast<const char*>(header.data()), 124);
    EXPECT_EQ(text.substr(0, std::strlen(expected)), expected);
    EXPECT_EQ(text.find_first_not_of(' ', std::strlen(expected)), std::string::npos);
    EXPECT_EQ(header[124], 0x00);
    EXPECT_EQ(header[125], 0x01);
    EXPECT_EQ(header[126], 'I');
    EXPECT_EQ(header[127], 'M');
}

// Name of 4 bytes: compact form; 5 bytes: long form padded with 3 zero bytes.
TEST(MatFile, ElementHeadNameForms)
{
    const struct {
        std::string name;
        // Tag plus padded text: the 9 characters of sensor_01 take 8 + 16 = 24, while 8 characters
        // need no padding, 8 + 8 = 16.
        std::size_t nameBytes;
    } cases[] = {{"abcd", 8}, {"abcde", 16}, {"a", 8}, {"sensor_01", 24}, {"abcdefgh", 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto head = MatFile::ElementHead(3, 2, c.name, MatFile::Double);
        ASSERT_EQ(head.size(), 40 + c.nameBytes + 8);
        EXPECT_EQ(Word(head, 0), 14u);
        // The outer count leaves out its own 8-byte tag but includes the data that follows the
        // head, 3 * 2 * 8 = 48 bytes; for "abcd" that makes 96.
        EXPECT_EQ(Word(head, 4), 40 + c.nameBytes + 48);
        EXPECT_EQ(Word(head, 8), 6u);
        EXPECT_EQ(Word(head, 12), 8u);
        EXPECT_EQ(Word(head, 16), 6u);
        EXPECT_EQ(Word(head, 20), 0u);
        EXPECT_EQ(Word(head, 24), 5u);
        EXPECT_EQ(Word(head, 28), 8u);
        EXPECT_EQ(Word(head, 32), 3u);
        EXPECT_EQ(Word(head, 36), 2u);
        if (c.name.size() <= 4) {
            // The length shares this word with the type: "abcd" gives 0x00040001.
            EXPECT_EQ(Word(head, 40), 1u | (c.name.size() << 16));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.data()) + 44, 4),
                      c.name + std::string(4 - c.name.size(), '\0'));
        } else {
            EXPECT_EQ(Word(head, 40), 1u);
            EXPECT_EQ(Word(head, 44), c.name.size());
            const std::string padded(reinterpret_cast<const char*>(head.data()) + 48, c.nameBytes - 8);
            EXPECT_EQ(padded, c.name + std::string(c.nameBytes - 8 - c.name.size(), '\0'));
        }
        EXPECT_EQ(Word(head, 40 + c.nameBytes), 9u);
        EXPECT_EQ(Word(head, 44 + c.nameBytes), 48u);
    }
}

TEST(MatFile, Int16DataIsNotPadded)
{
    const auto head = MatFile::ElementHead(3, 1, "xyz", MatFile::Int16);
    // The 3 * 1 * 2 = 6 data bytes enter the outer count without being rounded up to 8.
    EXPECT_EQ(Word(head, 4), 40u + 8 + 6);
    EXPECT_EQ(Word(head, 48), 3u);
    EXPECT_EQ(Word(head, 52), 6u);
}

TEST(MatFile, TooLargeForByteCountsIsAWriteError)
{
    try {
        // 0x20000000 * 2 * 8 is 2^33 bytes, more than a 32-bit count can hold; the 2^28 bytes of
        // the later call fit.
        MatFile::ElementHead(0x20000000, 2, "big", MatFile::Double);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), 27);
    }
    EXPECT_NO_THROW(MatFile::ElementHead(0x1000000, 2, "fits", MatFile::Double));
}

TEST(MatFile, LongNamesAreCut)
{
    const auto head = MatFile::ElementHead(1, 1, std::string(5000, 'n'), MatFile::Double);
    EXPECT_EQ(Word(head, 44), MatFile::MaxNameLength);
}
