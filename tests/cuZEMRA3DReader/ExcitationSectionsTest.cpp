#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ReaderFixture.h"

namespace {

const double Pi = 3.14159265358979323846;

// Core sections with the given time step (microseconds), then the sections given, then a sensor.
std::string Analysis(const std::string& sections, const std::string& timeStep = "1")
{
    std::string core = CoreSections();
    core.replace(core.find("TimeStep = 1"), 12, "TimeStep = " + timeStep);
    return core + sections + "\nSENSOR id 1 shape point position 0 0 0 output u filename \"s.txt\" END\n";
}

std::string Definition(const std::string& properties)
{
    return "ACTUATOR shape point position 0 0 0 input definition method force direction u\n" + properties + "\nEND\n";
}

const std::string SineFullPulse = "type fullpulse waveform sine envelope none frequency 0 duration 10 phase 0";

struct Loaded {
    Model model;
    ReadResult result;
};

std::unique_ptr<Loaded> Load(const std::string& text, bool doublePrecision = true)
{
    TempDir dir;
    auto l = std::make_unique<Loaded>();
    l->result = ReadInto(l->model, dir.Write("main.txt", text), false, doublePrecision);
    return l;
}

// The message text after the position prefix.
std::string Text(const ReadResult& r)
{
    const auto cut = r.message.find(":\n");
    return cut == std::string::npos ? r.message : r.message.substr(cut + 2);
}

}  // namespace

TEST(ActuatorTables, FullPulseSineInBothPrecisions)
{
    for (bool dp : {true, false}) {
        auto l = Load(Analysis(Definition(SineFullPulse) + Definition(SineFullPulse)), dp);
        ASSERT_EQ(l->result.code, 0) << l->result.message;
        ASSERT_EQ(l->model.actuators.size(), 2u);
        const Actuator& a = l->model.actuators[0];
        EXPECT_EQ(a.tableId, -1);
        EXPECT_EQ(l->model.actuators[1].tableId, -2);
        ASSERT_NE(a.table, nullptr);
        EXPECT_EQ(a.table, l->model.tables.at(-1));
        EXPECT_EQ(l->model.actuators[1].table, l->model.tables.at(-2));
        EXPECT_EQ(a.table->id, -1);
        ASSERT_EQ(a.table->count, 10u);
        EXPECT_EQ(a.table->doublePrecision, dp);
        EXPECT_EQ(a.table->elementSize, dp ? 8u : 4u);
        for (int k = 0; k < 10; ++k) {
            const double expected = std::sin(2 * Pi * k / 10);
            if (dp)
                EXPECT_NEAR(a.table->Get(k), expected, 1e-9) << k;
            else
                EXPECT_NEAR(a.table->Get(k), expected, 1e-6) << k;
        }
        if (!dp) {  // single-precision tables hold floats
            EXPECT_EQ(static_cast<const float*>(a.table->samples)[3], static_cast<float>(a.table->Get(3)));
        }
        // Generated tables are not among the required ones.
        EXPECT_TRUE(l->model.requiredTables.empty());
    }
}

TEST(ActuatorTables, HalfPulseAndSquare)
{
    for (bool dp : {true, false}) {
        auto l =
            Load(Analysis(Definition("type halfpulse waveform sine envelope none frequency 0 duration 10 phase 0")
                          + Definition("type fullpulse waveform square envelope none frequency 0 duration 10 phase 0")),
                 dp);
        ASSERT_EQ(l->result.code, 0) << l->result.message;
        const Table* half = l->model.actuators[0].table;
        const Table* square = l->model.actuators[1].table;
        ASSERT_EQ(half->count, 10u);
        ASSERT_EQ(square->count, 10u);
        EXPECT_EQ(half->elementSize, dp ? 8u : 4u);
        for (int k = 0; k < 10; ++k) {
            EXPECT_NEAR(half->Get(k), std::sin(Pi * k / 10), dp ? 1e-9 : 1e-6) << k;
            // At k = 5 the sine is zero up to rounding, so either sign is right there.
            if (k != 5)
                EXPECT_EQ(square->Get(k), k < 5 ? 1.0 : -1.0) << k;
            else
                EXPECT_EQ(std::fabs(square->Get(k)), 1.0);
        }
    }
}

