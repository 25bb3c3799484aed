#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <tuple>
#include <vector>

#include "BrokenInvariant.h"
#include "Matio.h"
#include "Octave.h"
#include "RecordingFiles.h"
#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/FileProperties.h"
#include "cuZEMRA3DReader/Reader/ResultsReader.h"
#include "cuZEMRA3DReader/Results/Results.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpMat.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpText.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpView.h"

namespace fs = std::filesystem;

namespace {

// A small field of a solver: a grid with bit-grids, entries for some of its nodes (calculated
// ones first, then halo ones, each in the order listed) and nine arrays with value
// (k + 1) * 1000 + e + 0.25 for code k and entry e (negated for odd k).
class Field {
public:
    struct Node {
        int x, y, z;  // grid coordinates
        bool calculated;
        bool cube;
    };

    Field(int nx, int ny, int nz, int16_t ox, int16_t oy, int16_t oz, const std::vector<Node>& nodes,
          bool precision = true)
        : rowSize((nx + 7) / 8), layerSize(rowSize * ny)
    {
        calculated.assign(layerSize * nz, 0);
        cells.assign(layerSize * nz, 0);
        for (bool pass : {true, false})
            for (const Node& n : nodes)
                if (n.calculated == pass) {
                    xs.push_back(static_cast<uint16_t>(n.x));
                    ys.push_back(static_cast<uint16_t>(n.y));
                    zs.push_back(static_cast<uint16_t>(n.z));
                    order.push_back(n);
                }
        for (const Node& n : nodes) {
            const std::size_t byte = n.z * layerSize + n.y * rowSize + n.x / 8;
            if (n.calculated)
                calculated[byte] |= static_cast<uint8_t>(0x80 >> (n.x % 8));
            if (n.cube)
                cells[byte] |= static_cast<uint8_t>(0x80 >> (n.x % 8));
        }
        const std::size_t e = order.size();
        for (int k = 0; k < 9; ++k) {
            doubles[k].resize(e);
            floats[k].resize(e);
            for (std::size_t i = 0; i < e; ++i) {
                doubles[k][i] = ((k + 1) * 1000 + static_cast<double>(i) + 0.25) * (k % 2 ? -1 : 1);
                floats[k][i] = static_cast<float>(doubles[k][i]);
            }
        }
        view.doublePrecision = precision;
        view.entries = static_cast<uint32_t>(e);
        view.arrayBytes = e * (precision ? 8 : 4);
        view.calculatedBits = calculated.data();
        view.cellBits = cells.data();
        view.rowSize = rowSize;
        view.layerSize = layerSize;
        view.x = xs.data();
        view.y = ys.data();
        view.z = zs.data();
        view.offsetX = ox;
        view.offsetY = oy;
        view.offsetZ = oz;
        auto a = [&](int k) -> const void* {
            return precision ? static_cast<const void*>(doubles[k].data()) : floats[k].data();
        };
        // The solver's order of levels: prev, cur, next for u, v, w.
        view.SetDisplacements(a(3), a(0), a(6), a(4), a(1), a(7), a(5), a(2), a(8));
    }

    // Value written for code k at entry e.
    double Value(int k, std::size_t e) const { return view.doublePrecision ? doubles[k][e] : floats[k][e]; }

    // Rows expected for a plane: (model x, y, z, f, entry), worked out from the node list.
    std::vector<std::tuple<int, int, int, int, std::size_t>> Rows(int axis, int coordinate) const
    {
        std::vector<std::tuple<int, int, int, int, std::size_t>> rows;
        for (std::size_t e = 0; e < order.size(); ++e) {
            const Node& n = order[e];
            const int mx = n.x - view.offsetX, my = n.y - view.offsetY, mz = n.z - view.offsetZ;
            const bool in = axis == 0 || (axis == 1 && mx == coordinate) || (axis == 2 && my == coordinate)
                            || (axis == 3 && mz == coordinate);
            if (n.calculated && in)
                rows.emplace_back(mx, my, mz, n.cube ? 1 : 0, e);
        }
        return rows;
    }

