#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ReaderFixture.h"

namespace {

const std::string ActuatorSection = "ACTUATOR shape point position 0 0 0 input definition method force direction u "
                                    "type fullpulse waveform sine envelope none frequency 0 duration 10 phase 0 END\n";

std::string SensorSection(const std::string& properties)
{
    return "SENSOR id 1 shape point position 1 0 0 filename \"s.txt\" " + properties + " END\n";
}

struct Loaded {
    Model model;
    ReadResult result;
};

std::unique_ptr<Loaded> Load(const std::string& sections, bool cubesOnly = false)
{
    TempDir dir;
    auto l = std::make_unique<Loaded>();
    l->result = ReadInto(l->model, dir.Write("main.txt", CoreSections() + ActuatorSection + sections), cubesOnly);
    return l;
}

std::string Text(const ReadResult& r)
{
    const auto cut = r.message.find(":\n");
    return cut == std::string::npos ? r.message : r.message.substr(cut + 2);
}

}  // namespace

TEST(SensorSections, OutputListsAndDefaults)
{
    auto l = Load("SENSOR id 4 shape point position 1 2 3 output u w filename \"a.txt\" END\n"
                  "SENSOR id 2 shape point position 0 0 0 output = m u filename = \"b\" writemode create "
                  "notation decimal fileformat mat END\n");
    ASSERT_EQ(l->result.code, 0) << l->result.message;
    ASSERT_EQ(l->model.sensors.size(), 2u);
    // Ordered by ID.
    EXPECT_EQ(l->model.sensors.begin()->first, 2);
    const Sensor& a = l->model.sensors.at(4);
    EXPECT_EQ(a.id, 4);
    EXPECT_EQ(a.x, 1);
    EXPECT_EQ(a.z, 3);
    EXPECT_EQ(a.output, "uw");
    EXPECT_EQ(a.file.name, "a.txt");
    EXPECT_EQ(a.file.writeMode, 0);
    EXPECT_EQ(a.file.notation, 1);
    EXPECT_EQ(a.file.format, 0);
    const Sensor& b = l->model.sensors.at(2);
    EXPECT_EQ(b.output, "mu");
    EXPECT_EQ(b.file.name, "b");
    EXPECT_EQ(b.file.writeMode, 1);
    EXPECT_EQ(b.file.notation, 0);
    EXPECT_EQ(b.file.format, 1);
}

TEST(SensorSections, RepeatedLettersAreKept)
{
    auto l = Load(SensorSection("output u u v writemode append writemode overwrite"));
    ASSERT_EQ(l->result.code, 0) << l->result.message;
    EXPECT_EQ(l->model.sensors.at(1).output, "uuv");
    EXPECT_EQ(l->model.sensors.at(1).file.writeMode, 0);
}

TEST(SensorSections, DisabledSensorIsSkippedAndDoesNotCount)
{
    auto l = Load("SENSOR id 1 enabled 0 output all shape square 1 2 3 \"x\" END\n");
    EXPECT_EQ(l->result.code, 144);
    EXPECT_EQ(Text(l->result), "At least one SENSOR or one DUMP must be defined.");

    auto m = Load("SENSOR enabled = 0 END\n" + SensorSection("output v"));
    ASSERT_EQ(m->result.code, 0) << m->result.message;
    EXPECT_EQ(m->model.sensors.size(), 1u);

    auto d = Load("DUMP id 1 output all enabled 0 output nonsense END\n");
    EXPECT_EQ(d->result.code, 144);
    EXPECT_TRUE(d->model.dumps.empty());
}

