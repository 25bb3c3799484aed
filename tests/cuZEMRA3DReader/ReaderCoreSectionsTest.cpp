#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "ReaderFixture.h"

namespace {

const std::string Analysis = "ANALYSIS cellsize 1 timestep 1 END\n";
const std::string Materials = "MATERIALS 1 0 \"steel\" 7.85e-3 5.9e6 3.2e6  2 1 \"alu\" 2.7e-3 70e9 0.33 END\n";

std::string CubesSection(const std::string& count, const std::string& format, const std::string& list)
{
    return "CUBES count " + count + " format " + format + " data\n" + list + "\nend end\n";
}

struct ErrorCase {
    const char* name;
    std::string text;
    int code;
    std::string message;
};

}  // namespace

TEST(ReaderCoreSections, ErrorsCarryCodeTextAndFile)
{
    const std::string core = Analysis + Materials + CubesSection("1", "0", "0 0 0 1");
    const std::string rest = MinimalExcitationAndSensor();
    const ErrorCase cases[] = {
        {"materials first", "MATERIALS END", 134, "ANALYSIS section must be defined first."},
        {"cubes before materials", Analysis + "CUBES", 137, "MATERIALS section expected here."},
        {"sensor before cubes", Analysis + Materials + "SENSOR", 140, "CUBES section expected here."},
        {"text before sections", "5 ANALYSIS", 132, "Section name expected, found '5'."},
        {"unknown section", "results", 132, "Section name expected, found 'results'."},
        {"second analysis", Analysis + Analysis, 135, "ANALYSIS section already defined."},
        {"second materials", Analysis + Materials + Materials, 138, "MATERIALS section already defined."},
        {"second cubes", core + CubesSection("1", "0", "0 0 0 1"), 141, "CUBES section already defined."},
        {"second damping", core + "DAMPING count 1 data 0 0 0 1 0.5 end end DAMPING", 182,
         "DAMPING section already defined."},
        {"no timestep", "ANALYSIS cellsize 1 END", 117, "Obligatory property 'Timestep' not defined."},
        {"nothing", "ANALYSIS END", 117, "Obligatory property 'Cellsize' not defined."},
        {"zero cell size", "ANALYSIS cellsize 0", 119, "Invalid proverty value provided."},
        {"negative time step", "ANALYSIS timestep = -1", 119, "Invalid proverty value provided."},
        {"cold room", "ANALYSIS roomtemperature -274", 119, "Invalid proverty value provided."},
        {"keyword as value", "ANALYSIS cellsize big", 118, "Numerical property value expected."},
        {"unknown property", "ANALYSIS cellsize 1 timestep 1 speed 3", 178, "Unknown keyword 'speed'."},
        // As written, not as the reader compares it.
        {"misspelt property", "ANALYSIS CellSize 1 TimeStp 1", 178, "Unknown keyword 'TimeStp'."},
        {"misspelt section", "Analysis cellsize 1 timestep 1 END Materils", 132,
         "Section name expected, found 'Materils'."},
        {"a string for a section", "\"Analysis\"", 132, "Section name expected, found 'Analysis'."},
        {"section cut off", "ANALYSIS cellsize 1", 178, "Unknown keyword: the file ends before the section's END."},
        {"long word", "ANALYSIS " + std::string(200, 'x'), 178, "Unknown keyword '" + std::string(80, 'x') + "'."},
        {"material 0", Analysis + "MATERIALS 0 0 \"a\" 1 1 1 END", 145,
         "Natural number of [1..255] range expected as material index."},
        {"material 256", Analysis + "MATERIALS 256 0 \"a\" 1 1 1 END", 145,
         "Natural number of [1..255] range expected as material index."},
        {"material name as index", Analysis + "MATERIALS steel", 145,
         "Natural number of [1..255] range expected as material index."},
        {"material reused", Analysis + "MATERIALS 1 0 \"a\" 1 1 1 1 0 \"b\" 1 1 1 END", 146,
         "Specified material index reused."},
        {"format 4", Analysis + "MATERIALS 1 4 \"a\" 1 1 1 END", 147,
         "Natural number of [0..3] range expected as material definition format."},
        {"format 3", Analysis + "MATERIALS 1 3 \"a\" 1 1 1 END", 149,
         "Selected material definition format is not handled by this version of library."},
        {"no name", Analysis + "MATERIALS 1 0 steel 1 1 1 END", 148, "Material name expected."},
        {"short parameters", Analysis + "MATERIALS 1 0 \"a\" 1 1 END", 118, "Numerical property value expected."},
        {"undefined material", Analysis + Materials + CubesSection("1", "0", "0 0 0 7"), 151,
         "Material no.7 is not defined."},
        {"material index 0", Analysis + Materials + CubesSection("1", "0", "0 0 0 0"), 150,
         "Incorrect material index provided."},
        {"material missing", Analysis + Materials + CubesSection("1", "0", "0 0 0 end"), 150,
         "Incorrect material index provided."},
        {"one cube missing", Analysis + Materials + CubesSection("3", "0", "0 0 0 1\n1 0 0 1"), 155,
         "Not enough cubes defined (1 missing)"},
        {"one cube too many", Analysis + Materials + CubesSection("1", "0", "0 0 0 1\n1 0 0 1"), 156,
         "Too many cubes provided."},
        {"x out of range", Analysis + Materials + CubesSection("1", "0", "40000 0 0 1"), 120,
         "Invalid X coordinate value (or out of range)."},
        {"y out of range", Analysis + Materials + CubesSection("1", "0", "0 32768 0 1"), 121,
         "Invalid Y coordinate value (or out of range)."},
        {"z missing", Analysis + Materials + CubesSection("1", "0", "0 0 end"), 122,
         "Invalid Z coordinate value (or out of range)."},
        {"negative coordinate stops the list", Analysis + Materials + CubesSection("2", "0", "0 0 0 1 -1 0 0 1"), 155,
         "Not enough cubes defined (1 missing)"},
        {"negative coordinate after a full list", Analysis + Materials + CubesSection("1", "0", "0 0 0 1 -1 0 0 1"),
         133, "END keyword (section closing) expected."},
        {"last temperature missing", Analysis + Materials + CubesSection("2", "1", "0 0 0 1 20.5\n1 0 0 1"), 180,
         "Numerical temperature value expected."},
        {"count 0", Analysis + Materials + "CUBES count 0", 116, "Invalid 'Count' property value"},
        {"format 2", Analysis + Materials + "CUBES format 2", 152,
         "Invalid 'Format' property value, 0 or 1 is allowed."},
        {"init", Analysis + Materials + "CUBES init", 154,
         "Init values are not handled by current version of the library."},
        {"data before count", Analysis + Materials + "CUBES format 0 data", 117,
         "Obligatory property 'Count' not defined."},
        {"data before format", Analysis + Materials + "CUBES count 1 data", 117,
         "Obligatory property 'Format' not defined."},
        {"no data", Analysis + Materials + "CUBES count 1 format 0 end", 117,
         "Obligatory property 'Data' not defined."},
        {"empty file", "", 136, "ANALYSIS section not defined."},
        {"no materials", Analysis, 139, "MATERIALS section not defined."},
        {"no cubes", Analysis + Materials, 142, "CUBES section not defined."},
        {"no excitation", core + "SENSOR id 1 shape point position 0 0 0 output u filename \"a\" END", 143,
         "At least one ACTUATOR or one PIEZO must be defined."},
        {"no recording",
         core
             + "ACTUATOR shape point position 0 0 0 input wave method force table 1 END"
               " TABLE id 1 count 1 data 0 end end",
         144, "At least one SENSOR or one DUMP must be defined."},
        {"lexical error", core + rest + "\n@", 105, "Invalid character."},
        {"include without name", "include analysis", 110, "Include filename missing"},
        {"include itself", "include \"main.txt\"", 111, "Recursive include found."},
    };
    for (const ErrorCase& c : cases) {
        TempDir dir;
        Model model;
        const ReadResult r = ReadInto(model, dir.Write("main.txt", c.text));
        EXPECT_EQ(r.code, c.code) << c.name;
        const std::string prefix = "Error in file \"main.txt\", line ";
        EXPECT_EQ(r.message.compare(0, prefix.size(), prefix), 0) << c.name << ": " << r.message;
        const std::string tail = ":\n" + c.message;
        EXPECT_TRUE(r.message.size() > tail.size()
                    && r.message.compare(r.message.size() - tail.size(), tail.size(), tail) == 0)
            << c.name << ": " << r.message;
    }
}