    DumpView view;

private:
    std::size_t rowSize, layerSize;
    std::vector<uint8_t> calculated, cells;
    std::vector<uint16_t> xs, ys, zs;
    std::vector<Node> order;
    std::vector<double> doubles[9];
    std::vector<float> floats[9];
};

// A 10 x 4 x 3 grid (rows of two bit-grid bytes) with offset (2, 1, 1): every third node is a
// halo node, every other calculated node holds a cube.
Field Sample(bool precision = true)
{
    std::vector<Field::Node> nodes;
    int i = 0;
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 10; ++x, ++i)
                if ((x + 2 * y + z) % 4 != 3)
                    nodes.push_back({x, y, z, i % 3 != 0, i % 2 == 0});
    return Field(10, 4, 3, 2, 1, 1, nodes, precision);
}

FileProperties File(const std::string& name, int format, int writeMode = 0, int notation = 0)
{
    FileProperties f;
    f.name = name;
    f.format = format;
    f.writeMode = writeMode;
    f.notation = notation;
    return f;
}

constexpr uint64_t ScratchBytes = 9 * 4096;

void Text(int axis, int coordinate, const FileProperties& file, const DumpView& view, const std::string& codes,
          uint64_t scratchBytes = ScratchBytes)
{
    std::vector<uint8_t> scratch(scratchBytes);
    DumpText::Write(axis, coordinate, file, view, codes, scratch.data(), scratchBytes);
}

void Mat(int axis, int coordinate, const std::string& coords, const std::string& values, const FileProperties& file,
         const DumpView& view, const std::string& codes, uint64_t scratchBytes = ScratchBytes)
{
    std::vector<uint8_t> scratch(scratchBytes);
    DumpMat::Write(axis, coordinate, coords, values, file, view, codes, scratch.data(), scratchBytes);
}

int ErrorCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.code();
    }
    return 0;
}

// A stand-in device: copies like a device-to-host transfer and remembers each copy.
struct Device {
    std::vector<std::pair<const void*, uint64_t>> copies;
    int failAt = -1;

    static bool Fetch(void* context, void* target, const void* source, uint64_t bytes)
    {
        auto* d = static_cast<Device*>(context);
        if (static_cast<int>(d->copies.size()) == d->failAt)
            return false;
        d->copies.emplace_back(source, bytes);
        std::memcpy(target, source, bytes);
        return true;
    }
};

}  // namespace

TEST(DumpView, OutputPairsToCodes)
{
    EXPECT_EQ(DumpView::Codes("u0v0w0u1v1w1u2v2w2"), "012345678");
    EXPECT_EQ(DumpView::Codes("w2u0u0"), "800");
    EXPECT_EQ(DumpView::Codes(""), "");
}

TEST(DumpView, AnythingButAnOutputListBreaksAnInvariant)
{
    for (const char* bad : {"u3", "x0", "U0"})
        EXPECT_INVARIANT_BROKEN(DumpView::Codes(bad), "DumpView.cpp", "component >= 0 && level >= '0'") << bad;
    EXPECT_INVARIANT_BROKEN(DumpView::Codes("u"), "DumpView.cpp", "output.size\\(\\) % 2 == 0");
}

TEST(DumpText, ExactLines)
{
    // Two calculated nodes (entries 0 and 1 in the order listed) and a halo node; model
    // coordinates may be negative.
    Field field(9, 2, 2, 8, 0, 1, {{8, 1, 1, true, true}, {0, 0, 0, true, false}, {3, 0, 0, false, true}});
    TempDir dir;
    Text(0, 0, File(dir / "d.txt", 0, 0, 0), field.view, "08");
    EXPECT_EQ(ReadAll(dir / "d.txt"), "x\ty\tz\tf\tU0\tW2\n"
                                      "0\t1\t0\t1\t1000.25\t9000.25\n"
                                      "-8\t0\t-1\t0\t1001.25\t9001.25\n");
    Text(0, 0, File(dir / "s.txt", 0, 0, 1), field.view, "3");
    EXPECT_EQ(ReadAll(dir / "s.txt"), "x\ty\tz\tf\tU1\n"
                                      "0\t1\t0\t1\t-4.0002500000000000e+003\n"
                                      "-8\t0\t-1\t0\t-4.0012500000000000e+003\n");
}

TEST(DumpText, EmptyComponentListEndsHeaderAfterF)
{
    Field field(9, 2, 2, 0, 0, 0, {{1, 1, 1, true, true}});
    TempDir dir;
    Text(0, 0, File(dir / "e.txt", 0), field.view, "");
    EXPECT_EQ(ReadAll(dir / "e.txt"), "x\ty\tz\tf\n1\t1\t1\t1\n");
}