TEST(ActuatorTables, GaussianPeaksAtTheCentre)
{
    for (bool dp : {true, false}) {
        auto l = Load(Analysis(Definition(
                          "type fullpulse waveform gaussian envelope hannwindow frequency 7 duration 20 phase 90")),
                      dp);
        ASSERT_EQ(l->result.code, 0) << l->result.message;
        const Table* t = l->model.actuators[0].table;
        ASSERT_EQ(t->count, 20u);
        const double tolerance = dp ? 1e-9 : 1e-6;
        EXPECT_NEAR(t->Get(0), std::exp(-5.0), tolerance);
        EXPECT_NEAR(t->Get(10), 1.0, tolerance);
        for (int k = 0; k < 20; ++k) {
            const double u = (k - 10.0) * 10 / 10.0;
            EXPECT_NEAR(t->Get(k), std::exp(-0.05 * u * u), tolerance) << k;
            EXPECT_LE(t->Get(k), t->Get(10));
        }
    }
}

TEST(ActuatorTables, HannWindowedContinuousWaveStartsAndEndsNearZero)
{
    for (bool dp : {true, false}) {
        auto l = Load(Analysis(Definition(
                          "type continuouswave waveform sine envelope hannwindow frequency 100 duration 50 phase 0")),
                      dp);
        ASSERT_EQ(l->result.code, 0) << l->result.message;
        const Table* t = l->model.actuators[0].table;
        ASSERT_EQ(t->count, 50u);
        double peak = 0;
        for (int k = 0; k < 50; ++k) {
            const double hann = (1 - std::cos(2 * Pi * k / 50)) * 0.5;
            EXPECT_NEAR(t->Get(k), std::sin(2 * Pi * 0.1 * k) * hann, dp ? 1e-9 : 1e-6) << k;
            peak = std::max(peak, std::fabs(t->Get(k)));
        }
        EXPECT_EQ(t->Get(0), 0.0);
        EXPECT_LT(std::fabs(t->Get(49)), 0.01);
        EXPECT_GT(peak, 0.9);
    }
}

TEST(ActuatorTables, ContinuousWaveWithoutEnvelopeUsesPhase)
{
    auto l = Load(Analysis(
        Definition("type continuouswave waveform sine envelope none frequency 50 duration 4 phase 90"), "0.5"));
    ASSERT_EQ(l->result.code, 0) << l->result.message;
    const Table* t = l->model.actuators[0].table;
    ASSERT_EQ(t->count, 8u);
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(t->Get(k), std::cos(2 * Pi * 50e3 * k * 0.5e-6), 1e-9) << k;
}

TEST(ActuatorTables, SampleCountRoundsUpAndStartStep)
{
    auto l = Load(
        Analysis(Definition("type fullpulse waveform sine envelope none frequency 0 duration 10.5 phase 0 start 0")));
    ASSERT_EQ(l->result.code, 0) << l->result.message;
    EXPECT_EQ(l->model.actuators[0].table->count, 11u);
    EXPECT_EQ(l->model.actuators[0].startStep, 0);

    auto s = Load(Analysis(Definition(SineFullPulse + " start 5"), "2"));
    ASSERT_EQ(s->result.code, 0) << s->result.message;
    EXPECT_EQ(s->model.actuators[0].startStep, -3);
    EXPECT_EQ(s->model.actuators[0].table->count, 5u);
}

