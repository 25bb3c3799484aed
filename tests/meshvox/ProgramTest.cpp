#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "../host/Subprocess.h"
#include "MeshFiles.h"
#include "basic_types/Version.h"
#include "meshvox/Conversion/Grid.h"
#include "meshvox/Reader/BDFReader.h"

namespace {

const std::string meshvox = std::string(ZEMRA_BIN_DIR) + "/meshvox";
const std::string zemra3d = std::string(ZEMRA_BIN_DIR) + "/zemra3d";
const std::string banner = "meshvox 64-bit v0.8.6 (2015-11-30)\n";
const std::string usage = "Usage: meshvox <input_filename> <output_filename> <cube_edge_length> [<cmp_limit>]\n";
const std::string device = "CUDA Device      : Test GPU (13 multiprocessors, 6144 MB)\n";

// True when `text` is `pattern`, where each '#' of the pattern stands for one or more digits.
bool Matches(const std::string& text, const std::string& pattern)
{
    std::size_t t = 0;
    for (const char c : pattern) {
        if (c != '#') {
            if (t >= text.size() || text[t] != c)
                return false;
            ++t;
            continue;
        }
        const std::size_t first = t;
        while (t < text.size() && std::isdigit(static_cast<unsigned char>(text[t])))
            ++t;
        if (t == first)
            return false;
    }
    return t == text.size();
}

// What the program printed after "Converting..." and the loading time, if it got that far.
std::string AfterLoading(const std::string& out)
{
    const std::string start = "Converting...\n";
    const auto at = out.find(start);
    std::string rest = at == std::string::npos ? out : out.substr(at + start.size());
    if (rest.starts_with("BDF Loading time"))
        rest.erase(0, rest.find('\n') + 1);
    return rest;
}

class Meshvox : public ::testing::Test {
protected:
    // A declared device, so the device line is known.
    Subprocess::Result Run(const std::vector<std::string>& arguments,
                           const std::string& devices = "Test GPU:3.5:13:732000:6144:65536:1024")
    {
        std::vector<std::string> command{meshvox};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return Subprocess::Run(command, {{"ZEMRA3D_HOST_DEVICES", devices}}, dir.dir.string());
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
};

const std::string cornerTetra = CornerTetraPoints() + Tetra(1, 3, 1, 2, 3, 4);

TEST_F(Meshvox, WrongArgumentCountPrintsUsage)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"a.bdf"}, {"a.bdf", "out.txt"}, {"a.bdf", "out.txt", "1", "0.1", "x"}}) {
        const auto r = Run(arguments);
        EXPECT_EQ(r.out, banner + usage);
        EXPECT_EQ(r.exitCode, 255);
    }
}