// Every plane choice, read back through the results reader and checked row by row.
TEST(DumpText, PlanesReadBack)
{
    const Field field = Sample();
    TempDir dir;
    const struct {
        int axis, coordinate;
    } planes[] = {{0, 0}, {1, -2}, {1, 3}, {2, 0}, {2, 2}, {3, -1}, {3, 1}, {3, 5}, {7, 0}, {-1, 0}};
    const std::string codes = "084";
    for (const auto& p : planes) {
        SCOPED_TRACE(std::to_string(p.axis) + " " + std::to_string(p.coordinate));
        const std::string name = dir / "p.txt";
        Text(p.axis, p.coordinate, File(name, 0, 0, 0), field.view, codes);
        const auto expected =
            (p.axis >= 0 && p.axis <= 3) ? field.Rows(p.axis, p.coordinate) : decltype(field.Rows(0, 0)){};
        std::unique_ptr<Results> r(ResultsReader(name).Execute());
        ASSERT_EQ(r->RowCount(), expected.size());
        EXPECT_EQ(r->ValuesColCount(), 3u);
        EXPECT_EQ(r->IndicesColCount(), 4u);
        for (unsigned row = 0; row < expected.size(); ++row) {
            const auto [x, y, z, f, e] = expected[row];
            EXPECT_EQ(r->IndexGet(0, row), x);
            EXPECT_EQ(r->IndexGet(1, row), y);
            EXPECT_EQ(r->IndexGet(2, row), z);
            EXPECT_EQ(r->IndexGet(3, row), f);
            for (unsigned c = 0; c < codes.size(); ++c)
                EXPECT_EQ(r->ExValueGet(c, x, y, z), field.Value(codes[c] - '0', e));
        }
    }
}

TEST(DumpText, AppendAddsRowsWithoutHeader)
{
    const Field field = Sample();
    TempDir dir;
    const std::string name = dir / "a.txt";
    Text(3, 0, File(name, 0, 0), field.view, "1");
    const std::string first = ReadAll(name);
    Text(3, 0, File(name, 0, 2), field.view, "1");
    const std::string header = first.substr(0, first.find('\n') + 1);
    EXPECT_EQ(ReadAll(name), first + first.substr(header.size()));
}

TEST(DumpText, SinglePrecisionWidened)
{
    const Field field = Sample(false);
    TempDir dir;
    Text(0, 0, File(dir / "f.txt", 0, 0, 1), field.view, "5");
    std::unique_ptr<Results> r(ResultsReader(dir / "f.txt").Execute());
    const auto rows = field.Rows(0, 0);
    ASSERT_EQ(r->RowCount(), rows.size());
    for (unsigned row = 0; row < rows.size(); ++row)
        EXPECT_EQ(r->ValueGet(0, row), field.Value(5, std::get<4>(rows[row])));
}

// Arrays on a device come through the scratch area in chunks; the rows go on without a gap and
// the file equals the one written from host arrays.
TEST(DumpText, DeviceArraysInChunks)
{
    Field field = Sample();
    TempDir dir;
    Text(0, 0, File(dir / "host.txt", 0), field.view, "0842");
    Device device;
    field.view.onDevice = true;
    field.view.fetch = &Device::Fetch;
    field.view.fetchContext = &device;
    const uint64_t scratch = 9 * 7 * 8 + 5;  // slots of 7 values
    Text(0, 0, File(dir / "device.txt", 0), field.view, "0842", scratch);
    EXPECT_EQ(ReadAll(dir / "device.txt"), ReadAll(dir / "host.txt"));
    const std::size_t chunks = (field.view.entries + 6) / 7;
    ASSERT_EQ(device.copies.size(), 4 * chunks);  // the four arrays the codes read
    for (std::size_t i = 0; i < device.copies.size(); ++i) {
        const std::size_t chunk = i / 4;
        const std::size_t values = std::min<std::size_t>(7, field.view.entries - 7 * chunk);
        EXPECT_EQ(device.copies[i].second, values * 8);
        const int code = std::string("0248")[i % 4] - '0';
        EXPECT_EQ(device.copies[i].first, static_cast<const double*>(field.view.levels[code]) + 7 * chunk);
    }
}