TEST(ActuatorTables, AllPropertiesAreStored)
{
    auto l = Load(Analysis("ACTUATOR shape = point position 3 -4 5 input = wave method absolute table 3 direction v w\n"
                           "amplitude 2.5 factoru -1 factorv 0.5 factorw 3 processing invert start 2 enabled 1 END\n"
                           "ACTUATOR shape point position 0 0 0 input definition method force table 3 direction all "
                           + SineFullPulse
                           + " END\n"
                             "ACTUATOR shape point position 0 0 0 input wave method force table 3 direction end\n"
                             "TABLE id 3 count 2 data 0.5 -0.25 end end\n"));
    ASSERT_EQ(l->result.code, 0) << l->result.message;
    ASSERT_EQ(l->model.actuators.size(), 3u);
    const Actuator& a = l->model.actuators[0];
    EXPECT_EQ(a.id, -1);
    EXPECT_EQ(a.x, 3);
    EXPECT_EQ(a.y, -4);
    EXPECT_EQ(a.z, 5);
    EXPECT_EQ(a.input, 1);
    EXPECT_EQ(a.method, 2);
    EXPECT_FALSE(a.directionU);
    EXPECT_TRUE(a.directionV);
    EXPECT_TRUE(a.directionW);
    EXPECT_EQ(a.amplitude, 2.5);
    EXPECT_EQ(a.factorU, -1.0);
    EXPECT_EQ(a.factorV, 0.5);
    EXPECT_EQ(a.factorW, 3.0);
    EXPECT_EQ(a.processing, 1);
    EXPECT_EQ(a.startStep, -2);
    EXPECT_EQ(a.tableId, 3);
    ASSERT_NE(a.table, nullptr);
    EXPECT_EQ(a.table->Get(1), -0.25);
    // A definition with a table uses that table; nothing is generated.
    const Actuator& b = l->model.actuators[1];
    EXPECT_EQ(b.input, 0);
    EXPECT_EQ(b.method, 1);
    EXPECT_TRUE(b.directionU && b.directionV && b.directionW);
    EXPECT_EQ(b.definition.type, 1);
    EXPECT_EQ(b.definition.waveform, 2);
    EXPECT_EQ(b.definition.duration, 10.0);
    EXPECT_EQ(b.table, a.table);
    EXPECT_EQ(l->model.tables.size(), 1u);
    const Actuator& c = l->model.actuators[2];
    EXPECT_FALSE(c.directionU || c.directionV || c.directionW);
    EXPECT_EQ(l->model.requiredTables.size(), 1u);
    EXPECT_TRUE(l->model.requiredTables.at(3));
}

TEST(ActuatorTables, DisabledActuatorIsSkipped)
{
    auto l =
        Load(Analysis(Definition(SineFullPulse) + "ACTUATOR table 9 enabled 0 shape circle nonsense \"x\" 1 2 END\n"));
    ASSERT_EQ(l->result.code, 0) << l->result.message;
    EXPECT_EQ(l->model.actuators.size(), 1u);
    EXPECT_TRUE(l->model.requiredTables.empty());
}

struct SectionError {
    const char* name;
    std::string sections;
    int code;
    std::string text;
    bool last = false;  // the section is the end of the file
};

