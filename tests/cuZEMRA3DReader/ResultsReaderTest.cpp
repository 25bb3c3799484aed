#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>

#include "../cuZEMRA3DSolver/RecordingFiles.h"
#include "ResultsFiles.h"
#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Reader/ResultsReader.h"
#include "cuZEMRA3DReader/Results/Results.h"

namespace {

class ResultsReaderTest : public ::testing::Test {
protected:
    std::unique_ptr<Results> Read(const std::string& content, float* progress = nullptr)
    {
        const std::string path = dir / "r.dat";
        WriteAll(path, content);
        ResultsReader reader(path);
        if (progress)
            reader.TraceProgress(progress);
        return std::unique_ptr<Results>(reader.Execute());
    }

    // The error reading `content` raises, as "code: message".
    std::string Error(const std::string& content)
    {
        try {
            Read(content);
        } catch (const Exception& e) {
            return std::to_string(e.code()) + ": " + e.what();
        }
        return "no error";
    }

    std::string Path() const { return dir / "r.dat"; }

    TempDir dir;
};

template <typename F>
std::string AccessError(F f)
{
    try {
        f();
    } catch (const Exception& e) {
        return std::to_string(e.code()) + ": " + e.what();
    }
    return "no error";
}

}  // namespace

TEST_F(ResultsReaderTest, TextDumpByCube)
{
    const auto r = Read("x\ty\tz\tf\tU0\tW2\n0\t0\t0\t1\t1.5\t2.5\n2\t1\t0\t0\t-3\t+4.0000000000000000e+000\n");
    EXPECT_EQ(r->IndicesColCount(), 4u);
    EXPECT_EQ(r->ValuesColCount(), 2u);
    EXPECT_EQ(r->RowCount(), 2u);
    EXPECT_TRUE(r->ValuesDefined());
    EXPECT_TRUE(r->IndicesDefined());
    const Bounds& b = r->CubeBounds();
    EXPECT_EQ(b.maxX + 1, 3);
    EXPECT_EQ(b.maxY + 1, 2);
    EXPECT_EQ(b.maxZ + 1, 1);
    EXPECT_EQ(r->ExValueGet(1, 2, 1, 0), 4.0);
    EXPECT_EQ(r->ValueGet(0, 2, 1, 0), -3.0);
    EXPECT_EQ(r->ExValueGet(0, 1u), -3.0);
    EXPECT_EQ(r->IndexGet(0, 1), 2);
    EXPECT_EQ(r->IndexGet(3, 0), 1);
    EXPECT_EQ(AccessError([&] { r->ExValueGet(0, 1, 0, 0); }), "305: No data found for specified cube.");
    EXPECT_EQ(r->SafeValueGet(0, 5, 0, 0, -1), -1);
    EXPECT_EQ(r->SafeValueGet(0, 2, 1, 0, -1), -3);
}

TEST_F(ResultsReaderTest, AccessChecksInOrder)
{
    const auto r = Read("x\ty\tz\tf\tU0\n0\t0\t0\t1\t7\n1\t1\t1\t1\t8\n");
    const struct {
        std::function<double()> call;
        const char* error;
    } cases[] = {
        {[&] { return r->ExValueGet(5, 2u); }, "300: Invalid row number provided."},
        {[&] { return r->ExValueGet(1, 1u); }, "301: Invalid column number provided."},
        {[&] { return r->ExValueGet(1, 9, 9, 9); }, "301: Invalid column number provided."},
        {[&] { return r->ExValueGet(0, 2, 9, 9); }, "302: X coordinate out of range."},
        {[&] { return r->ExValueGet(0, -1, 0, 0); }, "302: X coordinate out of range."},
        {[&] { return r->ExValueGet(0, 0, 2, 9); }, "303: Y coordinate out of range."},
        {[&] { return r->ExValueGet(0, 0, 0, -1); }, "304: Z coordinate out of range."},
        {[&] { return r->ExValueGet(0, 1, 0, 0); }, "305: No data found for specified cube."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccessError(c.call), c.error);
    }
    EXPECT_EQ(r->SafeValueGet(0, 2u, 9.5), 9.5);
    EXPECT_EQ(r->SafeValueGet(1, 0u, 9.5), 9.5);
    EXPECT_EQ(r->SafeValueGet(0, 1u, 9.5), 8);
    EXPECT_EQ(r->SafeValueGet(0, 0, 0, -1, 9.5), 9.5);
    EXPECT_EQ(r->SafeValueGet(0, 1, 1, 1, 9.5), 8);
}