TEST_F(Meshvox, VersionIsTheProjectsOne)
{
    const auto r = Run({"--version"});
    EXPECT_EQ(r.out, "meshvox " ZEMRA3D_VERSION "\n");
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(Meshvox, DeviceChecks)
{
    dir.Write("t.bdf", cornerTetra);
    const std::string hardware = "FATAL ERROR: CUDA hardware and/or CUDA computing environment not found.\n";
    const struct {
        std::string devices;
        std::string out;
    } cases[] = {
        {"0", banner + hardware},
        {"Emulation:9999.9999:1:1000:64:8192:512", banner + hardware},
        {"Old:0.9:1:1000:64:8192:512", banner + "FATAL ERROR: CUDA Compute capability 1.0 is required (0.9 found).\n"},
        {"Big:8.6:82:1700000:24000:65536:1024;Emulation:9999.9999:1:1000:64:8192:512",
         banner + "CUDA Device      : Big (82 multiprocessors, 24000 MB)\nERROR: Incorrect cubes edge length.\n"},
    };
    for (const auto& c : cases) {
        const auto r = Run({"t.bdf", "out.txt", "0"}, c.devices);
        EXPECT_EQ(r.out, c.out) << c.devices;
        EXPECT_EQ(r.exitCode, 255);
    }
    EXPECT_EQ(Files(), std::vector<std::string>{"t.bdf"});
}

TEST_F(Meshvox, BadEdgeLengthOrTolerance)
{
    dir.Write("t.bdf", cornerTetra);
    const std::string edge = "ERROR: Incorrect cubes edge length.\n";
    const std::string limit = "ERROR: Incorrect cmp_limit value.\n";
    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {{"0"}, edge},
        {{"abc"}, edge},
        {{"-1"}, edge},
        {{"nan"}, edge},
        {{"inf"}, edge},
        {{"1", "0.5"}, limit},
        {{"1", "0.000001"}, limit},
        {{"1", "abc"}, limit},
        {{"1", "0.40001"}, limit},
        {{"1", "nan"}, limit},
        {{"0", "0.5"}, edge},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"t.bdf", "out.txt"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto r = Run(arguments);
        EXPECT_EQ(r.out, banner + device + c.line) << c.arguments[0];
        EXPECT_EQ(r.exitCode, 255);
    }
    EXPECT_EQ(Files(), std::vector<std::string>{"t.bdf"});
    // Both ends of the tolerance range are allowed.
    for (const char* accepted : {"0.4", "0.00001"})
        EXPECT_EQ(Run({"t.bdf", "out.txt", "1", accepted}).exitCode, 0) << accepted;
}