TEST(ExcitationSections, Errors)
{
    const std::string wave = "ACTUATOR shape point position 0 0 0 input wave method force direction u ";
    const std::string piezo = "PIEZO id 1 position 0 0 0 direction 0 0 1 method force count 1 ";
    const std::string table = "TABLE id 1 count 2 data 1 2 end end\n";
    const SectionError cases[] = {
        {"wave without table", wave + "END", 159, "One or more obligatory properties were not defined."},
        {"definition incomplete", Definition("type fullpulse waveform sine envelope none duration 10 phase 0"), 159,
         "One or more obligatory properties were not defined."},
        {"missing table", wave + "table 7 END", 177, "Table #7 is needed, but it is not defined."},
        {"table twice", wave + "table 1 table 2", 160, "Table ID already specified in current section."},
        {"bad table id", wave + "table 0", 113, "Invalid 'ID' property value, use natural number."},
        {"enabled 2", wave + "enabled 2", 114, "Invalid 'Enabled' property value, 0 or 1 is accepted."},
        {"disabled without end", "ACTUATOR enabled 0 shape point", 133, "END keyword (section closing) expected.",
         true},
        {"shape", "ACTUATOR shape circle", 123, "Currently only the 'point' is supported."},
        {"direction number", "ACTUATOR direction 1", 124, "'U', 'V', 'W' or 'All' expected."},
        {"direction then number", "ACTUATOR direction u 5", 124, "'U', 'V', 'W' or 'All' expected."},
        {"input", "ACTUATOR input table", 166, "'Definition' or 'Wave' expected."},
        {"method", "ACTUATOR method push", 167, "'Force' or 'Absolute' expected."},
        {"type", "ACTUATOR type pulse", 168, "'FullPulse', 'HalfPulse' or 'ContinuousWave' expected."},
        {"waveform", "ACTUATOR waveform triangle", 169, "'Square', 'Sine' or 'Gaussian' expected."},
        {"envelope", "ACTUATOR envelope hamming", 170, "'None' or 'HannWindow' expected."},
        {"processing", "ACTUATOR processing double", 171, "'None' or 'Invert' expected."},
        {"duration 0", "ACTUATOR duration 0", 119, "Invalid proverty value provided."},
        {"negative frequency", "ACTUATOR frequency -1", 119, "Invalid proverty value provided."},
        {"phase text", "ACTUATOR phase \"x\"", 118, "Numerical property value expected."},
        {"position", "ACTUATOR position 0 40000 0", 121, "Invalid Y coordinate value (or out of range)."},
        {"unknown", "ACTUATOR colour red", 178, "Unknown keyword 'colour'."},
        {"table ID reused", table + table, 161, "Table ID = 1 reused."},
        {"table too many", "TABLE id 4 count 3 data 1 2 3 4 end end", 158, "Too many table elements provided."},
        {"table too few", "TABLE id 4 count 3 data 1 2 end end", 157, "Not enough table elements defined (1 missing)"},
        {"table sample text", "TABLE id 4 count 3 data 1 x", 118, "Numerical property value expected."},
        {"table without count", "TABLE id 4 data", 117, "Obligatory property 'Count' not defined."},
        {"table without id", "TABLE count 4 data", 117, "Obligatory property 'ID' not defined."},
        {"table without data", "TABLE id 4 count 1 end", 159, "One or more obligatory properties were not defined."},
        {"table count 0", "TABLE count 0", 116, "Invalid 'Count' property value"},
        {"table id text", "TABLE id x", 113, "Invalid 'ID' property value, use natural number."},
        {"piezo table missing",
         piezo
             + "data 4 5 t 1 2 3 end table id 1 count 2 data 1 2 end end "
               "table id 2 count 2 data 1 2 end end END\n"
             + Definition(SineFullPulse),
         176, "Piezo #1 requires table #3, but it is not defined."},
        {"piezo ID reused", piezo + "data 0 0 i end END " + piezo + "data 0 0 i end END", 162, "Piezo ID = 1 reused."},
        {"piezo direction", "PIEZO direction 0 0 -1", 128, "Piezo direction not supported."},
        {"piezo direction two axes", "PIEZO direction 1 1 0", 128, "Piezo direction not supported."},
        {"piezo data before count", "PIEZO data", 115, "'Count' property not defined."},
        {"piezo point kind", "PIEZO count 1 data 0 0 x", 129, "'t' or 'i' expected."},
        {"piezo point table id", "PIEZO count 1 data 0 0 t 1 0 1", 112, "Invalid table ID."},
        {"piezo point a", "PIEZO count 1 data x", 120, "Invalid X coordinate value (or out of range)."},
        {"piezo point b", "PIEZO count 1 data 0 -40000", 121, "Invalid Y coordinate value (or out of range)."},
        {"piezo duplicate", "PIEZO count 3 data 1 2 i 1 2 i", 127, "Piezo point position duplicated (1,2)."},
        {"piezo too many", "PIEZO count 1 data 1 2 i 2 2 i", 131, "Too many piezo points provided."},
        {"piezo too few", "PIEZO count 3 data 1 2 i end", 130, "Not enough piezo points defined (2 missing)"},
        {"piezo incomplete", "PIEZO id 1 count 1 data 0 0 i end END", 159,
         "One or more obligatory properties were not defined."},
        {"piezo table reused", "PIEZO table id 1 count 1 data 0 end end table id 1 count 1 data 0 end end", 161,
         "Table ID = 1 reused."},
        {"piezo sample counts", "PIEZO table id 1 count 1 data 0 end end table id 2 count 2 data 0 0 end end", 179,
         "All piezo tables must contain the same samples count."},
        {"piezo disabled without end", "PIEZO enabled 0 table id 1 count 1 data 0 end end", 133,
         "END keyword (section closing) expected.", true},
        {"piezo unknown", "PIEZO shape point", 178, "Unknown keyword 'shape'."},
    };
    for (const SectionError& c : cases) {
        auto l = Load(c.last ? CoreSections() + c.sections : Analysis(c.sections));
        EXPECT_EQ(l->result.code, c.code) << c.name << ": " << l->result.message;
        EXPECT_EQ(Text(l->result), c.text) << c.name;
        EXPECT_EQ(l->result.message.rfind("Error in file \"main.txt\", line ", 0), 0u) << c.name;
    }
}