TEST_F(ResultsReaderTest, SensorTextColumns)
{
    const auto r = Read("U\tV\tW\n1\t2\t3\n-4.5\t0.10000000000000001\t9.9999999999999995e-007\n");
    EXPECT_EQ(r->IndicesColCount(), 0u);
    EXPECT_EQ(r->ValuesColCount(), 3u);
    EXPECT_EQ(r->RowCount(), 2u);
    EXPECT_FALSE(r->IndicesDefined());
    EXPECT_EQ(r->ValueGet(0, 1u), -4.5);
    EXPECT_EQ(r->ValueGet(1, 1u), 0.1);
    EXPECT_EQ(r->ValueGet(2, 1u), 1e-6);
    // No coordinates: nothing can be found by cube.
    EXPECT_EQ(AccessError([&] { r->ExValueGet(0, 0, 0, 0); }), "305: No data found for specified cube.");

    EXPECT_EQ(Error("U\tV\tW\n1\t2\t3\n1\t2\n"), "308: Not enough columns provided (1 columns missing in line 3).");
    EXPECT_EQ(Error("U\tV\tW\n1\t2\t3\t4\n"), "307: Too many columns provided (line 2).");
}

TEST_F(ResultsReaderTest, HeaderOnly)
{
    const auto r = Read("U\tV\n");
    EXPECT_EQ(r->RowCount(), 0u);
    EXPECT_EQ(r->ValuesColCount(), 2u);
    EXPECT_FALSE(r->ValuesDefined());
    EXPECT_FALSE(r->IndicesDefined());
}

TEST_F(ResultsReaderTest, NegativeCoordinateShiftsTheGrid)
{
    const auto r = Read("x\ty\tz\tf\tU0\n-1\t0\t0\t0\t5\n3\t2\t1\t1\t6\n");
    EXPECT_EQ(r->IndexGet(0, 0), -1);
    EXPECT_EQ(r->CubeBounds().offsetX, 1);
    EXPECT_EQ(r->CubeBounds().maxX, 4);
    EXPECT_EQ(r->ExValueGet(0, -1, 0, 0), 5);
    EXPECT_EQ(r->ExValueGet(0, 3, 2, 1), 6);
}

TEST_F(ResultsReaderTest, LaterRowOfSameCubeWins)
{
    const auto r = Read("x\ty\tz\tf\tU0\n1\t1\t1\t1\t5\n1\t1\t1\t1\t6\n");
    EXPECT_EQ(r->ExValueGet(0, 1, 1, 1), 6);
}

// Index digits accumulate in 16 bits; coordinates far apart take no dense grid of their span.
TEST_F(ResultsReaderTest, ExtremeCoordinates)
{
    const auto r = Read("x\ty\tz\tf\tU0\n-32768\t-32768\t-32768\t0\t1\n32767\t32767\t32767\t1\t2\n65537\t0\t0\t1\t3\n");
    EXPECT_EQ(r->IndexGet(0, 0), -32768);
    EXPECT_EQ(r->IndexGet(0, 2), 1);
    EXPECT_EQ(r->ExValueGet(0, -32768, -32768, -32768), 1);
    EXPECT_EQ(r->ExValueGet(0, 32767, 32767, 32767), 2);
    EXPECT_EQ(r->ExValueGet(0, 1, 0, 0), 3);
    EXPECT_EQ(r->SafeValueGet(0, 0, 0, 0, -1), -1);
    EXPECT_EQ(AccessError([&] { r->ExValueGet(0, 32768, 0, 0); }), "302: X coordinate out of range.");
}

