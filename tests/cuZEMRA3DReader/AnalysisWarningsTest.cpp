// The warnings about what runs but is likely not meant, from analysis texts read by the Reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cuZEMRA3DReader/Checks/AnalysisCheck.h"
#include "cuZEMRA3DReader/Checks/DampingCheck.h"
#include "cuZEMRA3DReader/Checks/ExcitationCheck.h"
#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Reader/Reader.h"

namespace fs = std::filesystem;

namespace {

// What one analysis text gives. If reading throws, the test is marked as failed, `model` still
// points to a model, perhaps partly filled, and the lists not yet assigned stay empty.
struct Read {
    std::unique_ptr<Model> model;
    std::vector<int> formats;
    std::vector<std::string> warnings;
};

// An analysis of two cubes with the given materials, actuator settings and extra sections.
Read read(const std::string& materials, const std::string& actuator, const std::string& more = "",
          const std::string& timeStep = "0.05")
{
    // Both cubes use material 1, so `materials` must define it. `materials` and `more` have to end
    // in white space, or the word that follows would run into their last value.
    const std::string text = "ANALYSIS cellsize 1 timestep " + timeStep + " END\nMATERIALS\n" + materials
                             + "END\nCUBES count 2 format 0 data 0 0 0 1 1 0 0 1 end END\n" + more
                             + "ACTUATOR shape point position 0 0 0 method force direction w " + actuator + " END\n"
                             + "SENSOR id 1 shape point position 1 0 0 output u filename \"s.txt\" END\n";
    const std::string path =
        (fs::temp_directory_path() / ("zemra_warnings_" + std::to_string(getpid()) + ".txt")).string();
    std::ofstream(path) << text;
    Read r{std::make_unique<Model>(), {}, {}};
    try {
        Reader reader(path, false);
        reader.Execute(r.model.get(), true);
        // The formats are fetched from the reader and handed on, because advice about a value as
        // written depends on how the material was given.
        r.formats = reader.MaterialFormats();
        r.warnings = AnalysisCheck::Warnings(*r.model, r.formats);
    } catch (const Exception& e) {
        ADD_FAILURE() << e.what() << "\n" << text;
    }
    fs::remove(path);
    return r;
}

// Material 1 in format 0: density in g/mm^3, then cL and cT in mm/s, so 6.32e6 stands for 6320
// m/s.
const std::string aluminium = "1 0 \"aluminium\" 2.7e-3 6.32e6 3.13e6\n";
// Stops before the frequency and the duration, which each test appends; the space at the end keeps
// the words apart.
const std::string burst = "input definition type continuouswave waveform sine envelope hannwindow phase 0 ";

// Puts the warnings into one text, for failure messages and for searching them all at once.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

}  // namespace

TEST(AnalysisWarnings, ReaderTellsTheFormatOfEachMaterial)
{
    const auto r = read(aluminium + "2 1 \"steel\" 7.85e-3 210e9 0.3\n5 0 \"x\" 1e-3 2e6 1e6\n",
                        burst + "frequency 250 duration 20");
    // The entries follow the order of definition, after a leading 0, and not the material numbers:
    // 1, 2 and 5 give four entries, with the steel's format 1 at index 2.
    EXPECT_EQ(r.formats, (std::vector<int>{0, 0, 1, 0}));
}