TEST(ReaderCoreSections, CompleteCoreIsStored)
{
    TempDir dir;
    Model model;
    const std::string file = "ANALYSIS\n cellsize = 0.5 timestep 0.1 starttime 3 roomtemperature -10 END\n" + Materials
                             + CubesSection("3", "1", "5 6 7 2 20.5\n0 0 0 1 -3\n9,1,2,1 1e2")
                             + MinimalExcitationAndSensor();
    const ReadResult r = ReadInto(model, dir.Write("main.txt", file));
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(model.cellSize, 0.5);
    EXPECT_EQ(model.timeStep, 0.1 / 1000000.0);
    EXPECT_EQ(model.startTime, 3 / 1000000.0);
    EXPECT_EQ(model.roomTemperature, -10.0);

    ASSERT_EQ(model.materials.Count(), 3);
    EXPECT_EQ(model.materials[1].name, "steel");
    EXPECT_EQ(model.materials[1].density, 7.85e-3);
    EXPECT_EQ(model.materials[2].name, "alu");
    EXPECT_NEAR(model.materials[2].mu, 70e9 / 2.66, 1.0);
    EXPECT_EQ(model.materials.File2Vec(2), 2);

    ASSERT_EQ(model.cubes.CubesCount(), 3u);
    const Cube* c0 = model.cubes.GetCube(0);
    EXPECT_EQ(c0->x, 5);
    EXPECT_EQ(c0->y, 6);
    EXPECT_EQ(c0->z, 7);
    EXPECT_EQ(c0->material, 2);
    EXPECT_EQ(model.cubes.GetCube(2)->x, 9);
    EXPECT_EQ(model.cubes.GetCube(2)->material, 1);
    ASSERT_NE(model.cubes.TemperaturesPtr(), nullptr);
    EXPECT_EQ(model.cubes.GetTemperature(0), 20.5);
    EXPECT_EQ(model.cubes.GetTemperature(1), -3.0);
    EXPECT_EQ(model.cubes.GetTemperature(2), 100.0);

    EXPECT_TRUE(model.bounds.defined);
    EXPECT_EQ(model.bounds.minX, 0);
    EXPECT_EQ(model.bounds.maxX, 9);
    EXPECT_EQ(model.bounds.maxY, 6);
    EXPECT_EQ(model.bounds.maxZ, 7);
}