TEST_F(ResultsReaderTest, ValueSpellings)
{
    const auto r =
        Read("U\n+1.5000000000000000e+000\n-2.2500000000000000e+000\n3.e+010\n inf\n-inf\n+nan\n1e400\n-1e400\n1e-400\n"
             "0.000001e-320\n123456789e305\n0.0000015\n-0\n");
    const double inf = std::numeric_limits<double>::infinity();
    const double expected[] = {1.5, -2.25, 3e10, inf, -inf, NAN, inf, -inf, 0, 0, inf, 1.5e-6, 0};
    ASSERT_EQ(r->RowCount(), std::size(expected));
    for (unsigned i = 0; i < std::size(expected); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(r->ValueGet(0, i))) << i;
        else
            EXPECT_EQ(r->ValueGet(0, i), expected[i]) << i;
    }
    EXPECT_TRUE(std::signbit(r->ValueGet(0, 12u)));
    // Text that is no number converts to nothing, which leaves a column too many.
    EXPECT_EQ(Error("U\n1\nabc\n"), "307: Too many columns provided (line 3).");
}

TEST_F(ResultsReaderTest, WindowsLineEnds)
{
    const auto r = Read("x\ty\tz\tf\tU0\r\n1\t2\t3\t1\t0.5\r\n");
    EXPECT_EQ(r->IndicesColCount(), 4u);
    EXPECT_EQ(r->ExValueGet(0, 1, 2, 3), 0.5);
}

TEST_F(ResultsReaderTest, TextFailures)
{
    EXPECT_EQ(Error(""), "201: Unable to read '" + Path() + "' results file.");
    EXPECT_EQ(Error("U\tV"), "201: Unable to read '" + Path() + "' results file.");
    // Coordinates only: no value column.
    EXPECT_EQ(Error("x\ty\tz\tf\n1\t2\t3\t1\n"), "201: Unable to read '" + Path() + "' results file.");
    // The last line ends inside the index columns.
    EXPECT_EQ(Error("x\ty\tz\tf\tU0\n1\t2"), "201: Unable to read '" + Path() + "' results file.");
    EXPECT_EQ(Error("x\ty\tz\tf\tU0\n1\t2\n"), "308: Not enough columns provided (3 columns missing in line 2).");
    // Lines are read in pieces of at most 65,535 characters; each piece is a line of its own.
    const auto split = Read("U\n" + std::string(70000, '1') + "\n");
    EXPECT_EQ(split->RowCount(), 2u);

    try {
        ResultsReader(dir / "missing.txt").Execute();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), 200);
        EXPECT_EQ(std::string(e.what()), "Unable to open '" + (dir / "missing.txt") + "' results file.");
    }
}

TEST_F(ResultsReaderTest, ShortFileIsText)
{
    const auto r = Read("MATLAB 5.0 MAT-file\tV\n1\t2\n");
    EXPECT_EQ(r->ValuesColCount(), 2u);
    EXPECT_EQ(r->ValueGet(1, 0u), 2);
}

TEST_F(ResultsReaderTest, ManyRowsSpanBlocks)
{
    std::string text = "x\ty\tz\tf\tU0\tV0\tW0\n";
    const int rows = 50000;  // 24 bytes of values a row: several 1 MiB blocks
    for (int i = 0; i < rows; ++i)
        text += std::to_string(i % 100) + "\t" + std::to_string(i / 100) + "\t0\t1\t" + std::to_string(i) + "\t0\t-"
                + std::to_string(i) + "\n";
    float progress = -1;
    const auto r = Read(text, &progress);
    EXPECT_EQ(progress, 100.0f);
    ASSERT_EQ(r->RowCount(), static_cast<unsigned>(rows));
    for (int i = 0; i < rows; i += 997) {
        ASSERT_EQ(r->ValueGet(0, static_cast<unsigned>(i)), i);
        ASSERT_EQ(r->ValueGet(2, static_cast<unsigned>(i)), -i);
        ASSERT_EQ(r->ExValueGet(2, i % 100, i / 100, 0), -i);
        ASSERT_EQ(r->IndexGet(1, static_cast<unsigned>(i)), i / 100);
    }
}