// A frequency the time step cannot sample excites almost nothing: the generated table holds only
// rounding noise, which is what the warning says.
TEST(AnalysisWarnings, FrequencyAtOrAboveNyquistNamesTheActuatorTheValueAndTheUnit)
{
    // With a step of 0.05 us the Nyquist frequency is 1 / (2 x 0.05 us) = 10000 kHz, so 9999
    // passes and 10000 does not. A full pulse counts as 1 / duration: 0.05 us gives 20000 kHz. A
    // half pulse counts as half a period: 0.1 us gives 5000 kHz and stays quiet, where 1 /
    // duration would already reach the limit. The frequency 1 written in the pulse cases plays no
    // part.
    const struct {
        const char* what;
        std::string actuator;
        std::string fragment;  // empty: no warning
    } cases[] = {
        {"250 kHz", burst + "frequency 250 duration 20", ""},
        {"just below Nyquist", burst + "frequency 9999 duration 20", ""},
        {"at Nyquist", burst + "frequency 10000 duration 20",
         "actuator 1 at (0, 0, 0): its frequency 10000 kHz is at or above 10000 kHz, the Nyquist frequency of the time "
         "step 0.05 us"},
        {"250 kHz written in Hz", burst + "frequency 250000 duration 20",
         "its frequency 250000 kHz is at or above 10000 kHz, the Nyquist frequency of the time step 0.05 us, so its "
         "samples miss the wave and it excites almost nothing; frequencies are in kHz: if 250000 is in Hz, write 250"},
        {"a pulse of one step",
         "input definition type fullpulse waveform sine envelope none frequency 1 duration 0.05 phase 0",
         "its duration 0.05 us makes a pulse of 20000 kHz is at or above 10000 kHz, the Nyquist frequency of the time "
         "step 0.05 us, so its samples miss the wave and it excites almost nothing; durations are in us: if 0.05 is in "
         "ms, write 50"},
        {"a half pulse in seconds",
         "input definition type halfpulse waveform sine envelope none frequency 1 duration 2e-5 phase 0",
         "durations are in us: if 2e-05 is in s, write 20"},
        {"half pulse of two steps",
         "input definition type halfpulse waveform sine envelope none frequency 1 duration 0.1 phase 0", ""},
        {"a Gaussian has no frequency",
         "input definition type fullpulse waveform gaussian envelope none frequency 1 "
         "duration 0.05 phase 0",
         ""},
    };
    for (const auto& c : cases) {
        const auto r = read(aluminium, c.actuator);
        if (c.fragment.empty()) {
            EXPECT_TRUE(r.warnings.empty()) << c.what << ": " << joined(r.warnings);
            continue;
        }
        // Exactly one warning is required, which makes index 0 valid and lets no unexpected second
        // one pass. A failure here ends the whole test, so later cases are not tried.
        ASSERT_EQ(r.warnings.size(), 1u) << c.what << ": " << joined(r.warnings);
        EXPECT_NE(r.warnings[0].find(c.fragment), std::string::npos) << c.what << ": " << r.warnings[0];
    }
    // At 250000 kHz the sine runs through 12.5 periods in each 0.05 us step, so every sample falls
    // on a zero crossing and just rounding is left.
    const auto hertz = read(aluminium, burst + "frequency 250000 duration 20");
    const Table& table = *hertz.model->actuators[0].table;
    double peak = 0.0;
    for (uint64_t i = 0; i < table.count; ++i)
        peak = std::max(peak, std::fabs(table.Get(i)));
    EXPECT_LT(peak, 1e-9);
    // Shows that the small peak does not come from an empty or very short table: 20 us at 0.05 us
    // a step is 400 steps.
    EXPECT_GT(table.count, 100u);
}

