#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "MeshFiles.h"
#include "meshvox/Conversion/CubesWriter.h"
#include "meshvox/types/ConverterException.h"

namespace {

CUDA_Dimensions Dims(int nx, int ny, int nz)
{
    return {nx, ny, nz, nx * ny, nx * ny * nz};
}

// The same text through printf, the independent formatter.
std::string Expected(const std::vector<uint8_t>& cubes, const CUDA_Dimensions& d)
{
    std::size_t count = 0;
    std::string body;
    char line[64];
    for (int k = 0; k < d.nz; ++k)
        for (int j = 0; j < d.ny; ++j)
            for (int i = 0; i < d.nx; ++i) {
                const uint8_t m = cubes[std::size_t(k) * d.nxy + std::size_t(j) * d.nx + i];
                if (m == 0)
                    continue;
                ++count;
                body.append(line, std::size_t(std::snprintf(line, sizeof line, "%d\t%d\t%d\t%d\r\n", i, j, k, m)));
            }
    return "CUBES\r\nCount\t" + std::to_string(count) + "\r\nFormat\t0\r\nDATA\r\n" + body + "END\r\nEND\r\n";
}

TEST(CubesWriter, SmallGridExactBytes)
{
    TempDir dir;
    const CUDA_Dimensions d = Dims(3, 2, 2);
    std::vector<uint8_t> cubes(12, 0);
    cubes[0] = 1;     // (0, 0, 0)
    cubes[4] = 200;   // (1, 1, 0)
    cubes[11] = 255;  // (2, 1, 1)
    const std::string path = dir.Path("cubes.txt");
    EXPECT_EQ(CubesWriter::Write(path, cubes.data(), d).cubes, 3u);
    EXPECT_EQ(Slurp(path),
              "CUBES\r\nCount\t3\r\nFormat\t0\r\nDATA\r\n0\t0\t0\t1\r\n1\t1\t0\t200\r\n2\t1\t1\t255\r\nEND\r\nEND\r\n");
}

TEST(CubesWriter, EmptyGridStillWritesTheWholeSection)
{
    TempDir dir;
    const std::vector<uint8_t> cubes(8, 0);
    const std::string path = dir.Path("empty.txt");
    EXPECT_EQ(CubesWriter::Write(path, cubes.data(), Dims(2, 2, 2)).cubes, 0u);
    EXPECT_EQ(Slurp(path), "CUBES\r\nCount\t0\r\nFormat\t0\r\nDATA\r\nEND\r\nEND\r\n");
}

// Indices of every width up to 32767 and every material byte.
TEST(CubesWriter, NumbersOfEveryWidth)
{
    TempDir dir;
    const CUDA_Dimensions d = Dims(32768, 1, 2);
    std::vector<uint8_t> cubes(std::size_t(d.total));
    for (std::size_t n = 0; n < cubes.size(); ++n)
        cubes[n] = uint8_t(n * 7 % 256);
    const std::string path = dir.Path("wide.txt");
    CubesWriter::Write(path, cubes.data(), d);
    EXPECT_EQ(Slurp(path), Expected(cubes, d));
}

// More text than one buffer holds: written out in pieces with nothing lost at the seams.
TEST(CubesWriter, OutputLargerThanTheBuffer)
{
    TempDir dir;
    const CUDA_Dimensions d = Dims(160, 150, 100);
    std::vector<uint8_t> cubes(std::size_t(d.total));
    for (std::size_t n = 0; n < cubes.size(); ++n)
        cubes[n] = uint8_t(n % 13 == 0 ? 0 : 100 + n % 150);
    const std::string path = dir.Path("large.txt");
    CubesWriter::Write(path, cubes.data(), d);
    const std::string text = Slurp(path);
    ASSERT_GT(text.size(), CubesWriter::bufferSize);
    EXPECT_TRUE(text == Expected(cubes, d));
}

TEST(CubesWriter, UnwritableOutputLeavesNoFile)
{
    TempDir dir;
    const std::vector<uint8_t> cubes(8, 1);
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {dir.Path("missing/cubes.txt"), "Cannot create output file"},
        {dir.dir.string(), "Cannot create output file"},  // a directory
        {"/proc/cubes.txt", "Cannot create output file"},
    };
    std::filesystem::create_directory(dir.Path("occupied"));
    for (const auto& c : cases) {
        try {
            CubesWriter::Write(c.path, cubes.data(), Dims(2, 2, 2));
            ADD_FAILURE() << c.path << " written";
        } catch (const ConverterException& e) {
            EXPECT_STREQ(e.what(), c.message) << c.path;
        }
    }
    try {
        CubesWriter::Write(dir.Path("occupied"), cubes.data(), Dims(2, 2, 2));
        ADD_FAILURE() << "directory replaced";
    } catch (const ConverterException& e) {
        EXPECT_STREQ(e.what(), "Cannot create output file");
    }
    // Only what the test made: no temporary file stays behind.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.dir))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"occupied"});
}

TEST(CubesWriter, NewFileGetsTheUsualMode)
{
    TempDir dir;
    const std::vector<uint8_t> cubes(8, 1);
    const mode_t mask = umask(022);
    const std::string path = dir.Path("mode.txt");
    CubesWriter::Write(path, cubes.data(), Dims(2, 2, 2));
    umask(mask);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

}  // namespace