TEST_F(ResultsReaderTest, MatDumpBothMatrices)
{
    MatBytes mat;
    mat.Matrix("coords", 3, 4, 3, {0, 2, -1, 0, 1, 0, 5, 5, 5, 1, 0, 1})
        .Matrix("disp", 3, 2, 9, {0.5, 1.5, 2.5, -0.5, -1.5, -2.5});
    float progress = -1;
    const auto r = Read(mat.Text(), &progress);
    EXPECT_EQ(progress, 100.0f);
    EXPECT_EQ(r->RowCount(), 3u);
    EXPECT_EQ(r->ValuesColCount(), 2u);
    EXPECT_EQ(r->IndicesColCount(), 4u);
    EXPECT_TRUE(r->ValuesDefined());
    EXPECT_TRUE(r->IndicesDefined());
    EXPECT_EQ(r->IndexGet(0, 2), -1);
    EXPECT_EQ(r->IndexGet(3, 1), 0);
    EXPECT_EQ(r->ValueGet(1, 2u), -2.5);
    EXPECT_EQ(r->ExValueGet(1, 2, 1, 5), -1.5);
    EXPECT_EQ(r->ExValueGet(0, -1, 0, 5), 2.5);
    EXPECT_EQ(r->CubeBounds().offsetX, 1);
    EXPECT_EQ(AccessError([&] { r->ExValueGet(0, 0, 1, 5); }), "305: No data found for specified cube.");
    EXPECT_EQ(AccessError([&] { r->ExValueGet(0, 3u); }), "300: Invalid row number provided.");
}

TEST_F(ResultsReaderTest, MatSensorNames)
{
    for (const std::string name : {"s", "abcd", "abcde", "sensor_01", "a_name_of_exactly_24_byt"}) {
        MatBytes mat;
        mat.Matrix(name, 2, 1, 9, {3.25, -1});
        const auto r = Read(mat.Text());
        EXPECT_EQ(r->RowCount(), 2u) << name;
        EXPECT_EQ(r->ValueGet(0, 1u), -1) << name;
        EXPECT_FALSE(r->IndicesDefined());
    }
}

TEST_F(ResultsReaderTest, MatRowCountsMustAgree)
{
    EXPECT_EQ(Error(MatBytes().Matrix("v", 2, 1, 9, {1, 2}).Matrix("ij", 1, 4, 3, {1, 2, 3, 4}).Text()),
              "211: Different rows count in indices and values matrices.");
    EXPECT_EQ(Error(MatBytes().Matrix("ij", 1, 4, 3, {1, 2, 3, 4}).Text()),
              "211: Different rows count in indices and values matrices.");
    // Values without coordinates read like a sensor file.
    const auto valuesOnly = Read(MatBytes().Matrix("dispU", 2, 1, 9, {1, 2}).Text());
    EXPECT_EQ(valuesOnly->RowCount(), 2u);
    EXPECT_FALSE(valuesOnly->IndicesDefined());
    // Values only, without rows, and an empty file body are fine.
    const auto empty = Read(MatBytes().Matrix("dispU", 0, 3, 9, {}).Text());
    EXPECT_EQ(empty->RowCount(), 0u);
    EXPECT_EQ(empty->ValuesColCount(), 3u);
    EXPECT_TRUE(empty->ValuesDefined());
    // Rows without columns: nothing to hold, so nothing is built for the rows claimed.
    const auto noColumns = Read(MatBytes().Matrix("dispU", 0x7FFFFFF0, 0, 9, {}).Text());
    EXPECT_EQ(noColumns->RowCount(), 0x7FFFFFF0u);
    EXPECT_EQ(noColumns->ValuesColCount(), 0u);
    const auto nothing = Read(MatBytes().Text());
    EXPECT_FALSE(nothing->ValuesDefined());
    EXPECT_EQ(nothing->RowCount(), 0u);
}

