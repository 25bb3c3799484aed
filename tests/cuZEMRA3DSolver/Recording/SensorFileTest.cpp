#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Matio.h"
#include "Octave.h"
#include "RecordingFiles.h"
#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorMat.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorRuntime.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorText.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"

namespace fs = std::filesystem;

namespace {

FileProperties File(const std::string& name, int format, int writeMode = 0, int notation = 0)
{
    FileProperties f;
    f.name = name;
    f.writeMode = writeMode;
    f.notation = notation;
    f.format = format;
    return f;
}

// A sensor with rows (r + 0.5, -(r + 0.25), 3r, 1000r) for r = 0 .. rows-1 of U, V, W, M.
std::unique_ptr<SensorRuntime> Sensor(const FileProperties& file, const std::string& letters, int rows,
                                      bool precision = true)
{
    auto s = std::make_unique<SensorRuntime>(precision, 0, file, letters);
    for (int r = 0; r < rows; ++r) {
        const double d[4] = {r + 0.5, -(r + 0.25), 3.0 * r, 1000.0 * r};
        const float f[4] = {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]),
                            static_cast<float>(d[3])};
        s->Record(precision ? static_cast<const void*>(d) : f);
    }
    return s;
}

void Save(const SensorRuntime& s)
{
    SolverState state;
    state.Reset();
    s.Save(state);
}

int SaveCode(const SensorRuntime& s)
{
    try {
        Save(s);
    } catch (const Exception& e) {
        return e.code();
    }
    return 0;
}

}  // namespace

TEST(SensorText, HeaderAndRowsInBothNotations)
{
    TempDir dir;
    const auto decimal = Sensor(File(dir / "d.txt", 0, 0, 0), "uwm", 2);
    Save(*decimal);
    EXPECT_EQ(ReadAll(dir / "d.txt"), "U\tW\tM\n0.5\t0\t0\n1.5\t3\t1000\n");
    const auto scientific = Sensor(File(dir / "s.txt", 0, 0, 1), "vu", 2);
    Save(*scientific);
    EXPECT_EQ(ReadAll(dir / "s.txt"), "V\tU\n"
                                      "-2.5000000000000000e-001\t+5.0000000000000000e-001\n"
                                      "-1.2500000000000000e+000\t+1.5000000000000000e+000\n");
}

TEST(SensorText, SinglePrecisionIsWidened)
{
    TempDir dir;
    SensorRuntime s(false, 0, File(dir / "f.txt", 0), "u");
    const float sample[4] = {0.1f, 0, 0, 0};
    s.Record(sample);
    Save(s);
    EXPECT_EQ(ReadAll(dir / "f.txt"), "U\n0.10000000149011612\n");
}

TEST(SensorText, NoRowsWritesHeaderOnly)
{
    TempDir dir;
    Save(*Sensor(File(dir / "e.txt", 0), "uvwm", 0));
    EXPECT_EQ(ReadAll(dir / "e.txt"), "U\tV\tW\tM\n");
    // Without components the header line is empty.
    Save(*Sensor(File(dir / "none.txt", 0), "", 3));
    EXPECT_EQ(ReadAll(dir / "none.txt"), "\n");
}

TEST(SensorText, ThreeSavesInCreateMode)
{
    TempDir dir;
    const auto s = Sensor(File(dir / "s.txt", 0, 1), "u", 1);
    for (int i = 0; i < 3; ++i)
        Save(*s);
    for (const char* name : {"s.txt", "s.001.txt", "s.002.txt"})
        EXPECT_EQ(ReadAll(dir / name), "U\n0.5\n") << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 3);
}

TEST(SensorText, AppendWritesNoHeaderEvenIntoNewFile)
{
    TempDir dir;
    const auto s = Sensor(File(dir / "a.txt", 0, 2), "um", 1);
    Save(*s);
    Save(*s);
    EXPECT_EQ(ReadAll(dir / "a.txt"), "0.5\t0\n0.5\t0\n");
}

TEST(SensorText, OverwriteReplacesOldContent)
{
    TempDir dir;
    WriteAll(dir / "o.txt", std::string(1000, 'x'));
    Save(*Sensor(File(dir / "o.txt", 0, 0), "u", 1));
    EXPECT_EQ(ReadAll(dir / "o.txt"), "U\n0.5\n");
}

TEST(SensorMat, VariableNames)
{
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"C:\\res\\sensor1.mat", "C__res_sensor1"},
        {"1st.mat", "_1st"},
        {"a-b.c.mat", "a_b_c"},
        {".mat", "noname"},
        {"plain", "plain"},
        {"dir.v2/out", "dir"},
        {"9", "_9"},
        {"\xc3\xa9t\xc3\xa9.mat", "__t__"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SensorMat::VariableName(c.file), c.name) << c.file;
}