TEST(DumpFiles, FailedTransferLeavesNoFile)
{
    Field field = Sample();
    Device device;
    device.failAt = 5;
    field.view.onDevice = true;
    field.view.fetch = &Device::Fetch;
    field.view.fetchContext = &device;
    TempDir dir;
    EXPECT_EQ(ErrorCode([&] { Text(0, 0, File(dir / "t.txt", 0), field.view, "0123", 9 * 8 * 8); }), 18);
    device.copies.clear();
    EXPECT_EQ(ErrorCode([&] { Mat(0, 0, "c", "v", File(dir / "m.mat", 1), field.view, "0123", 8 * 8); }), 18);
    EXPECT_TRUE(fs::is_empty(dir.path));
    field.view.onDevice = false;
    EXPECT_EQ(ErrorCode([&] { Text(0, 0, File("/dev/full", 0), field.view, "0"); }), 27);
    EXPECT_EQ(ErrorCode([&] { Mat(0, 0, "c", "v", File("/dev/full", 1), field.view, "0"); }), 27);
    EXPECT_EQ(ErrorCode([&] { Text(0, 0, File(dir / "no/t.txt", 0), field.view, "0"); }), 26);
}

TEST(DumpFiles, ScratchWithoutRoomForOneValueBreaksAnInvariant)
{
    Field field = Sample();
    TempDir dir;
    EXPECT_INVARIANT_BROKEN(Text(0, 0, File(dir / "t.txt", 0), field.view, "0", 8), "DumpText.cpp", "chunkEntries > 0");
    EXPECT_INVARIANT_BROKEN(Mat(0, 0, "c", "v", File(dir / "m.mat", 1), field.view, "0", 4), "DumpMat.cpp",
                            "chunkEntries > 0");
    EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(DumpText, CreateModeNumbersFiles)
{
    const Field field = Sample();
    TempDir dir;
    for (int i = 0; i < 3; ++i)
        Text(0, 0, File(dir / "d.txt", 0, 1), field.view, "0");
    for (const char* name : {"d.txt", "d.001.txt", "d.002.txt"})
        EXPECT_TRUE(fs::exists(dir / name)) << name;
}

// MAT dumps read back by libmatio and by the results reader, device arrays in chunks included.
TEST(DumpMat, BothMatricesReadBack)
{
    for (bool device : {false, true})
        for (bool precision : {true, false}) {
            SCOPED_TRACE(std::string(device ? "device " : "host ") + (precision ? "double" : "float"));
            Field field = Sample(precision);
            Device fake;
            if (device) {
                field.view.onDevice = true;
                field.view.fetch = &Device::Fetch;
                field.view.fetchContext = &fake;
            }
            TempDir dir;
            const std::string name = dir / "d.mat";
            const std::string codes = "84";
            Mat(2, 1, "coordinates", "dispU", File(name, 1), field.view, codes, 16 + 3);
            const auto rows = field.Rows(2, 1);
            ASSERT_GT(rows.size(), 4u);

            std::vector<MatioVariable> vars;
            ASSERT_TRUE(MatioRead(name, vars));
            ASSERT_EQ(vars.size(), 2u);
            EXPECT_EQ(vars[0].name, "coordinates");
            EXPECT_EQ(vars[0].classType, MAT_C_DOUBLE);
            EXPECT_EQ(vars[0].rows, rows.size());
            EXPECT_EQ(vars[0].columns, 4u);
            EXPECT_EQ(vars[1].name, "dispU");
            EXPECT_EQ(vars[1].rows, rows.size());
            EXPECT_EQ(vars[1].columns, 2u);
            ASSERT_EQ(vars[0].values.size(), 4 * rows.size());
            ASSERT_EQ(vars[1].values.size(), 2 * rows.size());
            const std::size_t n = rows.size();
            for (std::size_t r = 0; r < n; ++r) {
                const auto [x, y, z, f, e] = rows[r];
                EXPECT_EQ(vars[0].values[r], x);
                EXPECT_EQ(vars[0].values[n + r], y);
                EXPECT_EQ(vars[0].values[2 * n + r], z);
                EXPECT_EQ(vars[0].values[3 * n + r], f);
                EXPECT_EQ(vars[1].values[r], field.Value(8, e));
                EXPECT_EQ(vars[1].values[n + r], field.Value(4, e));
            }

            std::unique_ptr<Results> results(ResultsReader(name).Execute());
            ASSERT_EQ(results->RowCount(), n);
            EXPECT_EQ(results->IndicesColCount(), 4u);
            EXPECT_EQ(results->ValuesColCount(), 2u);
            for (const auto& [x, y, z, f, e] : rows) {
                EXPECT_EQ(results->ExValueGet(0, x, y, z), field.Value(8, e));
                EXPECT_EQ(results->ExValueGet(1, x, y, z), field.Value(4, e));
            }
        }
}

TEST(DumpMat, ChosenMatricesOnly)
{
    const Field field = Sample();
    TempDir dir;
    Mat(0, 0, "", "dispU", File(dir / "v.mat", 1), field.view, "0");
    std::vector<MatioVariable> vars;
    ASSERT_TRUE(MatioRead(dir / "v.mat", vars));
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_EQ(vars[0].name, "dispU");
    EXPECT_EQ(vars[0].rows, field.Rows(0, 0).size());
    EXPECT_EQ(vars[0].columns, 1u);

    Mat(0, 0, "xyzf", "", File(dir / "c.mat", 1), field.view, "0");
    vars.clear();
    ASSERT_TRUE(MatioRead(dir / "c.mat", vars));
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_EQ(vars[0].name, "xyzf");
    EXPECT_EQ(vars[0].columns, 4u);

    Mat(0, 0, "", "", File(dir / "none.mat", 1), field.view, "0");
    EXPECT_EQ(fs::file_size(dir / "none.mat"), 128u);
}

TEST(DumpMat, PlaneWithoutPointsGivesEmptyMatrices)
{
    const Field field = Sample();
    TempDir dir;
    for (int axis : {3, 7}) {
        const std::string name = dir / ("e" + std::to_string(axis) + ".mat");
        Mat(axis, 40, "c", "v", File(name, 1), field.view, "012");
        std::vector<MatioVariable> vars;
        ASSERT_TRUE(MatioRead(name, vars));
        ASSERT_EQ(vars.size(), 2u);
        EXPECT_EQ(vars[0].rows, 0u);
        EXPECT_EQ(vars[0].columns, 4u);
        EXPECT_EQ(vars[1].rows, 0u);
        EXPECT_EQ(vars[1].columns, 3u);
        std::unique_ptr<Results> r(ResultsReader(name).Execute());
        EXPECT_EQ(r->RowCount(), 0u);
        const std::string text = dir / ("e" + std::to_string(axis) + ".txt");
        Text(axis, 40, File(text, 0), field.view, "012");
        EXPECT_EQ(ReadAll(text), "x\ty\tz\tf\tU0\tV0\tW0\n");
    }
}

TEST(DumpMat, ReadBackByOctave)
{
    if (!OctaveAvailable())
        GTEST_SKIP() << "octave-cli not installed";
    const Field field = Sample();
    TempDir dir;
    Mat(1, 0, "xyzf", "disp", File(dir / "d.mat", 1), field.view, "06");
    const auto rows = field.Rows(1, 0);
    ASSERT_GE(rows.size(), 2u);
    const auto [x, y, z, f, e] = rows[1];
    const std::string out = OctaveRun(
        dir.path.string(), "load('d.mat'); printf('%d %d|%d %d %d %d|%.17g %.17g', size(xyzf), xyzf(2,:), disp(2,:));");
    char expected[256];
    std::snprintf(expected, sizeof expected, "%zu 4|%d %d %d %d|%.17g %.17g", rows.size(), x, y, z, f,
                  field.Value(0, e), field.Value(6, e));
    EXPECT_EQ(out, expected);
}

// A dump that fails on a full disk leaves the previous dump file as it was and nothing else.
TEST(DumpFiles, FullDiskKeepsThePreviousFile)
{
    const Field field = Sample();
    for (const int format : {0, 1}) {
        for (const int writeMode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << (format ? "MAT" : "text") << " mode " << writeMode);
            TempDir dir;
            const std::string file = format ? "d.mat" : "d.txt";
            WriteAll(dir / file, "previous\n");
            int code = 0;
            {
                FileSizeLimit full(1 << 10);
                code = ErrorCode([&] {
                    if (format)
                        Mat(0, 0, "c", "v", File(dir / file, 1, writeMode), field.view, "012345");
                    else
                        Text(0, 0, File(dir / file, 0, writeMode), field.view, "012345");
                });
            }
            EXPECT_EQ(code, 27);
            EXPECT_EQ(ReadAll(dir / file), "previous\n");
            EXPECT_EQ(Entries(dir.path), std::vector<std::string>{file});
        }
    }
}