TEST(ReaderCoreSections, MaterialPositionsFollowFileOrderNotIndex)
{
    TempDir dir;
    Model model;
    const std::string file = Analysis + "MATERIALS 9 0 \"b\" 1 2 1  4 0 \"a\" 1 2 1 END\n"
                             + CubesSection("2", "0", "0 0 0 4 1 0 0 9") + MinimalExcitationAndSensor();
    const ReadResult r = ReadInto(model, dir.Write("main.txt", file));
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(model.cubes.GetCube(0)->material, 2);  // file index 4 is the second material
    EXPECT_EQ(model.cubes.GetCube(1)->material, 1);
    EXPECT_EQ(model.materials.Vec2File(2), 4);
}

TEST(ReaderCoreSections, EqualsSignIsOptionalAndTruncationApplies)
{
    TempDir dir;
    for (const char* analysis :
         {"ANALYSIS cellsize 0.5 timestep 1 END\n", "ANALYSIS cellsize = 0.5 timestep=1 END\n"}) {
        Model model;
        const std::string file = std::string(analysis) + "MATERIALS 1.9 0 \"s\" 1 2 1 END\n"
                                 + "CUBES count 2.7 format 0.4 data 0 0 0 1 1 0 0 1 end end\n"
                                 + MinimalExcitationAndSensor();
        const ReadResult r = ReadInto(model, dir.Write("main.txt", file));
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(model.cellSize, 0.5);
        EXPECT_EQ(model.cubes.CubesCount(), 2u);
        EXPECT_TRUE(model.materials.MaterialDefined(1));
    }
}

