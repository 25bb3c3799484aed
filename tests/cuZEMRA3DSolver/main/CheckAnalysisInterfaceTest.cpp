// cuZEMRA3DSolver_CheckAnalysis through the loaded library: the findings of `zemra3d check` for
// any host, without disturbing an analysis that is loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "FreshDirectory.h"
#include "InterfaceLibrary.h"

namespace {

const std::string plate = std::string(ZEMRA_EXAMPLES) + "/plate/plate.txt";

// Writes a two-cube analysis to check.txt in the directory and returns its path; a second call
// there overwrites the first. Both cubes use material 1, so the given lines must define it, and
// they must end with a line break because END follows directly.
std::string analysis(const std::filesystem::path& directory, const std::string& materials,
                     const std::string& frequency = "250")
{
    const std::string path = (directory / "check.txt").string();
    std::ofstream(path) << "ANALYSIS cellsize 1 timestep 0.05 END\nMATERIALS\n"
                        << materials << "END\nCUBES count 2 format 0 data 0 0 0 1 1 0 0 1 end END\n"
                        << "ACTUATOR shape point position 0 0 0 method force direction w input definition "
                        << "type continuouswave waveform sine envelope hannwindow frequency " << frequency
                        << " duration 20 phase 0 END\nSENSOR id 1 shape point position 1 0 0 output u "
                        << "filename \"s.txt\" END\n";
    return path;
}

}  // namespace

TEST(CheckAnalysisInterface, GatedLikeEveryCallThatReadsAFile)
{
    InterfaceLibrary lib;
    // The text is empty both when the call fails and when there is nothing to report, so only
    // GetLastError tells the two apart.
    EXPECT_STREQ(lib.CheckAnalysis(true, 0, plate.c_str()), "");
    EXPECT_EQ(lib.GetLastError(), 6);
    lib.Initialize(false);
    EXPECT_STREQ(lib.CheckAnalysis(true, 0, plate.c_str()), "");
    EXPECT_EQ(lib.GetLastError(), 0);
    EXPECT_STREQ(lib.CheckAnalysis(true, 0, "no-such-file.txt"), "");
    EXPECT_GT(lib.GetLastError(), 99);  // the reader's code
    EXPECT_STREQ(lib.CheckAnalysis(true, 0, nullptr), "");
    EXPECT_GT(lib.GetLastError(), 99);
}

TEST(CheckAnalysisInterface, ErrorsThenWarningsOneALine)
{
    const auto dir = FreshDirectory("zemra_check_");
    InterfaceLibrary lib;
    lib.Initialize(false);
    // Material 1 has its density in kg/m^3, material 2 has cL below 1.1547 cT, and the frequency
    // is in Hz. The Nyquist limit in the expected text is 1 / (2 x 0.05 us) = 10 MHz = 10000 kHz.
    const std::string both = analysis(dir, "1 1 \"aluminium\" 2700 70e9 0.33\n2 0 \"bad\" 2.7e-3 1e6 2e6\n", "250000");
    const std::string text = lib.CheckAnalysis(true, 0, both.c_str());
    // Findings are a result, not a failure: even with an error in the text the call itself reports
    // 0.
    EXPECT_EQ(lib.GetLastError(), 0);
    // Severity decides the order before the material number does: the error on material 2 precedes
    // the warning on material 1. Its bulk modulus is 2.7e-3 x (1e12 - 4/3 x 4e12) = -1.17e10.
    EXPECT_EQ(text,
              "error: material #2 bad: no solid has this material: its bulk modulus lambda + 2 mu / 3 = -1.17e+10 is "
              "not positive (cL 1e+06 must exceed 1.1547 cT = 2.309e+06)\n"
              "warning: material #1 aluminium: its density 2700 and Young's modulus 7e+10 give cL 6197.82 mm/s, slower "
              "than sound in air; densities are in g/mm^3: if 2700 is in kg/m^3, write 0.0027\n"
              "warning: actuator 1 at (0, 0, 0): its frequency 250000 kHz is at or above 10000 kHz, the Nyquist "
              "frequency of the time step 0.05 us, so its samples miss the wave and it excites almost nothing; "
              "frequencies are in kHz: if 250000 is in Hz, write 250\n");
    std::filesystem::remove_all(dir);
}

TEST(CheckAnalysisInterface, LeavesTheLoadedAnalysisAsItIs)
{
    const auto dir = FreshDirectory("zemra_check_");
    InterfaceLibrary lib;
    lib.Initialize(false);
    lib.ChooseSolver(1, 2, 0, 0);
    lib.LoadAnalysis(true, 0, plate.c_str());
    ASSERT_EQ(lib.GetLastError(), 0);
    // Both records start zeroed because memcmp compares them whole.
    AnalysisInfo before{}, after{};
    lib.GetAnalysisInfo(&before);
    EXPECT_EQ(lib.Iterate(3), 3);
    // The velocities are a thousand times too small for mm/s, which gives the checker something to
    // report while the plate is loaded.
    const std::string other = analysis(dir, "1 0 \"aluminium\" 2.7e-3 6320 3130\n");
    EXPECT_NE(std::string(lib.CheckAnalysis(false, 0, other.c_str())).find("look like m/s"), std::string::npos);
    lib.GetAnalysisInfo(&after);
    // The three steps in between must not show either: the record describes the analysis, not its
    // progress.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(lib.Iterate(2), 2);
    EXPECT_EQ(lib.GetLastError(), 0);
    bool isDouble = false;
    uint32_t columns = 0;
    int32_t rows = 0;
    EXPECT_NE(lib.GetSensorData(1, &isDouble, &columns, &rows), nullptr);
    // Three steps before the check and two after it make five rows, so the run went on where it
    // stood instead of starting again.
    EXPECT_EQ(rows, 5);
    lib.CleanUp();
    std::filesystem::remove_all(dir);
}