TEST(DumpSections, OutputListAndSharedIds)
{
    auto l = Load("DUMP id 1 output u1 all v2 filename \"d\" END\n"
                  "DUMP id 2 output w2 u0 filename \"e\" fileformat mat writemode create END\n"
                  + SensorSection("output u"));
    ASSERT_EQ(l->result.code, 0) << l->result.message;
    ASSERT_EQ(l->model.dumps.size(), 2u);
    const Dump& d = l->model.dumps.at(1);
    EXPECT_EQ(d.output, "u0v0w0u1v1w1u2v2w2v2");
    EXPECT_EQ(d.x + d.y + d.z, 0);
    EXPECT_EQ(d.file.name, "d");
    EXPECT_EQ(l->model.dumps.at(2).output, "w2u0");
    EXPECT_EQ(l->model.dumps.at(2).file.format, 1);
    // A sensor and a dump may share an ID.
    EXPECT_EQ(l->model.sensors.count(1), 1u);
}

TEST(SetSections, CellsAreStoredInOrder)
{
    auto l = Load(SensorSection("output u")
                  + "SET id = 2 count 3 data 1 2 3\n4,5,6 7 8 9 end end\n"
                    "SET count 1 id 5 data 0 0 0 end end\n");
    ASSERT_EQ(l->result.code, 0) << l->result.message;
    ASSERT_EQ(l->model.sets.size(), 2u);
    const Set* s = l->model.sets.at(2);
    EXPECT_EQ(s->id, 2);
    ASSERT_EQ(s->count, 3u);
    EXPECT_EQ(s->cells[0].x, 1);
    EXPECT_EQ(s->cells[1].y, 5);
    EXPECT_EQ(s->cells[2].z, 9);
    EXPECT_EQ(l->model.sets.at(5)->count, 1u);
}

TEST(DampingSections, RecordsExtendTheBounds)
{
    auto l = Load(SensorSection("output u") + "DAMPING count 2 data\n 5 6 7 2 0.125\n 0 0 0 1 1e-3\n end end\n");
    ASSERT_EQ(l->result.code, 0) << l->result.message;
    ASSERT_EQ(l->model.cubes.DampingCubesCount(), 2u);
    const DampingCube* d = l->model.cubes.GetDampingCube(0);
    EXPECT_EQ(d->x, 5);
    EXPECT_EQ(d->y, 6);
    EXPECT_EQ(d->z, 7);
    EXPECT_EQ(d->material, 2);  // repository position of file index 2
    // The coefficient sits unaligned in the packed record: copied out, never bound by reference.
    const double first = d->damping;
    const double second = l->model.cubes.GetDampingCube(1)->damping;
    EXPECT_EQ(first, 0.125);
    EXPECT_EQ(second, 1e-3);
    EXPECT_EQ(l->model.bounds.maxX, 5);
    EXPECT_EQ(l->model.bounds.maxZ, 7);
}

// A second data block replaces the damping list; the bounds cover the cubes and the list kept.
TEST(DampingSections, SecondDataBlockReplacesTheBoundsWithTheList)
{
    auto l = Load(SensorSection("output u") + "DAMPING count 1 data 30 30 30 1 0.5 end data 5 6 7 2 0.125 end end\n");
    ASSERT_EQ(l->result.code, 0) << l->result.message;
    ASSERT_EQ(l->model.cubes.DampingCubesCount(), 1u);
    // The core sections' cubes span (0, 0, 0) to (1, 0, 0).
    EXPECT_EQ(l->model.bounds.minX, 0);
    EXPECT_EQ(l->model.bounds.maxX, 5);
    EXPECT_EQ(l->model.bounds.minY, 0);
    EXPECT_EQ(l->model.bounds.maxY, 6);
    EXPECT_EQ(l->model.bounds.minZ, 0);
    EXPECT_EQ(l->model.bounds.maxZ, 7);
}