TEST(ReaderCoreSections, PositionsOfErrors)
{
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        // A missing obligatory property is reported at the section's end.
        {"obligatory at end", "ANALYSIS\n\tcellsize 1\nEND\n",
         At("main.txt", 3, 1, "Obligatory property 'Timestep' not defined.")},
        // A missing section at the end of the file.
        {"missing cubes at end of file", Analysis + Materials, At("main.txt", 3, 1, "CUBES section not defined.")},
        {"crlf file", "ANALYSIS\r\n\tcellsize 1\r\nEND\r\n",
         At("main.txt", 3, 1, "Obligatory property 'Timestep' not defined.")},
        // The number is followed by its consumed blank; a tab resets the start, spaces do not.
        {"tab before bad value", "ANALYSIS\n\tcellsize\t\t-2\n",
         At("main.txt", 2, 12, "Invalid proverty value provided.")},
        {"spaces before bad value", "ANALYSIS\n\tcellsize   -2\n",
         At("main.txt", 2, 11, "Invalid proverty value provided.")},
        // Errors found while a list is read with the integer path carry the position of the last
        // token scanned: the data keyword.
        {"list error at data", Analysis + Materials + "CUBES count 2 format 0\n\tdata\n0 0 0 1\n1 1 1 9\nend end\n",
         At("main.txt", 4, 2, "Material no.9 is not defined.")},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Model model;
        const ReadResult r = ReadInto(model, dir.Write("main.txt", c.text));
        EXPECT_EQ(r.message, c.message) << c.name;
    }
}

TEST(ReaderCoreSections, ErrorInIncludedFileNamesThatFile)
{
    TempDir dir;
    dir.Write("cubes.txt", "CUBES count 1 format 0 data 0 0 0 9 end end\n");
    Model model;
    const ReadResult r = ReadInto(model, dir.Write("main.txt", Analysis + Materials + "include \"cubes.txt\"\n"));
    EXPECT_EQ(r.code, 151);
    EXPECT_EQ(r.message, At("cubes.txt", 1, 24, "Material no.9 is not defined."));
}

TEST(ReaderCoreSections, CubeListInIncludedFileAndProgressCounter)
{
    TempDir dir;
    dir.Write("cubes.txt", "CUBES count 3 format 0 data\n0 0 0 1\n1 0 0 1\n2 0 0 2");
    // The list's closing end follows in the including file.
    const std::string file = Analysis + Materials + "include \"cubes.txt\"\nend end\n" + MinimalExcitationAndSensor();
    Model model;
    uint64_t counter = 0;
    Reader reader(dir.Write("main.txt", file), false);
    reader.TraceCurrentCube(&counter);
    ASSERT_NO_THROW(reader.Execute(&model, true));
    EXPECT_EQ(counter, 3u);
    EXPECT_EQ(model.cubes.CubesCount(), 3u);
    EXPECT_EQ(model.cubes.GetCube(2)->material, 2);
}

TEST(ReaderCoreSections, PathErrorsAreNotDecorated)
{
    Model model;
    ReadResult r = ReadInto(model, "");
    EXPECT_EQ(r.code, 175);
    EXPECT_EQ(r.message, "Cannot resolve path to '' input file.");

    TempDir dir;
    const std::string missing = dir.Path("none.txt");
    r = ReadInto(model, missing);
    EXPECT_EQ(r.code, 103);
    EXPECT_EQ(r.message, "Unable to open '" + missing + "' input file.");
}

TEST(ReaderCoreSections, RelativePathWithoutWorkingDirectoryCannotBeResolved)
{
    const auto previous = std::filesystem::current_path();
    {
        TempDir dir;
        std::filesystem::current_path(dir.dir);
        std::filesystem::remove(dir.dir);
        Model model;
        const ReadResult r = ReadInto(model, "analysis.txt");
        std::filesystem::current_path(previous);
        EXPECT_EQ(r.code, 175);
        EXPECT_EQ(r.message, "Cannot resolve path to 'analysis.txt' input file.");
    }
}

TEST(ReaderCoreSections, RelativeMainPathResolvesIncludesBesideIt)
{
    TempDir dir;
    std::filesystem::create_directories(dir.dir / "case");
    dir.Write("case/cubes.txt", CubesSection("1", "0", "0 0 0 1"));
    dir.Write("case/main.txt", Analysis + Materials + "include \"cubes.txt\"\n" + MinimalExcitationAndSensor());
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.dir);
    Model model;
    const ReadResult r = ReadInto(model, "case/../case/./main.txt");
    std::filesystem::current_path(previous);
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(model.cubes.CubesCount(), 1u);
}

