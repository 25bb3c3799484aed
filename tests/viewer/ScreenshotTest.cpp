#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "../cuZEMRA3DReader/ReaderFixture.h"
#include "viewer/Screenshot.h"

namespace {
std::vector<uint8_t> Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
}  // namespace

TEST(Screenshot, BmpLayout)
{
    TempDir dir;
    // 3 x 2 pixels, bottom row first: rows of 9 bytes padded to 12.
    const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const std::string path = dir.Path("a.bmp");
    ASSERT_TRUE(Screenshot::WriteBmp(path, 3, 2, rgb));
    const auto b = Bytes(path);
    ASSERT_EQ(b.size(), 54u + 24u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Le32(b, 2), 78u);
    EXPECT_EQ(Le32(b, 10), 54u);
    EXPECT_EQ(Le32(b, 14), 40u);
    EXPECT_EQ(Le32(b, 18), 3u);
    EXPECT_EQ(Le32(b, 22), 2u);
    EXPECT_EQ(b[26] | b[27] << 8, 1);
    EXPECT_EQ(b[28] | b[29] << 8, 24);
    EXPECT_EQ(Le32(b, 30), 0u);
    EXPECT_EQ(Le32(b, 34), 24u);
    // Blue, green, red.
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 54, b.begin() + 66)),
              (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0}));
    EXPECT_EQ(b[66], 12);
    // Never over an existing file; wrong sizes refused.
    EXPECT_FALSE(Screenshot::WriteBmp(path, 3, 2, rgb));
    EXPECT_FALSE(Screenshot::WriteBmp(dir.Path("b.bmp"), 4, 2, rgb));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("b.bmp")));
    EXPECT_FALSE(Screenshot::WriteBmp(dir.Path("no/dir/c.bmp"), 3, 2, rgb));
}

TEST(Screenshot, NumberedNames)
{
    TempDir dir;
    const std::string d = dir.dir.string();
    EXPECT_EQ(Screenshot::NextFreeName(d), d + "/screenshot_0001.bmp");
    const std::vector<uint8_t> pixel = {255, 0, 0};
    EXPECT_EQ(Screenshot::Save(1, 1, pixel, d), d + "/screenshot_0001.bmp");
    EXPECT_EQ(Screenshot::Save(1, 1, pixel, d), d + "/screenshot_0002.bmp");
    // A gap is filled first.
    std::filesystem::remove(d + "/screenshot_0001.bmp");
    EXPECT_EQ(Screenshot::NextFreeName(d), d + "/screenshot_0001.bmp");
    EXPECT_EQ(Screenshot::Save(1, 1, pixel, d + "/missing"), "");
}