TEST(OutputSections, Errors)
{
    struct Case {
        const char* name;
        std::string sections;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {"output all in sensor", SensorSection("output all"), 178, "Unknown keyword 'all'."},
        {"output number", SensorSection("output 1"), 125, "'U', 'V', 'W' or 'M' expected."},
        {"no output", "SENSOR id 1 shape point position 0 0 0 filename \"s\" END", 159,
         "One or more obligatory properties were not defined."},
        {"no shape", "SENSOR id 1 position 0 0 0 output u filename \"s\" END", 159,
         "One or more obligatory properties were not defined."},
        {"mat append", SensorSection("output u fileformat mat writemode append"), 165,
         "Append mode not allowed while creating MAT file."},
        {"sensor reused",
         SensorSection("output u") + "SENSOR id 4 shape point position 0 0 0 output u filename \"s\" END "
             + "SENSOR id 4 shape point position 0 0 0 output u filename \"s\" END",
         163, "Sensor ID = 4 reused."},
        {"sensor shape", "SENSOR shape line", 123, "Currently only the 'point' is supported."},
        {"sensor id", "SENSOR id 0", 113, "Invalid 'ID' property value, use natural number."},
        {"sensor enabled", "SENSOR enabled yes", 114, "Invalid 'Enabled' property value, 0 or 1 is accepted."},
        {"sensor position", "SENSOR position 0 0", 122, "Invalid Z coordinate value (or out of range)."},
        {"write mode", SensorSection("writemode keep"), 172, "'Create', 'Append' or 'Overwrite' expected."},
        {"notation", SensorSection("notation exact"), 173, "'Decimal' or 'Scientific' expected."},
        {"file format", SensorSection("fileformat csv"), 174, "'txt' or 'mat' expected."},
        {"sensor disabled without end", "SENSOR enabled 0 output u", 133, "END keyword (section closing) expected."},
        {"dump output other keyword", "DUMP output u3", 178, "Unknown keyword 'u3'."},
        {"dump output string", "DUMP output \"u0\"", 126,
         "'U0', 'V0', 'W0', 'U1', 'V1', 'W1', 'U2', 'V2', 'W2' or 'All' expected."},
        {"dump position", "DUMP position 1 2 3", 178, "Unknown keyword 'position'."},
        {"dump reused", "DUMP id 3 output all filename \"a\" END DUMP id 3 output all filename \"b\" END", 164,
         "Dump ID = 3 reused."},
        {"dump mat append", "DUMP id 3 output all filename \"a\" fileformat mat writemode append END", 165,
         "Append mode not allowed while creating MAT file."},
        {"dump incomplete", "DUMP id 3 filename \"a\" END", 159, "One or more obligatory properties were not defined."},
        {"set too many", "SET id = 2 count 3 data 1 1 1 2 2 2 3 3 3 4 4 4 end end", 156, "Too many cubes provided."},
        {"set too few", "SET id = 2 count 3 data 1 1 1 2 2 2 end end", 155, "Not enough cubes defined (1 missing)"},
        {"set closing", "SET id = 2 count 1 data 1 1 1 x", 133, "END keyword (section closing) expected."},
        {"set x", "SET id 1 count 1 data 32768 0 0", 120, "Invalid X coordinate value (or out of range)."},
        {"set y", "SET id 1 count 1 data 0 -1", 121, "Invalid Y coordinate value (or out of range)."},
        {"set z", "SET id 1 count 1 data 0 0 99999", 122, "Invalid Z coordinate value (or out of range)."},
        {"set reused", "SET id 1 count 1 data 0 0 0 end end SET id 1 count 1 data 0 0 0 end end", 181,
         "Set ID = 1 reused."},
        {"set data before count", "SET id 1 data", 117, "Obligatory property 'Count' not defined."},
        {"set data before id", "SET count 1 data", 117, "Obligatory property 'ID' not defined."},
        {"set without data", "SET count 1 id 1 end", 117, "Obligatory property 'Data' not defined."},
        {"set end without count", "SET id 1 end", 117, "Obligatory property 'Count' not defined."},
        {"set count", "SET count -1", 116, "Invalid 'Count' property value"},
        {"damping coefficient", "DAMPING count 1 data 0 0 0 1 end end", 183,
         "Numerical damping coefficient value expected."},
        {"damping material", "DAMPING count 1 data 0 0 0 9 0.1 end end", 151, "Material no.9 is not defined."},
        {"damping material 0", "DAMPING count 1 data 0 0 0 0 0.1 end end", 150, "Incorrect material index provided."},
        {"damping too many", "DAMPING count 1 data 0 0 0 1 0.1 1 1 1 1 0.1 end end", 156, "Too many cubes provided."},
        {"damping too few", "DAMPING count 3 data 0 0 0 1 0.1 end end", 155, "Not enough cubes defined (2 missing)"},
        {"damping without data", "DAMPING count 3 end", 117, "Obligatory property 'Data' not defined."},
        {"damping data before count", "DAMPING data", 117, "Obligatory property 'Count' not defined."},
        {"damping twice", "DAMPING count 1 data 0 0 0 1 0.1 end end DAMPING", 182, "DAMPING section already defined."},
    };
    for (const Case& c : cases) {
        auto l = Load(c.sections);
        EXPECT_EQ(l->result.code, c.code) << c.name << ": " << l->result.message;
        EXPECT_EQ(Text(l->result), c.text) << c.name;
    }
}