TEST(ExcitationSections, TableSectionAndSharedTables)
{
    auto l = Load(Analysis("TABLE id = 3 count 3 data 1 % comment\n 2\n include \"t.txt\" end end\n"
                           "ACTUATOR shape point position 0 0 0 input wave method force direction u table 3 END\n"
                           "ACTUATOR shape point position 1 0 0 input wave method force direction v table 3 END\n"));
    // The include names a file that does not exist: the samples are read with the full scanner.
    EXPECT_EQ(l->result.code, 103);

    TempDir dir;
    dir.Write("t.txt", "3.5");
    Model model;
    const std::string text =
        Analysis("TABLE id = 3 count 3 data 1 % comment\n 2\n include \"t.txt\" end end\n"
                 "ACTUATOR shape point position 0 0 0 input wave method force direction u table 3 END\n"
                 "ACTUATOR shape point position 1 0 0 input wave method force direction v table 3 END\n");
    const ReadResult r = ReadInto(model, dir.Write("main.txt", text), false, false);
    ASSERT_EQ(r.code, 0) << r.message;
    const Table* t = model.tables.at(3);
    EXPECT_EQ(t->count, 3u);
    EXPECT_FALSE(t->doublePrecision);
    EXPECT_EQ(t->Get(2), 3.5);
    EXPECT_EQ(model.actuators[0].table, t);
    EXPECT_EQ(model.actuators[1].table, t);
}

TEST(PiezoSections, PointsTablesAndDefaults)
{
    auto l = Load(Analysis("PIEZO id 2 position 4 5 0 direction 0 0 1 start 3 method absolute amplitude 0.5 count 3\n"
                           "  table id 1 count 2 data 0.1 0.2 end end\n"
                           "  data\n"
                           "    0 0 t 1 1 2\n"
                           "    1 -1 i\n"
                           "    -1 2 t 2 1 1\n"
                           "  end\n"
                           "  table id 2 count 2 data 0.3 0.4 end end\n"
                           "END\n"
                           "PIEZO id 1 position 0 0 0 direction 1 0 0 method force count 1 data 0 0 i end END\n"));
    ASSERT_EQ(l->result.code, 0) << l->result.message;
    ASSERT_EQ(l->model.piezos.size(), 2u);
    const Piezo& p = *l->model.piezos[0];
    EXPECT_EQ(p.id, 2);
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(p.y, 5);
    EXPECT_EQ(p.directionZ, 1);
    EXPECT_EQ(p.directionX + p.directionY, 0);
    EXPECT_EQ(p.startStep, -3);
    EXPECT_EQ(p.method, 2);
    EXPECT_EQ(p.amplitude, 0.5);
    EXPECT_EQ(p.sampleCount, 2u);
    EXPECT_EQ(p.data.Count(), 3u);
    ASSERT_EQ(p.data.Cells().size(), 3u);
    const PiezoData::Cell* c = p.data.Cells().at(PiezoData::Key(-1, 2));
    EXPECT_EQ(c->tableU, 2);
    EXPECT_EQ(c->tableV, 1);
    const PiezoData::Cell* i = p.data.Cells().at(PiezoData::Key(1, -1));
    EXPECT_EQ(i->tableU + i->tableV + i->tableW, 0);
    ASSERT_EQ(p.tables.size(), 2u);
    EXPECT_EQ(p.tables.at(2)->Get(1), 0.4);
    EXPECT_TRUE(p.requiredTables.at(1));
    EXPECT_TRUE(p.requiredTables.at(2));
    // Piezo tables stay with their piezo.
    EXPECT_TRUE(l->model.tables.empty());
    EXPECT_EQ(l->model.piezos[1]->id, 1);
    EXPECT_EQ(l->model.piezos[1]->startStep, 0);
    EXPECT_EQ(l->model.piezos[1]->amplitude, 1.0);
}

TEST(PiezoSections, DisabledPiezoWithNestedBlocksIsSkipped)
{
    auto l = Load(Analysis("PIEZO id 1 enabled 0 count 5\n"
                           "  table id 1 count 2 data 1 2 end end\n"
                           "  data 0 0 t 9 9 9 end\n"
                           "  position 1 2\n"
                           "END\n"
                           + Definition(SineFullPulse)));
    ASSERT_EQ(l->result.code, 0) << l->result.message;
    EXPECT_TRUE(l->model.piezos.empty());
    EXPECT_EQ(l->model.actuators.size(), 1u);
}