// Every MAT file read back by libmatio: names of both forms, sizes and values.
TEST(SensorMat, ReadBackByMatio)
{
    TempDir dir;
    ScopedCurrentPath inside(dir.path);
    const struct {
        const char* file;
        const char* variable;
        const char* letters;
        int rows;
        bool precision;
    } cases[] = {
        {"abcd.mat", "abcd", "uvwm", 3, true},
        {"abcde.mat", "abcde", "wu", 5, true},
        {"sensor_01.mat", "sensor_01", "m", 4, false},
        {"a.mat", "a", "uvw", 0, true},
        {"long_sensor_name_for_a_long_variable.mat", "long_sensor_name_for_a_long_variable", "uuvv", 70000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto s = Sensor(File(c.file, 1), c.letters, c.rows, c.precision);
        Save(*s);
        std::vector<MatioVariable> vars;
        ASSERT_TRUE(MatioRead(c.file, vars));
        ASSERT_EQ(vars.size(), 1u);
        const auto& v = vars[0];
        EXPECT_EQ(v.name, c.variable);
        EXPECT_EQ(v.rank, 2);
        EXPECT_EQ(v.classType, MAT_C_DOUBLE);
        EXPECT_EQ(v.rows, static_cast<std::size_t>(c.rows));
        EXPECT_EQ(v.columns, std::strlen(c.letters));
        ASSERT_EQ(v.values.size(), static_cast<std::size_t>(c.rows) * std::strlen(c.letters));
        for (std::size_t col = 0; col < v.columns; ++col)
            for (std::size_t r = 0; r < v.rows; ++r) {
                const double expected = SensorBuffer::ValueAt(s->Data(), r * v.columns + col, c.precision);
                ASSERT_EQ(v.values[col * v.rows + r], expected) << "row " << r << " column " << col;
            }
        // The file holds exactly the header and the one element.
        const std::size_t nameBytes = std::strlen(c.variable) <= 4 ? 8 : 8 + (std::strlen(c.variable) + 7) / 8 * 8;
        EXPECT_EQ(fs::file_size(c.file), 128 + 8 + 40 + nameBytes + 8 * v.rows * v.columns);
    }
}

TEST(SensorMat, EmptyOutputListWritesEmptyMatrix)
{
    TempDir dir;
    ScopedCurrentPath inside(dir.path);
    Save(*Sensor(File("none.mat", 1), "", 4));
    std::vector<MatioVariable> vars;
    ASSERT_TRUE(MatioRead("none.mat", vars));
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_EQ(vars[0].name, "none");
    EXPECT_EQ(vars[0].rows, 0u);
    EXPECT_EQ(vars[0].columns, 0u);
}

TEST(SensorMat, CreateModeNumbersFilesButKeepsVariableName)
{
    TempDir dir;
    ScopedCurrentPath inside(dir.path);
    const auto s = Sensor(File("m.mat", 1, 1), "u", 2);
    Save(*s);
    Save(*s);
    std::vector<MatioVariable> vars;
    ASSERT_TRUE(MatioRead("m.001.mat", vars));
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_EQ(vars[0].name, "m");
    EXPECT_TRUE(fs::exists("m.mat"));
}

TEST(SensorMat, ReadBackByOctave)
{
    if (!OctaveAvailable())
        GTEST_SKIP() << "octave-cli not installed";
    TempDir dir;
    ScopedCurrentPath inside(dir.path);
    Save(*Sensor(File("abcd.mat", 1), "uvwm", 3));
    Save(*Sensor(File("sensor_01.mat", 1), "mw", 2, false));
    Save(*Sensor(File("zero.mat", 1), "uv", 0));
    const std::string out =
        OctaveRun(dir.path.string(), "load('abcd.mat'); load('sensor_01.mat'); load('zero.mat');"
                                     "printf('%d %d %.17g %.17g|', size(abcd), abcd(3,2), abcd(2,4));"
                                     "printf('%d %d %.17g|', size(sensor_01), sensor_01(2,2));"
                                     "printf('%d %d|', size(zero));");
    EXPECT_EQ(out, "3 4 -2.25 1000|2 2 3|0 2|");
}

// Failures give the file error codes and leave the recorded rows exactly as they were.
TEST(SensorFiles, FailuresKeepBufferAndLeaveNoPartialFile)
{
    TempDir dir;
    WriteAll(dir / "plain", "x");
    const struct {
        std::string name;
        int format;
        int writeMode;
        int code;
    } cases[] = {
        {"/dev/full", 0, 0, 27},           {"/dev/full", 1, 0, 27},       {dir / "missing/s.txt", 0, 0, 26},
        {dir / "missing/s.mat", 1, 0, 26}, {dir.path.string(), 0, 0, 26}, {dir / "plain/s.txt", 0, 1, 25},
        {dir / "plain/s.mat", 1, 1, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = Sensor(File(c.name, c.format, c.writeMode), "uvw", 50000);
        const std::vector<uint8_t> before(s->Data(), s->Data() + s->ValueCount() * 8);
        EXPECT_EQ(SaveCode(*s), c.code);
        ASSERT_EQ(s->ValueCount(), before.size() / 8);
        EXPECT_EQ(std::memcmp(s->Data(), before.data(), before.size()), 0);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// A save that fails on a full disk keeps the previous file and the recorded rows; once there is
// room again the same save writes exactly what it would have written the first time.
TEST(SensorFiles, FullDiskKeepsThePreviousFileAndTheRowsForARetry)
{
    for (const int format : {0, 1}) {
        SCOPED_TRACE(format ? "MAT" : "text");
        TempDir dir;
        const std::string file = format ? "s.mat" : "s.txt";
        const auto s = Sensor(File(dir / file, format), "uvw", 5000);
        Save(*s);
        // A MAT header carries the time of writing; everything after it must match.
        const std::size_t stamp = format ? 116 : 0;
        const std::string complete = ReadAll(dir / file).substr(stamp);
        const std::vector<uint8_t> rows(s->Data(), s->Data() + s->ValueCount() * 8);
        WriteAll(dir / file, "previous\n");
        {
            FileSizeLimit full(16 << 10);
            EXPECT_EQ(SaveCode(*s), 27);
        }
        EXPECT_EQ(ReadAll(dir / file), "previous\n");
        EXPECT_EQ(Entries(dir.path), std::vector<std::string>{file});
        ASSERT_EQ(s->ValueCount() * 8, rows.size());
        EXPECT_EQ(std::memcmp(s->Data(), rows.data(), rows.size()), 0);
        Save(*s);
        EXPECT_EQ(ReadAll(dir / file).substr(stamp), complete);
    }
}