TEST(OutputSections, FailingSectionLeavesNothingInTheModel)
{
    // The reading stops at the error; what was read before stays, the failing record does not.
    auto l = Load(SensorSection("output u")
                  + "SENSOR id 2 shape point position 0 0 0 output u filename \"s\" "
                    "fileformat mat writemode append END\n");
    EXPECT_EQ(l->result.code, 165);
    EXPECT_EQ(l->model.sensors.size(), 1u);

    auto s = Load(SensorSection("output u") + "SET id 1 count 2 data 0 0 0 end end\n");
    EXPECT_EQ(s->result.code, 155);
    EXPECT_TRUE(s->model.sets.empty());

    auto t = Load(SensorSection("output u") + "TABLE id 1 count 2 data 0 0 0 end end\n");
    EXPECT_EQ(t->result.code, 158);
    EXPECT_TRUE(t->model.tables.empty());

    auto p = Load(SensorSection("output u")
                  + "PIEZO id 1 table id 1 count 1 data 0 end end count 1 data 0 0 i 0 1 i end END\n");
    EXPECT_EQ(p->result.code, 131);
    EXPECT_TRUE(p->model.piezos.empty());
}

TEST(AbsorbingSections, FacesWidthAndDefaults)
{
    struct Case {
        const char* text;
        uint8_t faces;
    };
    const Case cases[] = {
        {"ABSORBING Faces = x- x+ y- Width = 60 END", Absorbing::XMin | Absorbing::XMax | Absorbing::YMin},
        {"ABSORBING width 3 faces z+ END", Absorbing::ZMax},
        {"ABSORBING faces x-x+ % the next line\n width 3 END", Absorbing::XMin | Absorbing::XMax},
        {"ABSORBING faces = All width 3 END", Absorbing::AllFaces},
        {"ABSORBING faces y+ y+ width 3 END", Absorbing::YMax},
        // A later Faces replaces the list.
        {"ABSORBING faces x- width 3 faces z- end", Absorbing::ZMin},
    };
    for (const Case& c : cases) {
        auto l = Load(SensorSection("output u") + c.text + "\n");
        ASSERT_EQ(l->result.code, 0) << c.text << ": " << l->result.message;
        EXPECT_EQ(l->model.absorbing.faces, c.faces) << c.text;
        EXPECT_TRUE(l->model.absorbing.Defined());
    }
    auto l = Load(SensorSection("output u") + "ABSORBING Faces = x- Width = 60.7 END\n");
    const Absorbing& a = l->model.absorbing;
    EXPECT_EQ(a.width, 60);
    EXPECT_EQ(a.frequency, 0.0);
    EXPECT_EQ(a.strength, Absorbing::DefaultStrength);
    EXPECT_EQ(a.profile, Absorbing::DefaultProfile);
    EXPECT_EQ(a.stiffness, Absorbing::DefaultStiffness);
    auto k = Load(SensorSection("output u")
                  + "ABSORBING Faces x+ Width 8 Frequency 250 Strength 0 Profile = 3 Stiffness 1 END\n");
    EXPECT_EQ(k->model.absorbing.frequency, 250.0);
    EXPECT_EQ(k->model.absorbing.strength, 0.0);
    EXPECT_EQ(k->model.absorbing.profile, 3.0);
    EXPECT_EQ(k->model.absorbing.stiffness, 1.0);

    // Without the section there is no layer.
    auto none = Load(SensorSection("output u"));
    EXPECT_FALSE(none->model.absorbing.Defined());
    EXPECT_EQ(none->model.absorbing.faces, 0);
}

