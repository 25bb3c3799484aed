#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "../host/Subprocess.h"
#include "MeshFiles.h"
#include "basic_types/Version.h"
#include "meshvox/Conversion/Grid.h"
#include "meshvox/Reader/BDFReader.h"

namespace {

const std::string meshvox = std::string(ZEMRA_BIN_DIR) + "/meshvox";
const std::string zemra3d = std::string(ZEMRA_BIN_DIR) + "/zemra3d";
const std::string banner = "meshvox 64-bit v0.8.6 (2015-11-30)\n";
const std::string usage =
    "Usage: meshvox <input_filename> <output_filename> <cube_edge_length> [<cmp_limit>] [--inside]\n";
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
    // 35 cubes of edge 1 against the tetrahedron's 4^3 / 6.
    char ratio[16];
    std::snprintf(ratio, sizeof ratio, "%.4f", 35 / (64 / 6.0));
    EXPECT_TRUE(Matches(r.out, banner + device
                                   + "Input filename   : t.bdf\n"
                                     "Output filename  : cubes.txt\n"
                                     "Cube edge length : 1.0\n"
                                     "Converting...\n"
                                     "BDF Loading time : # ms\n"
                                     "Memory needed    : 0.0 MB\n"
                                     "Convert time     : # ms\n"
                                     "Writing time     : # ms (35 cubes)\n"
                                     "Property 3       : mesh volume 10.6667, cube volume 35, ratio "
                                   + ratio + "\nWARNING: the cubes of property 3 hold " + ratio
                                   + " times their mesh volume (more than 5 % off). Faces on the bounding box get a"
                                     " whole layer of cubes; --inside places the cube centres half an edge inside the"
                                     " box.\n"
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
    EXPECT_NE(r.out.find("(0 cubes)\nProperty 256     : mesh volume 10.6667, no cubes (an ID that is a multiple of 256 "
                         "leaves its cubes empty)\nDone!\n"),
              std::string::npos)
        << r.out;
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
        {"truncated GRID*", Grid8(1, "0", "0", "0") + gridStar, "BDFReader.cpp",
         "Cannot read BDF file 'in.bdf': GRID* 5 on line 2 has no second line (the file ends)"},
        {"GRID* without its continuation", gridStar + Grid8(1, "0", "0", "0"), "BDFReader.cpp",
         "Cannot read GRID* line (5)"},
        {"long line", cornerTetra + std::string(5000, 'G') + "\n", "BDFReader.cpp",
         "BDF line 6 is longer than 4095 characters."},
        {"large-field tetra", cornerTetra + "CTETRA* 2               1\n", "BDFReader.cpp", "CTETRA* is not supported"},
        {"no points", Tetra(1, 1, 1, 2, 3, 4), "Converter.cpp", "No points loaded."},
        {"garbled", "\x01\x02garbage\xff\n\n\x7f" + std::string(300, '\0') + "\nGRIT\n", "Converter.cpp",
         "No points loaded."},
        {"missing point", cornerTetra + Tetra(2, 1, 1, 2, 3, 99), "Grid.cpp",
         "Point used in tetra not defined. CTETRA 2 on line 6 uses grid 99, which no GRID card defines."},
        {"letter O for a zero", Grid8(1, "0", "0", "0") + Grid8(2, "1O.00000", "0", "0"), "BDFReader.cpp",
         "Cannot read BDF file 'in.bdf': line 2, field 4 (columns 25-32), X1 of GRID 2, is not a number: '1O.00000'"},
        {"free fields, the gmsh output the fixed reader took for missing points",
         "GRID,1,0,0.0,0.0,0.0\nGRID,2,0,4.0,0.0,0.0\nGRID,3,0,0.0,4.0,0.0\nCTETRA,1,1,1,2,3,4\n", "Grid.cpp",
         "Point used in tetra not defined. CTETRA 1 on line 4 uses grid 4, which no GRID card defines."},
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

uint64_t ReadBackCount(const TempDir& dir, const std::string& list);

// The box [0, a] x [0, b] x [0, c] as six tetrahedra around its main diagonal, property `property`.
std::string BoxMesh(double a, double b, double c, int property)
{
    std::string mesh;
    const auto number = [](double v) { return std::to_string(v).substr(0, 7); };
    for (int n = 0; n < 8; ++n)
        mesh += Grid8(n + 1, number(n & 1 ? a : 0), number(n & 2 ? b : 0), number(n & 4 ? c : 0));
    // Each path from corner 0 to corner 7 along the axes in one order is a tetrahedron.
    const int orders[6][3] = {{1, 2, 4}, {1, 4, 2}, {2, 1, 4}, {2, 4, 1}, {4, 1, 2}, {4, 2, 1}};
    for (int t = 0; t < 6; ++t) {
        const int first = orders[t][0], second = first + orders[t][1];
        mesh += Tetra(t + 1, property, 1, first + 1, second + 1, 8);
    }
    return mesh;
}

// Layers along z of a written list, and its cube count.
std::pair<int, int> LayersAndCubes(const std::string& list)
{
    std::istringstream in(list);
    std::string line;
    std::set<int> layers;
    int cubes = 0;
    for (int n = 0; std::getline(in, line); ++n) {
        int i, j, k, m;
        if (n >= 4 && std::sscanf(line.c_str(), "%d\t%d\t%d\t%d", &i, &j, &k, &m) == 4) {
            layers.insert(k);
            ++cubes;
        }
    }
    return {int(layers.size()), cubes};
}

// A slab n edges thick gets n + 1 layers by default (centres on both faces) and n with --inside.
TEST_F(Meshvox, InsidePlacesTheCentresHalfAnEdgeWithinTheBox)
{
    dir.Write("slab.bdf", BoxMesh(10, 10, 1, 1));
    const struct {
        const char* edge;
        int edges;  // along x and y
        int thick;  // edges through the thickness
    } cases[] = {{"1", 10, 1}, {"0.5", 20, 2}, {"0.25", 40, 4}};
    for (const auto& c : cases) {
        const auto onBox = Run({"slab.bdf", "default.txt", c.edge});
        const auto inside = Run({"slab.bdf", "inside.txt", c.edge, "--inside"});
        ASSERT_EQ(onBox.exitCode, 0) << onBox.out;
        ASSERT_EQ(inside.exitCode, 0) << inside.out;
        EXPECT_EQ(LayersAndCubes(Slurp(dir.Path("default.txt"))),
                  std::make_pair(c.thick + 1, (c.edges + 1) * (c.edges + 1) * (c.thick + 1)))
            << c.edge;
        EXPECT_EQ(LayersAndCubes(Slurp(dir.Path("inside.txt"))), std::make_pair(c.thick, c.edges * c.edges * c.thick))
            << c.edge;
        EXPECT_NE(inside.out.find("Cube edge length : " + std::string(c.edge)
                                  + "\nCube centres     : half an edge inside the bounding box\nConverting...\n"),
                  std::string::npos)
            << inside.out;
        EXPECT_EQ(onBox.out.find("Cube centres"), std::string::npos);
        // Inside, the cubes hold the slab's volume exactly; on the box a warning says how far off.
        EXPECT_NE(inside.out.find("Property 1       : mesh volume 100, cube volume 100, ratio 1.0000\nDone!\n"),
                  std::string::npos)
            << inside.out;
        const double h = 10.0 / c.edges;
        const auto at = onBox.out.find("Property 1       : mesh volume 100, cube volume ");
        ASSERT_NE(at, std::string::npos) << onBox.out;
        const std::string rest = onBox.out.substr(onBox.out.find("ratio ", at) + 6);
        const std::string ratio = rest.substr(0, rest.find('\n'));
        EXPECT_NEAR(std::stod(ratio), (c.edges + 1) * (c.edges + 1) * (c.thick + 1) * (h * h * h) / 100, 6e-5);
        EXPECT_TRUE(rest.starts_with(ratio + "\nWARNING: the cubes of property 1 hold " + ratio
                                     + " times their mesh volume (more than 5 % off)."))
            << onBox.out;
        // The list loads.
        EXPECT_EQ(ReadBackCount(dir, "inside.txt"), uint64_t(c.edges * c.edges * c.thick));
    }
    // The option may stand anywhere.
    EXPECT_EQ(Run({"--inside", "slab.bdf", "first.txt", "0.25"}).exitCode, 0);
    EXPECT_EQ(Slurp(dir.Path("first.txt")), Slurp(dir.Path("inside.txt")));
}

// Property IDs that share a material byte are reported together; a volume within 5 % has no warning.
TEST_F(Meshvox, VolumeReportPerProperty)
{
    // Two boxes of 4 x 4 x 4: properties 1 and 257 (both byte 1), and 2; the third box 2 x 4 x 4.
    std::string mesh = BoxMesh(4, 4, 4, 1);
    std::string shifted;
    std::istringstream in(BoxMesh(4, 4, 4, 257) + BoxMesh(2, 4, 4, 2));
    int card = 0;
    for (std::string line; std::getline(in, line); ++card) {
        // Ids and x shifted per box, so the three boxes stand side by side.
        const int box = card < 14 ? 1 : 2;
        if (line.rfind("GRID", 0) == 0) {
            const int id = std::stoi(line.substr(8, 8)) + 10 * box;
            const double x = std::stod(line.substr(24, 8)) + 6 * box;
            shifted += Grid8(id, std::to_string(x).substr(0, 7), line.substr(32, 8), line.substr(40));
        } else {
            int id, property, g[4];
            std::sscanf(line.c_str(), "CTETRA %d %d %d %d %d %d", &id, &property, &g[0], &g[1], &g[2], &g[3]);
            shifted +=
                Tetra(id + 10 * box, property, g[0] + 10 * box, g[1] + 10 * box, g[2] + 10 * box, g[3] + 10 * box);
        }
    }
    dir.Write("boxes.bdf", mesh + shifted);
    const auto r = Run({"boxes.bdf", "cubes.txt", "0.25", "--inside"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Properties 1, 257: mesh volume 128, cube volume 128, ratio 1.0000\n"
                         "Property 2       : mesh volume 32, cube volume 32, ratio 1.0000\nDone!\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
}

// An output that is a symbolic link stays one (what it points to gets the list); a FIFO and a
// device are written through, never replaced.
TEST_F(Meshvox, OutputThroughLinksFifosAndDevices)
{
    namespace fs = std::filesystem;
    dir.Write("t.bdf", cornerTetra);
    ASSERT_EQ(Run({"t.bdf", "expected.txt", "1"}).exitCode, 0);
    const std::string expected = Slurp(dir.Path("expected.txt"));

    fs::create_directory(dir.Path("real"));
    fs::create_symlink("real/cubes.txt", dir.Path("link.txt"));  // pointing nowhere yet
    for (int pass = 0; pass < 2; ++pass) {
        const auto r = Run({"t.bdf", "link.txt", "1"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.Path("link.txt"))));
        EXPECT_EQ(Slurp(dir.Path("real/cubes.txt")), expected);
        EXPECT_EQ(fs::read_symlink(dir.Path("link.txt")), "real/cubes.txt");
    }

    const std::string fifo = dir.Path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = Slurp(fifo); });
    const auto r = Run({"t.bdf", "pipe", "1"});
    // A reader still waiting (the program never opened the FIFO) is let go.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        close(writer);
    reader.join();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_EQ(received, expected);

    if (geteuid() != 0) {
        std::printf("not root: the device cases are left out\n");
        return;
    }
    // Devices of our own, so that a fault replaces nothing of the system's.
    const std::string null = dir.Path("null"), full = dir.Path("full");
    ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
    EXPECT_EQ(Run({"t.bdf", "null", "1"}).exitCode, 0);
    const auto failed = Run({"t.bdf", "full", "1"});
    EXPECT_EQ(failed.exitCode, 255);
    EXPECT_TRUE(Matches(
        failed.out.substr(failed.out.find("Writing") == std::string::npos ? failed.out.find("An exception") : 0),
        "An exception thrown in 'CubesWriter.cpp', line #:\nCannot write output file\n"))
        << failed.out;
    for (const auto& device : {null, full})
        EXPECT_TRUE(fs::is_character_file(fs::symlink_status(device))) << device;
    std::vector<std::string> left = Files();
    EXPECT_EQ(left, (std::vector<std::string>{"expected.txt", "full", "link.txt", "null", "pipe", "real", "t.bdf"}));
}

// The list is on the disk before it takes the output's name: a crash leaves the old file or the
// whole new one.
TEST_F(Meshvox, OutputIsSyncedBeforeTheRename)
{
    const std::string strace = "/usr/bin/strace";
    if (!std::filesystem::exists(strace))
        GTEST_SKIP() << "no " << strace << " (tools/setup installs it)";
    dir.Write("t.bdf", cornerTetra);
    const auto r = Subprocess::Run(
        {strace, "-f", "-o", dir.Path("trace"), "-e", "trace=fsync,fdatasync,rename,renameat,renameat2", meshvox,
         "t.bdf", "cubes.txt", "1"},
        // LeakSanitizer cannot run under ptrace.
        {{"ZEMRA3D_HOST_DEVICES", "Test GPU:3.5:13:732000:6144:65536:1024"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
        dir.dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string trace = Slurp(dir.Path("trace"));
    const auto rename = trace.find("cubes.txt\"");
    ASSERT_NE(rename, std::string::npos) << trace;
    const auto sync = trace.find("sync(");
    EXPECT_LT(sync, rename) << trace;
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

// gmsh's free-field file and the one with ids of 8 digits hold the small-field file's mesh: the
// same cubes come out.
TEST_F(Meshvox, GmshFreeFieldAndLongIdsGiveTheCubesOfTheSmallFieldTwin)
{
    const std::string data = std::string(MESHVOX_TEST_DATA) + "/";
    ASSERT_EQ(Run({data + "box.bdf", "small.txt", "0.5"}).exitCode, 0);
    const std::string small = Slurp(dir.Path("small.txt"));
    EXPECT_GT(LayersAndCubes(small).second, 1000);
    for (const char* twin : {"box_free.bdf", "box_ids.bdf"}) {
        const auto r = Run({data + twin, "twin.txt", "0.5"});
        ASSERT_EQ(r.exitCode, 0) << twin << "\n" << r.out;
        EXPECT_EQ(Slurp(dir.Path("twin.txt")), small) << twin;
    }
}

// The reported mesh volume is the mesh's (summed independently here), the cube volume the cubes
// written times the edge cubed, and their ratio lies within the boundary shell's bound.
TEST_F(Meshvox, VolumeReportOfRealMeshes)
{
    const struct {
        const char* name;
        int property;
    } meshes[] = {{"box", 1}, {"cylinder", 2}, {"plate_hole", 3}, {"plate_1mm", 4}};
    for (const auto& mesh : meshes)
        for (const bool inside : {false, true}) {
            const std::string input = std::string(MESHVOX_TEST_DATA) + "/" + mesh.name + ".bdf";
            const MeshMeasure m = Measure(input);
            const double h = 0.25;
            std::vector<std::string> arguments{input, "list.txt", "0.25"};
            if (inside)
                arguments.push_back("--inside");
            const auto r = Run(arguments);
            ASSERT_EQ(r.exitCode, 0) << r.out;
            const std::string label = "Property " + std::to_string(mesh.property);
            const auto at = r.out.find(label + std::string(17 - label.size(), ' ') + ": mesh volume ");
            ASSERT_NE(at, std::string::npos) << r.out;
            double meshVolume = 0, cubeVolume = 0, ratio = 0;
            ASSERT_EQ(std::sscanf(r.out.c_str() + at + 19 + 12, "%lf, cube volume %lf, ratio %lf", &meshVolume,
                                  &cubeVolume, &ratio),
                      3)
                << r.out.substr(at);
            EXPECT_NEAR(meshVolume, m.volume, 5e-6 * m.volume) << mesh.name;
            EXPECT_NEAR(cubeVolume, double(ReadBackCount(dir, "list.txt")) * h * h * h, 5e-6 * cubeVolume);
            EXPECT_NEAR(ratio, cubeVolume / meshVolume, 5e-5);
            EXPECT_LT(std::abs(cubeVolume - meshVolume), std::sqrt(3.0) * m.surface * h + (inside ? 0 : m.surface * h))
                << mesh.name << (inside ? " inside" : "");
            const bool warned = r.out.find("WARNING: the cubes of property") != std::string::npos;
            EXPECT_EQ(warned, std::abs(ratio - 1) > 0.05) << r.out;
            std::printf("%-10s %-7s mesh %8.3f cubes %8.3f ratio %.4f\n", mesh.name, inside ? "inside" : "on box",
                        meshVolume, cubeVolume, ratio);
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