// MAT files of other writers: coordinates as doubles (named coords, or the only whole numbers),
// in other integer types or classes, padded data, the small element form. What the library
// writes reads as before (MatDumpBothMatrices).
TEST_F(ResultsReaderTest, MatFilesOfOtherWriters)
{
    const std::vector<double> coords = {0, 2, -1, 0, 1, 0, 5, 5, 5, 1, 0, 1};
    const std::vector<double> values = {0.5, 1.5, 2.5, -0.5, -1.5, -2.5};
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"double coordinates named coords",
         MatBytes().Typed("coords", 3, 4, 6, 9, coords).Matrix("disp", 3, 2, 9, values).Text()},
        {"double coordinates after the values",
         MatBytes().Matrix("disp", 3, 2, 9, values).Typed("coords", 3, 4, 6, 9, coords).Text()},
        {"double coordinates, the only whole numbers",
         MatBytes().Typed("c", 3, 4, 6, 9, coords).Matrix("v", 3, 2, 9, values).Text()},
        {"int32 class", MatBytes().Typed("ij", 3, 4, 12, 5, coords).Matrix("v", 3, 2, 9, values).Text()},
        {"int64 class, as NumPy integers are saved",
         MatBytes().Typed("ij", 3, 4, 14, 12, coords).Matrix("v", 3, 2, 9, values).Text()},
        {"whole doubles stored as int8, padded",
         MatBytes().Typed("coords", 3, 4, 6, 1, coords).Matrix("v", 3, 2, 9, values).Text()},
        {"int16 padded to 8 bytes, flags word as Octave writes it",
         MatBytes().Typed("coords", 3, 4, 6, 3, coords, false, 1).Typed("v", 3, 2, 6, 9, values, false, 1).Text()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Read(c.content);
        ASSERT_EQ(r->RowCount(), 3u);
        ASSERT_EQ(r->ValuesColCount(), 2u);
        ASSERT_EQ(r->IndicesColCount(), 4u);
        EXPECT_EQ(r->IndexGet(0, 2), -1);
        EXPECT_EQ(r->IndexGet(1, 1), 1);
        EXPECT_EQ(r->IndexGet(3, 1), 0);
        EXPECT_EQ(r->ValueGet(1, 2u), -2.5);
        EXPECT_EQ(r->ExValueGet(1, 2, 1, 5), -1.5);
    }
    // The values all whole (a dump of a field at rest, stored as uint8 zeros) beside coords.
    const auto rest = Read(
        MatBytes().Typed("coords", 3, 4, 6, 9, coords).Typed("values", 3, 2, 6, 2, std::vector<double>(6, 0)).Text());
    EXPECT_EQ(rest->ValuesColCount(), 2u);
    EXPECT_EQ(rest->IndexGet(0, 1), 2);
    EXPECT_EQ(rest->ValueGet(0, 1u), 0.0);
    // A sensor file written in the small element form.
    const auto one = Read(MatBytes().Typed("s", 1, 2, 6, 2, {3, 200}, true).Text());
    EXPECT_EQ(one->RowCount(), 1u);
    EXPECT_EQ(one->ValueGet(1, 0u), 200.0);
    EXPECT_FALSE(one->IndicesDefined());
    // Whole numbers beyond 16 bits are no coordinates.
    EXPECT_EQ(
        Error(MatBytes().Typed("coords", 1, 4, 12, 5, {40000, 0, 0, 1}).Matrix("v", 1, 1, 9, {1}).Text()),
        "210: Too many variables defined in the file. Of its two matrices 'coords' and 'v' none tells that it holds "
        "the coordinates: name them 'coords' (whole numbers within 16 bits, columns x y z f).");
}