// Format 1 gives density, Young's modulus and Poisson's ratio: a wrong unit in one of the first two
// gets advice about that value, never about the velocities the reader derived from them.
TEST(AnalysisWarnings, ModulusFormatGetsAdviceAboutTheValueWritten)
{
    // The correct row gives cL of about 6200 m/s. Speed goes with the square root of modulus over
    // density, so a density a million times too large, or a modulus a million times too small,
    // makes it 1000 times slower, about 6 m/s. That is the "slower than sound in air" the advice
    // starts from. The last row is in format 0, where the velocities themselves are written and
    // advice about them is right.
    const struct {
        const char* what;
        std::string material;
        std::string fragment;  // empty: no warning
    } cases[] = {
        {"aluminium in g/mm^3 and Pa", "1 1 \"a\" 2.7e-3 70e9 0.33\n", ""},
        {"density in kg/m^3", "1 1 \"a\" 2700 70e9 0.33\n",
         "material #1 a: its density 2700 and Young's modulus 7e+10 give cL "},
        {"density in kg/m^3, the advice", "1 1 \"a\" 2700 70e9 0.33\n",
         "slower than sound in air; densities are in g/mm^3: if 2700 is in kg/m^3, write 0.0027"},
        {"density in g/cm^3 and modulus in MPa", "1 1 \"a\" 2.7 70e3 0.33\n", "if 2.7 is in g/cm^3, write 0.0027"},
        {"modulus in MPa", "1 1 \"a\" 2.7e-3 70e3 0.33\n", "Young's moduli are in Pa: if 70000 is in MPa, write 7e+10"},
        {"modulus in GPa", "1 1 \"a\" 2.7e-3 70 0.33\n", "if 70 is in GPa, write 7e+10"},
        {"velocities in m/s (format 0)", "1 0 \"a\" 2.7e-3 6320 3130\n",
         "cL 6320 and cT 3130 look like m/s; velocities are in mm/s"},
    };
    for (const auto& c : cases) {
        const auto r = read(c.material, burst + "frequency 250 duration 20");
        if (c.fragment.empty()) {
            EXPECT_TRUE(r.warnings.empty()) << c.what << ": " << joined(r.warnings);
            continue;
        }
        ASSERT_EQ(r.warnings.size(), 1u) << c.what << ": " << joined(r.warnings);
        EXPECT_NE(r.warnings[0].find(c.fragment), std::string::npos) << c.what << ": " << r.warnings[0];
        // The fragment picks the rows in format 1, as the format number stands just before the
        // quoted name. Their warning must not speak of velocities, which the user did not write.
        if (std::string(c.material).find(" 1 \"") != std::string::npos) {
            EXPECT_EQ(r.warnings[0].find("look like m/s"), std::string::npos) << c.what;
        }
    }
}

TEST(AnalysisWarnings, NegativeDampingCoefficientsAreCounted)
{
    // Each entry is a position, a further number and the coefficient. The second and third are
    // negative, so the message counts 2 and names the second, numbered from 1 in the list.
    const std::string damping = "DAMPING count 3 data 0 0 0 1 0.5 1 0 0 1 -0.25 2 0 0 1 -1 end END\n";
    const auto r = read(aluminium, burst + "frequency 250 duration 20", damping);
    // Just the first warning is fixed here; the test leaves open whether others follow.
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_EQ(r.warnings[0],
              "2 damping cubes have a negative coefficient (the first: damping cube 2 at (1, 0, 0), -0.25): a "
              "negative coefficient feeds energy in, and the damping solver's field grows there without bound");
    const auto quiet =
        read(aluminium, burst + "frequency 250 duration 20", "DAMPING count 1 data 0 0 0 1 0.5 end END\n");
    // Searches for the word instead of asking for no warnings, so unrelated ones do not fail the
    // test.
    EXPECT_EQ(joined(quiet.warnings).find("negative"), std::string::npos) << joined(quiet.warnings);
}

// eta * dt = coefficient x 10^K x dt must stay below 2: 4 x 10^7 /s x 0.05 us is exactly 2.
TEST(AnalysisWarnings, DampingSolverLimitIsEtaTimesTheTimeStepBelowTwo)
{
    const auto r =
        read(aluminium, burst + "frequency 250 duration 20", "DAMPING count 2 data 0 0 0 1 0.4 1 0 0 1 4 end END\n");
    // The largest coefficient decides: 4 x 10^6 /s x 0.05 us = 0.2 is below 2, while exponent 7
    // gives exactly 2, which already counts as unstable. The message names cube 2, which has the
    // 4, and not the first cube with 0.4.
    EXPECT_EQ(DampingCheck::LargestExponent(*r.model), 6);
    EXPECT_EQ(DampingCheck::SolverLimit(*r.model, 6), "");
    EXPECT_EQ(DampingCheck::SolverLimit(*r.model, 7),
              "with exponent 7 damping cube 2 at (1, 0, 0) gets eta * dt = 4 x 10^7 /s x 0.05 us = 2, and the damped "
              "update is unstable from eta * dt = 2 on; exponents up to 6 keep every cube below it");
    // With a coefficient of 0, eta * dt is 0 for whatever exponent, so nothing limits it and
    // LargestExponent returns 40.
    const auto none = read(aluminium, burst + "frequency 250 duration 20", "DAMPING count 1 data 0 0 0 1 0 end END\n");
    EXPECT_EQ(DampingCheck::LargestExponent(*none.model), 40);
    EXPECT_EQ(DampingCheck::SolverLimit(*none.model, 40), "");
}