TEST(AbsorbingSections, Errors)
{
    struct Case {
        const char* name;
        std::string section;
        int code;
        std::string text;
        int line, column;
    };
    const std::string faces = "'x-', 'x+', 'y-', 'y+', 'z-', 'z+' or 'All' expected.";
    const Case cases[] = {
        {"unknown face", "ABSORBING faces w- width 3 END", 187, faces, 1, 17},
        {"axis without sign", "ABSORBING faces x width 3 END", 187, faces, 1, 17},
        {"number for a face", "ABSORBING faces 1 width 3 END", 187, faces, 1, 17},
        {"face list empty", "ABSORBING faces width 3 END", 187, faces, 1, 17},
        {"sign apart from the axis", "ABSORBING faces x - width 3 END", 187, faces, 1, 17},
        {"width 0", "ABSORBING faces x- width 0 END", 188,
         "Invalid 'Width' property value, use a natural number of cells.", 1, 26},
        {"width name", "ABSORBING faces x- width wide END", 188,
         "Invalid 'Width' property value, use a natural number of cells.", 1, 26},
        {"width too large", "ABSORBING faces x- width 40000 END", 188,
         "Invalid 'Width' property value, use a natural number of cells.", 1, 26},
        {"no width", "ABSORBING faces x-\nEND", 117, "Obligatory property 'Width' not defined.", 2, 1},
        {"no faces", "ABSORBING width 4 END", 117, "Obligatory property 'Faces' not defined.", 1, 19},
        {"frequency 0", "ABSORBING faces x- width 4 frequency 0 END", 119, "Invalid proverty value provided.", 1, 38},
        {"negative strength", "ABSORBING faces x- width 4 strength -1 END", 119, "Invalid proverty value provided.", 1,
         37},
        {"unknown keyword", "ABSORBING faces x- width 4 thickness 2 END", 178, "Unknown keyword 'thickness'.", 1, 28},
        {"stiffness 0", "ABSORBING faces x- width 4 stiffness 0 END", 119, "Invalid proverty value provided.", 1, 38},
        {"stiffness above 1", "ABSORBING faces x- width 4 stiffness 1.5 END", 119, "Invalid proverty value provided.",
         1, 38},
        {"twice", "ABSORBING faces x- width 4 END\nABSORBING", 186, "ABSORBING section already defined.", 2, 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Model model;
        // The section starts on a line of its own, after the core sections' lines.
        const std::string head = CoreSections() + ActuatorSection + SensorSection("output u");
        const int lines = int(std::count(head.begin(), head.end(), '\n'));
        const ReadResult r = ReadInto(model, dir.Write("main.txt", head + c.section + "\n"));
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.message;
        EXPECT_EQ(r.message, At("main.txt", lines + c.line, c.column, c.text)) << c.name;
    }
    // Before CUBES the section is refused like every section but the core three.
    TempDir dir;
    Model model;
    const ReadResult r = ReadInto(model, dir.Write("main.txt", "ANALYSIS cellsize 1 timestep 1 END\nMATERIALS END\n"
                                                               "ABSORBING faces x- width 4 END\n"));
    EXPECT_EQ(r.code, 140);
}

TEST(AbsorbingSections, CubesOnlyReadingGetsPastTheFaceList)
{
    auto l = Load(SensorSection("output u") + "ABSORBING faces x- x+ width 4 END\n"
                      + "DAMPING count 1 data 0 0 0 1 0.5 end end\n",
                  true);
    ASSERT_EQ(l->result.code, 0) << l->result.message;
    EXPECT_EQ(l->model.cubes.DampingCubesCount(), 1u);
}