TEST(ReaderCoreSections, CubesOnlyReadsCubesAndDampingAndIgnoresTheRest)
{
    TempDir dir;
    const std::string file = "ANALYSIS cellsize 0 unknown stuff END\n"
                             "SENSOR whatever 1 2 3 END\n"
                             + CubesSection("2", "0", "0 0 0 7\n3 4 5 200")
                             + "ACTUATOR shape circle END\n"
                               "DAMPING count 1 data 9 9 9 42 0.25 end end\n";
    Model model;
    const ReadResult r = ReadInto(model, dir.Write("main.txt", file), true);
    ASSERT_EQ(r.code, 0) << r.message;
    ASSERT_EQ(model.cubes.CubesCount(), 2u);
    EXPECT_EQ(model.cubes.GetCube(0)->material, 7);  // file index kept
    EXPECT_EQ(model.cubes.GetCube(1)->material, 200);
    ASSERT_EQ(model.cubes.DampingCubesCount(), 1u);
    const DampingCube* d = model.cubes.GetDampingCube(0);
    EXPECT_EQ(d->material, 42);
    const double damping = d->damping;  // unaligned in the packed record
    EXPECT_EQ(damping, 0.25);
    EXPECT_EQ(model.bounds.maxX, 9);
    EXPECT_EQ(model.materials.Count(), 1);
    EXPECT_TRUE(model.sensors.empty());
}

TEST(ReaderCoreSections, CubesOnlyWithoutCubesFails)
{
    TempDir dir;
    Model model;
    const ReadResult r = ReadInto(model, dir.Write("main.txt", "ANALYSIS END\n"), true);
    EXPECT_EQ(r.message, At("main.txt", 2, 1, "CUBES section not defined."));
}

TEST(ReaderCoreSections, CubesOnlyStillFailsOnLexicalErrors)
{
    TempDir dir;
    Model model;
    const ReadResult r =
        ReadInto(model, dir.Write("main.txt", CubesSection("1", "0", "0 0 0 1") + "SENSOR filename \"a/b\""), true);
    EXPECT_EQ(r.code, 106);
}

// `..` after a symbolic link leads to the parent of the link's target, as the system resolves it:
// the file read, and the directory its includes come from, are the ones the system would open.
TEST(ReaderCoreSections, DotDotAfterASymbolicLinkResolvesThroughTheLink)
{
    TempDir dir;
    std::filesystem::create_directories(dir.dir / "real" / "sub");
    std::filesystem::create_directory_symlink(dir.dir / "real" / "sub", dir.dir / "link");
    dir.Write("real/cubes.txt", CubesSection("1", "0", "3 0 0 1"));
    dir.Write("real/plate.txt", Analysis + Materials + "include \"cubes.txt\"\n" + MinimalExcitationAndSensor());
    dir.Write("plate.txt", "not the file the system opens");
    dir.Write("cubes.txt", CubesSection("1", "0", "7 0 0 1"));
    const std::string given = (dir.dir / "link" / ".." / "plate.txt").string();
    std::ifstream opened(given);
    ASSERT_EQ(std::string(std::istreambuf_iterator<char>(opened), {}).substr(0, 8), "ANALYSIS");
    Model model;
    const ReadResult r = ReadInto(model, given);
    ASSERT_EQ(r.code, 0) << r.message;
    ASSERT_EQ(model.cubes.CubesCount(), 1u);
    EXPECT_EQ(model.cubes.GetCube(0)->x, 3);
}

// A second data block replaces the cube list; the bounds are those of the list kept.
TEST(ReaderCoreSections, SecondDataBlockReplacesTheBoundsWithTheList)
{
    TempDir dir;
    const std::string cubes = "CUBES count 1 format 0 data 40 30 20 1 end count 2 data 1 2 3 1 4 5 6 2 end end\n";
    for (const bool cubesOnly : {false, true}) {
        Model model;
        const ReadResult r = ReadInto(
            model, dir.Write("main.txt", Analysis + Materials + cubes + MinimalExcitationAndSensor()), cubesOnly);
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(model.cubes.CubesCount(), 2u);
        EXPECT_EQ(model.bounds.minX, 1);
        EXPECT_EQ(model.bounds.maxX, 4);
        EXPECT_EQ(model.bounds.minY, 2);
        EXPECT_EQ(model.bounds.maxY, 5);
        EXPECT_EQ(model.bounds.minZ, 3);
        EXPECT_EQ(model.bounds.maxZ, 6);
    }
}