// Octave, an independent writer, saves the files users bring: -v6 reads, -v7 (compressed) and
// single precision say what to do.
TEST_F(ResultsReaderTest, MatFilesFromOctave)
{
    if (!std::filesystem::exists("/usr/bin/octave-cli"))
        GTEST_SKIP() << "no octave-cli (tools/setup installs it)";
    const std::string script = "cd('" + dir.path.string()
                               + "'); coords=[0 0 0 1; 1 0 0 1; 2 1 0 0]; values=[0.5 1.5; 2.5 3.5; -1 -2];"
                                 " save('-v6','v6.mat','coords','values'); save('-v7','v7.mat','coords','values');"
                                 " vs=single(values); save('-v6','single.mat','coords','vs');"
                                 " ic=int32(coords); save('-v6','int32.mat','ic','values');";
    ASSERT_EQ(std::system(("/usr/bin/octave-cli --no-gui -q --eval \"" + script + "\" > /dev/null 2>&1").c_str()), 0);
    for (const char* name : {"v6.mat", "int32.mat"}) {
        SCOPED_TRACE(name);
        ResultsReader reader(dir / name);
        const std::unique_ptr<Results> r(reader.Execute());
        ASSERT_EQ(r->RowCount(), 3u);
        EXPECT_EQ(r->IndicesColCount(), 4u);
        EXPECT_EQ(r->ValuesColCount(), 2u);
        EXPECT_EQ(r->ExValueGet(1, 1, 0, 0), 3.5);
        EXPECT_EQ(r->ExValueGet(0, 2, 1, 0), -1.0);
    }
    const auto error = [&](const char* name) {
        try {
            ResultsReader reader(dir / name);
            delete reader.Execute();
        } catch (const Exception& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(error("v7.mat"), "Unable to read non-matrix objects from MatLab file. Its variables are compressed "
                               "(MATLAB's default -v7 format): save them with -v6.");
    EXPECT_NE(error("single.mat").find("single precision (save it as double)"), std::string::npos)
        << error("single.mat");
    // A -v7.3 file is HDF5 with a MAT header of its own.
    std::string h5 = "MATLAB 7.3 MAT-file, Platform: GLNXA64, Created on: Mon Jan  1 00:00:00 2026 HDF5 schema 1.00 .";
    h5.resize(512, ' ');
    WriteAll(dir / "h5.mat", h5);
    EXPECT_EQ(error("h5.mat"), "Invalid MAT file header. This is a MATLAB -v7.3 file (HDF5): save it with -v6.");
}

TEST_F(ResultsReaderTest, MatFailures)
{
    const std::string unreadable = "201: Unable to read '" + Path() + "' results file.";
    auto header = [] { return MatBytes(); };
    const struct {
        std::string content;
        std::string error;
    } cases[] = {
        {[&] {
             auto m = header();
             m.bytes[125] = 2;
             return m.Text();
         }(),
         "202: Invalid MAT file header."},
        {[&] {
             auto m = header();
             m.bytes[126] = 'M';
             m.bytes[127] = 'I';
             return m.Text();
         }(),
         "202: Invalid MAT file header."},
        {header().Zeros(20).Text(), unreadable},
        {header().Word(15).Word(48).Zeros(32).Text(),
         "203: Unable to read non-matrix objects from MatLab file. Its variables are compressed (MATLAB's default -v7 "
         "format): save them with -v6."},
        {header().Word(13).Word(48).Zeros(32).Text(), "203: Unable to read non-matrix objects from MatLab file."},
        {header().Word(14).Word(56).Word(6).Word(8).Word(6 | 0x800).Word(0).Word(5).Word(8).Word(1).Word(1).Text(),
         "204: Unsupported matrix format (unknown flags settings): complex numbers. Save values as double, coordinates "
         "as double or integers."},
        {header().Word(14).Word(56).Word(6).Word(8).Word(7).Word(0).Word(5).Word(8).Word(1).Word(1).Text(),
         "204: Unsupported matrix format (unknown flags settings): single precision (save it as double). Save values as "
         "double, coordinates as double or integers."},
        {header().Word(14).Word(56).Word(6).Word(8).Word(4).Word(0).Word(5).Word(8).Word(1).Word(1).Text(),
         "204: Unsupported matrix format (unknown flags settings): a char array. Save values as double, coordinates as "
         "double or integers."},
        {header().Word(14).Word(56).Word(6).Word(8).Word(6).Word(0).Word(5).Word(12).Word(1).Word(1).Text(),
         "204: Unsupported matrix format (unknown flags settings)."},
        {header()
             .Word(14)
             .Word(56)
             .Word(6)
             .Word(8)
             .Word(6)
             .Word(0)
             .Word(5)
             .Word(8)
             .Word(1)
             .Word(1)
             .Word(2)
             .Word(0)
             .Text(),
         "206: Unknown data format (variable name expected, other data found)."},
        {header()
             .Word(14)
             .Word(56)
             .Word(6)
             .Word(8)
             .Word(6)
             .Word(0)
             .Word(5)
             .Word(8)
             .Word(1)
             .Word(1)
             .Word(1)
             .Word(4096)
             .Text(),
         "207: Variable name too long."},
        {header()
             .Word(14)
             .Word(60)
             .Word(6)
             .Word(8)
             .Word(6)
             .Word(0)
             .Word(5)
             .Word(8)
             .Word(1)
             .Word(1)
             .Name("single")
             .Word(7)
             .Word(4)
             .Zeros(4)
             .Text(),
         "205: Unsupported data format (only doubles and 16-bit signed integers are supported). Variable 'single' holds "
         "single-precision numbers: save it as double (double(single) in MATLAB)."},
        {header()
             .Word(14)
             .Word(64)
             .Word(6)
             .Word(8)
             .Word(6)
             .Word(0)
             .Word(5)
             .Word(8)
             .Word(1)
             .Word(1)
             .Name("abc")
             .Word(9)
             .Word(16)
             .Zeros(16)
             .Text(),
         "208: Invalid raw data block size for 'abc' variable."},
        {header()
             .Word(14)
             .Word(64)
             .Word(6)
             .Word(8)
             .Word(6)
             .Word(0)
             .Word(5)
             .Word(8)
             .Word(1)
             .Word(1)
             .Name("abc")
             .Word(9)
             .Word(8)
             .Zeros(16)
             .Text(),
         "209: Invalid data block size for 'abc' variable."},
        {MatBytes().Matrix("a", 1, 1, 9, {1}).Matrix("b", 1, 1, 9, {2}).Text(),
         "210: Too many variables defined in the file. Of its two matrices 'a' and 'b' none tells that it holds the "
         "coordinates: name them 'coords' (whole numbers within 16 bits, columns x y z f)."},
        {MatBytes().Matrix("a", 1, 1, 9, {1}).Matrix("b", 1, 1, 9, {2}).Matrix("c", 1, 1, 9, {3}).Text(),
         "210: Too many variables defined in the file. A dump file holds two matrices, its coordinates and its values; a "
         "sensor file one."},
        {MatBytes().Matrix("a", 1, 4, 3, {1, 2, 3, 4}).Matrix("b", 1, 4, 3, {1, 2, 3, 4}).Text(),
         "210: Too many variables defined in the file."},
        {MatBytes().Matrix("ten", 1, 10, 9, std::vector<double>(10, 1.0)).Text(),
         "306: Too many columns defined in MatLab file."},
        // No row, so no byte of the file backs the columns: refused before they are built (a
        // fuzzed 184-byte file asked for 17 GB here).
        {MatBytes().Matrix("wide", 0, 0x2A000003, 9, {}).Text(), "306: Too many columns defined in MatLab file."},
        // The declared data is longer than the file: refused before anything is allocated.
        {header()
             .Word(14)
             .Word(48 + 0xFFFFFF80u)
             .Word(6)
             .Word(8)
             .Word(6)
             .Word(0)
             .Word(5)
             .Word(8)
             .Word(0x1FFFFFF0)
             .Word(1)
             .Name("big")
             .Word(9)
             .Word(0xFFFFFF80u)
             .Zeros(64)
             .Text(),
         unreadable},
        {header()
             .Word(14)
             .Word(48 + 0xFFFFFF80u)
             .Word(6)
             .Word(8)
             .Word(6)
             .Word(0)
             .Word(5)
             .Word(8)
             .Word(0x7FFFFFC0)
             .Word(1)
             .Name("big")
             .Word(3)
             .Word(0xFFFFFF80u)
             .Zeros(64)
             .Text(),
         unreadable},
        {[&] {
             auto m = MatBytes().Matrix("cut", 4, 2, 9, std::vector<double>(8, 1.0));
             m.bytes.resize(m.bytes.size() - 3);
             return m.Text();
         }(),
         unreadable},
        {[&] {
             auto m = MatBytes().Matrix("cutname", 4, 2, 9, std::vector<double>(8, 1.0));
             m.bytes.resize(128 + 44);
             return m.Text();
         }(),
         unreadable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Error(c.content), c.error);
}