TEST_F(Meshvox, ConvertsOneTetrahedron)
{
    dir.Write("t.bdf", cornerTetra);
    const auto r = Run({"t.bdf", "cubes.txt", "1.0"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Matches(r.out, banner + device
                                   + "Input filename   : t.bdf\n"
                                     "Output filename  : cubes.txt\n"
                                     "Cube edge length : 1.0\n"
                                     "Converting...\n"
                                     "BDF Loading time : # ms\n"
                                     "Memory needed    : 0.0 MB\n"
                                     "Convert time     : # ms\n"
                                     "Writing time     : # ms (35 cubes)\n"
                                     "Done!\n"))
        << r.out;
    const std::string text = Slurp(dir.Path("cubes.txt"));
    const std::string header = "CUBES\r\nCount\t35\r\nFormat\t0\r\nDATA\r\n";
    EXPECT_EQ(text.substr(0, header.size()), header);
    EXPECT_EQ(text.substr(text.size() - 10), "END\r\nEND\r\n");
    // The cubes are those with i + j + k <= 4, k outermost.
    std::string cubes;
    for (int k = 0; k <= 4; ++k)
        for (int j = 0; j + k <= 4; ++j)
            for (int i = 0; i + j + k <= 4; ++i)
                cubes += std::to_string(i) + "\t" + std::to_string(j) + "\t" + std::to_string(k) + "\t3\r\n";
    EXPECT_EQ(text.substr(header.size(), text.size() - header.size() - 10), cubes);
    EXPECT_EQ(Files(), (std::vector<std::string>{"cubes.txt", "t.bdf"}));
}

TEST_F(Meshvox, DefaultToleranceIsOneHundredth)
{
    // Edge 1.1: the centres with i + j + k = 4 have a ratio sum of 1.2 (see the engine's tests).
    dir.Write("t.bdf", cornerTetra);
    EXPECT_NE(Run({"t.bdf", "a.txt", "1.1"}).out.find("(20 cubes)"), std::string::npos);
    EXPECT_NE(Run({"t.bdf", "b.txt", "1.1", "0.3"}).out.find("(35 cubes)"), std::string::npos);
}

TEST_F(Meshvox, EmptyResultWritesTheWholeSection)
{
    dir.Write("t.bdf", CornerTetraPoints() + Tetra(1, 256, 1, 2, 3, 4));
    const auto r = Run({"t.bdf", "cubes.txt", "1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("(0 cubes)\nDone!\n"), std::string::npos) << r.out;
    EXPECT_EQ(Slurp(dir.Path("cubes.txt")), "CUBES\r\nCount\t0\r\nFormat\t0\r\nDATA\r\nEND\r\nEND\r\n");
    // The analysis reader takes no section without cubes: such a list cannot be included.
    Model model;
    const ReadResult read = ReadInto(model, dir.Write("check.txt", "include \"cubes.txt\"\n"), true);
    EXPECT_NE(read.message.find("Invalid 'Count' property value"), std::string::npos) << read.message;
}

TEST_F(Meshvox, OverlapKeepsTheFirstElementsMaterial)
{
    dir.Write("t.bdf",
              CornerTetraPoints() + Grid8(5, "4.0", "4.0", "4.0") + Tetra(2, 6, 2, 3, 4, 5) + Tetra(1, 5, 1, 2, 3, 4));
    ASSERT_EQ(Run({"t.bdf", "cubes.txt", "1"}).exitCode, 0);
    const std::string text = Slurp(dir.Path("cubes.txt"));
    EXPECT_NE(text.find("\r\n2\t1\t1\t5\r\n"), std::string::npos);  // on the shared face
    EXPECT_NE(text.find("\r\n2\t2\t2\t6\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n0\t0\t4\t5\r\n"), std::string::npos);  // a shared vertex
}

// Every bad input ends with its exception line and -1, and leaves no output file.
TEST_F(Meshvox, BadInputs)
{
    const std::string gridStar = "GRID*   5               0               1.0             2.0             \n";
    const struct {
        const char* name;
        std::string mesh;
        std::string unit;
        std::string message;
        std::string edge = "1";
    } cases[] = {
        {"truncated GRID*", Grid8(1, "0", "0", "0") + gridStar, "BDFReader.cpp", "Cannot read BDF file"},
        {"GRID* without its continuation", gridStar + Grid8(1, "0", "0", "0"), "BDFReader.cpp",
         "Cannot read GRID* line (5)"},
        {"long line", cornerTetra + std::string(5000, 'G') + "\n", "BDFReader.cpp",
         "BDF line 6 is longer than 4095 characters."},
        {"large-field tetra", cornerTetra + "CTETRA* 2               1\n", "BDFReader.cpp", "CTETRA* is not supported"},
        {"no points", Tetra(1, 1, 1, 2, 3, 4), "Converter.cpp", "No points loaded."},
        {"garbled", "\x01\x02garbage\xff\n\n\x7f" + std::string(300, '\0') + "\nGRIT\n", "Converter.cpp",
         "No points loaded."},
        {"missing point", cornerTetra + Tetra(2, 1, 1, 2, 3, 99), "Grid.cpp", "Point used in tetra not defined."},
        {"edge too small for the index range", cornerTetra, "Engine.cpp",
         "Cube edge length too small: the grid would need 32770 cubes along X, above the largest cube index 32767.",
         "0.0001220703125"},
        {"edge too small for memory", cornerTetra, "Engine.cpp",
         "Cube edge length too small: the grid of 16386 x 16386 x 16386 cubes exceeds 2147483647 cubes.",
         "0.000244140625"},
        {"not a finite coordinate", Grid8(1, "1.0+999", "0", "0"), "Grid.cpp",
         "Point 1 has a coordinate that is not a finite number."},
    };
    for (const auto& c : cases) {
        dir.Write("in.bdf", c.mesh);
        const auto r = Run({"in.bdf", "out.txt", c.edge});
        EXPECT_EQ(r.exitCode, 255) << c.name;
        EXPECT_TRUE(
            Matches(AfterLoading(r.out), "An exception thrown in '" + c.unit + "', line #:\n" + c.message + "\n"))
            << c.name << "\n"
            << r.out;
        EXPECT_EQ(Files(), std::vector<std::string>{"in.bdf"}) << c.name;
    }
    const auto missing = Run({"nowhere.bdf", "out.txt", "1"});
    EXPECT_EQ(missing.exitCode, 255);
    EXPECT_TRUE(
        Matches(AfterLoading(missing.out), "An exception thrown in 'BDFReader.cpp', line #:\nCannot open BDF file\n"))
        << missing.out;
}

TEST_F(Meshvox, UnwritableOutput)
{
    dir.Write("t.bdf", cornerTetra);
    std::filesystem::create_directory(dir.Path("sub"));
    for (const char* output : {"missing/cubes.txt", "sub", "/proc/cubes.txt"}) {
        const auto r = Run({"t.bdf", output, "1"});
        EXPECT_EQ(r.exitCode, 255) << output;
        const std::string tail = r.out.substr(std::min(r.out.size(), r.out.find("Convert time")));
        EXPECT_TRUE(Matches(tail, "Convert time     : # ms\nAn exception thrown in 'CubesWriter.cpp', line #:\n"
                                  "Cannot create output file\n"))
            << r.out;
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"sub", "t.bdf"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path("sub")));
}

// --- Real meshes ------------------------------------------------------------------------------

struct MeshMeasure {
    double volume = 0;   // sum of the tetrahedra's volumes
    double surface = 0;  // area of the faces that belong to one tetrahedron only
};

MeshMeasure Measure(const std::string& path)
{
    Grid grid;
    BDFReader::Read(path, grid);
    MeshMeasure m;
    std::map<std::array<int, 3>, std::pair<int, std::array<int, 3>>> faces;
    using V = std::array<double, 3>;
    auto at = [&](int id) {
        const Grid::Point& p = grid.points.at(id);
        return V{p.x, p.y, p.z};
    };
    auto sub = [](V a, V b) { return V{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    auto cross = [](V a, V b) {
        return V{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    for (const auto& [id, t] : grid.tetras) {
        const V a = at(t.nodes[0]), b = at(t.nodes[1]), c = at(t.nodes[2]), d = at(t.nodes[3]);
        const V n = cross(sub(b, a), sub(c, a));
        const V e = sub(d, a);
        m.volume += std::abs(n[0] * e[0] + n[1] * e[1] + n[2] * e[2]) / 6;
        for (const auto& f : {std::array<int, 3>{t.nodes[0], t.nodes[1], t.nodes[2]},
                              {t.nodes[0], t.nodes[1], t.nodes[3]},
                              {t.nodes[0], t.nodes[2], t.nodes[3]},
                              {t.nodes[1], t.nodes[2], t.nodes[3]}}) {
            std::array<int, 3> key = f;
            std::sort(key.begin(), key.end());
            auto& entry = faces[key];
            entry.first += 1;
            entry.second = f;
        }
    }
    for (const auto& [key, entry] : faces) {
        if (entry.first != 1)
            continue;
        const V a = at(entry.second[0]), b = at(entry.second[1]), c = at(entry.second[2]);
        const V n = cross(sub(b, a), sub(c, a));
        m.surface += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
    }
    return m;
}

// Reads a produced list back with the system's reader (cubes only) and returns the cube count.
uint64_t ReadBackCount(const TempDir& dir, const std::string& list)
{
    Model model;
    const ReadResult r = ReadInto(model, dir.Write("check.txt", "include \"" + list + "\"\n"), true);
    EXPECT_EQ(r.code, 0) << r.message;
    return model.cubes.CubesCount();
}

// The cube of a centre inside the body counts whole, one of a centre outside not at all. A point
// counted wrongly is therefore within half a cube diagonal r = sqrt(3) h / 2 of the boundary, on
// one side or the other: the error is at most the volume of that shell, A * 2r = sqrt(3) A h for
// a surface of area A whose features are large against h (edges and corners add terms of order
// A h^2 / feature size, small at the edges used here, h <= feature / 4).
TEST_F(Meshvox, RealMeshVolumesAgreeWithinTheBoundaryShell)
{
    const struct {
        const char* name;
        double edges[2];
    } meshes[] = {{"box", {0.5, 0.25}}, {"cylinder", {0.5, 0.25}}, {"plate_hole", {0.5, 0.25}}};
    for (const auto& mesh : meshes) {
        const std::string input = std::string(MESHVOX_TEST_DATA) + "/" + mesh.name + ".bdf";
        const MeshMeasure m = Measure(input);
        double errors[2];
        for (int n = 0; n < 2; ++n) {
            const double h = mesh.edges[n];
            const std::string list = std::string(mesh.name) + std::to_string(n) + ".txt";
            std::ostringstream edge;
            edge << h;
            const auto r = Run({input, list, edge.str()});
            ASSERT_EQ(r.exitCode, 0) << r.out;
            const uint64_t cubes = ReadBackCount(dir, list);
            EXPECT_NE(r.out.find("(" + std::to_string(cubes) + " cubes)"), std::string::npos) << r.out;
            errors[n] = std::abs(double(cubes) * h * h * h - m.volume);
            const double tolerance = std::sqrt(3.0) * m.surface * h;
            EXPECT_LT(errors[n], tolerance) << mesh.name << " h=" << h << " volume " << m.volume;
            std::printf("%-10s h=%-5g mesh volume %8.3f  cubes %6llu  |error| %7.3f  tolerance %7.3f\n", mesh.name, h,
                        m.volume, (unsigned long long)cubes, errors[n], tolerance);
        }
        EXPECT_LT(errors[1], errors[0]) << mesh.name << ": the error must shrink with the edge";
    }
}

// The produced lists, included by analysis files, load and run in zemra3d.
TEST_F(Meshvox, ProducedListsRunInZemra3d)
{
    const struct {
        const char* name;
        const char* actuator;
        const char* sensor;
    } meshes[] = {{"box", "2 6 4", "18 6 4"}, {"cylinder", "6 6 2", "6 6 14"}, {"plate_hole", "4 12 2", "36 12 2"}};
    for (const auto& mesh : meshes) {
        const std::string input = std::string(MESHVOX_TEST_DATA) + "/" + mesh.name + ".bdf";
        const std::string list = std::string(mesh.name) + "_cubes.txt";
        ASSERT_EQ(Run({input, list, "0.5"}).exitCode, 0);
        const std::string analysis = dir.Write(
            std::string(mesh.name) + ".txt",
            std::string("ANALYSIS\n  CellSize = 0.5\n  TimeStep = 0.02\nEND\n"
                        "MATERIALS\n  1 0 \"aluminium\" 2.7e-3 6.32e6 3.13e6\n  2 0 \"steel\" 7.85e-3 5.9e6 3.2e6\n"
                        "  3 0 \"copper\" 8.9e-3 4.7e6 2.3e6\nEND\n"
                        "include \"")
                + list
                + "\"\n"
                  "ACTUATOR\n  Shape = point\n  Position = "
                + mesh.actuator
                + "\n  Input = definition\n"
                  "  Method = force\n  Direction = w\n  Type = fullpulse\n  Waveform = sine\n  Envelope = hannwindow\n"
                  "  Frequency = 2000\n  Duration = 0.5\n  Phase = 0\n  Amplitude = 1\nEND\n"
                  "SENSOR\n  ID = 1\n  Shape = point\n  Position = "
                + mesh.sensor
                + "\n  Output = u w\n"
                  "  FileName = \"sensor.txt\"\nEND\n");
        const std::string out = dir.Path(std::string(mesh.name) + "_out");
        const auto run = Subprocess::Run(
            {zemra3d, "run", analysis, "--steps", "40", "--threads", "1", "--quiet", "--output-dir", out},
            {{"ZEMRA3D_SHM_SUFFIX", "_meshvox_" + std::to_string(getpid())}}, dir.dir.string());
        EXPECT_EQ(run.exitCode, 0) << mesh.name << "\n" << run.err;
        const std::string sensor = Slurp(out + "/sensor.txt");
        EXPECT_GE(std::count(sensor.begin(), sensor.end(), '\n'), 40) << mesh.name;
    }
}

}  // namespace
