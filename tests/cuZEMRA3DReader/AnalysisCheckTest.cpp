/*
 * Tests the limits on a model's extent, the errors for values that are not finite, and the least
 * memory a solver needs, with its error text. Models come from `read`, which writes a small
 * analysis text to a temporary file and lets the Reader parse it. Values tried beyond that are set
 * in the model's fields afterwards. Messages are compared by fragments, so the words around a
 * fragment may change without breaking a test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Checks/AnalysisCheck.h"
#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Reader/Reader.h"

namespace fs = std::filesystem;

namespace {

// Cube lists hold unsigned coordinates. A model read from an analysis text with one cube of valid aluminium at each
// position (and a temperature for each when asked), one actuator and one sensor at the first cube.
std::unique_ptr<Model> read(std::initializer_list<std::array<int, 3>> positions, bool temperatures = false)
{
    // The list must hold at least one position, because its first element also places the actuator
    // and the sensor. Format 1 adds a temperature, here 20, at the end of each cube's line.
    std::ostringstream text;
    text << "ANALYSIS cellsize 1 timestep 0.05 END\nMATERIALS 1 0 \"alu\" 2.7e-3 6.32e6 3.13e6 END\n";
    text << "CUBES count " << positions.size() << " format " << (temperatures ? 1 : 0) << " data\n";
    for (const auto& p : positions)
        text << p[0] << ' ' << p[1] << ' ' << p[2] << " 1" << (temperatures ? " 20" : "") << '\n';
    const auto& first = *positions.begin();
    const std::string at = std::to_string(first[0]) + ' ' + std::to_string(first[1]) + ' ' + std::to_string(first[2]);
    text << "end END\nACTUATOR shape point position " << at
         << " input definition type fullpulse method force direction u "
         << "waveform sine envelope none frequency 100 duration 1 phase 0 END\n"
         << "SENSOR id 1 shape point position " << at << " output u filename \"s.txt\" END\n";
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    const std::string path =
        (fs::temp_directory_path() / ("zemra_analysis_check_" + std::to_string(getpid()) + ".txt")).string();
    // The stream is a temporary, closed at the end of this statement, so the text is complete on
    // disk before the Reader opens it.
    std::ofstream(path) << text.str();
    auto model = std::make_unique<Model>();
    try {
        Reader(path, false).Execute(model.get(), true);
    } catch (const Exception& e) {
        // ADD_FAILURE is used because the ASSERT macros need a function returning void. The caller
        // gets a null pointer and must test it before use.
        ADD_FAILURE() << e.what();
        model.reset();
    }
    fs::remove(path);
    return model;
}

bool mentions(const std::vector<std::string>& lines, const std::string& fragment)
{
    for (const auto& line : lines)
        if (line.find(fragment) != std::string::npos)
            return true;
    return false;
}

}  // namespace

// The margin counts on both sides: 32763 + 2 * 2 and 32761 + 2 * 3 both give 32767.
TEST(AnalysisCheck, MarginAndLargestExtentFollowTheNeighbourhood)
{
    EXPECT_EQ(AnalysisCheck::Margin(0), 2);
    EXPECT_EQ(AnalysisCheck::Margin(1), 2);
    EXPECT_EQ(AnalysisCheck::Margin(2), 3);
    EXPECT_EQ(AnalysisCheck::LargestExtent(0), 32763);
    EXPECT_EQ(AnalysisCheck::LargestExtent(2), 32761);
}

// The distance high - low is held against the largest extent: 0 to 32764 is refused while 1 to
// 32764 passes. The position counts too: with margin 2, a model at 32765 reaches 32767 and passes,
// but one at 32766 would reach 32768. Where low equals high, the text lists the same position
// twice.
TEST(AnalysisCheck, ExtentsAtTheCoordinateLimit)
{
    const struct {
        int low, high, neighbourhood;
        bool refused;
    } cases[] = {
        {0, 32763, 0, false},    {0, 32764, 0, true},  {1, 32764, 0, false}, {32765, 32765, 0, false},
        {32766, 32766, 0, true}, {0, 32761, 2, false}, {0, 32762, 2, true},
    };
    for (const auto& c : cases) {
        const auto model = read({{{c.low, 0, 0}}, {{c.high, 0, 0}}});
        ASSERT_TRUE(model);
        const auto errors = AnalysisCheck::Errors(*model, c.neighbourhood);
        EXPECT_EQ(mentions(errors, "cells along x"), c.refused)
            << c.low << ".." << c.high << " type " << c.neighbourhood;
    }
}

TEST(AnalysisCheck, NonFiniteValuesAndTimeStepZero)
{
    const auto read0 = read({{{0, 0, 0}}});
    ASSERT_TRUE(read0);
    Model& model = *read0;
    // The unchanged model must give no errors, so that those below come from the values set here.
    EXPECT_TRUE(AnalysisCheck::Errors(model, 0).empty());
    model.timeStep = 0.0;
    EXPECT_TRUE(mentions(AnalysisCheck::Errors(model, 0),
                         "the time step 0 us must be a positive finite number: with 0 nothing would move"));
    model.timeStep = INFINITY;
    EXPECT_TRUE(mentions(AnalysisCheck::Errors(model, 0), "must be a positive finite number: it is too large"));
    // The model holds seconds where the text has microseconds: 0.05 us is 0.05e-6 s.
    model.timeStep = 0.05e-6;
    model.cellSize = INFINITY;
    EXPECT_TRUE(mentions(AnalysisCheck::Errors(model, 0), "the cell size inf is not a finite number"));
    model.cellSize = 1.0;
    model.actuators[0].factorV = NAN;
    EXPECT_TRUE(
        mentions(AnalysisCheck::Errors(model, 0), "actuator 1 at (0, 0, 0): its factorV nan is not a finite number"));
    model.actuators[0].factorV = 1.0;
    // Messages count from 1, so index 3 is reported as sample 4. The index must lie inside the
    // table: the 1 us pulse spans 20 steps of 0.05 us.
    static_cast<double*>(model.actuators[0].table->samples)[3] = INFINITY;
    EXPECT_TRUE(mentions(AnalysisCheck::Errors(model, 0),
                         "actuator 1 at (0, 0, 0): sample 4 of table -1 is inf, not a finite number"));
}

// Hand count for a 1 x 1 x 1 model with margin 2: 5^3 positions at 6.375 bytes, one node at 102.
TEST(AnalysisCheck, LeastSolverBytesByHand)
{
    const auto model = read({{{0, 0, 0}}});
    ASSERT_TRUE(model);
    // The sum 796.875 + 102 = 898.875 is cut to 898 by the cast; with 54 for the node, 850.875
    // becomes 850.
    EXPECT_EQ(AnalysisCheck::LeastSolverBytes(*model, 0, true), static_cast<uint64_t>(125 * 6.375 + 102));
    EXPECT_EQ(AnalysisCheck::LeastSolverBytes(*model, 0, false), static_cast<uint64_t>(125 * 6.375 + 54));
    const auto hot = read({{{0, 0, 0}}}, true);
    ASSERT_TRUE(hot);
    // Neighbourhood 2 has margin 3, which makes 7^3 = 343 positions. With temperatures each takes
    // 14.375 bytes, 8 more than above, so 5032.625 becomes 5032.
    EXPECT_EQ(AnalysisCheck::LeastSolverBytes(*hot, 2, true), static_cast<uint64_t>(343 * 14.375 + 102));
}

TEST(AnalysisCheck, MemoryErrorNamesTheBoxTheFigureAndTheCubes)
{
    const auto read4 = read({{{5, 5, 5}}, {{0, 3, 0}}, {{999, 999, 999}}, {{500, 0, 500}}});
    ASSERT_TRUE(read4);
    const Model& model = *read4;
    const uint64_t need = AnalysisCheck::LeastSolverBytes(model, 0, true);
    // Memory exactly equal to the need is enough; one byte less, below, gives the error.
    EXPECT_EQ(AnalysisCheck::MemoryError(model, 0, true, need), "");
    EXPECT_EQ(AnalysisCheck::MemoryError(model, 0, true, 0), "") << "unknown: no judgement";
    const std::string text = AnalysisCheck::MemoryError(model, 0, true, need - 1);
    // Coordinates 0 to 999 make 1000 cells, and 2 more on each side make 1004. 1004^3 positions at
    // 6.375 bytes plus four nodes at 102 come to about 6.01 GiB.
    EXPECT_NE(text.find("the model's bounding box from (0, 0, 0) to (999, 999, 999) makes a grid of 1004 x 1004 x 1004 "
                        "positions, for which the solver needs at least 6.01 GiB"),
              std::string::npos)
        << text;
    // Cube 1 at (5, 5, 5) touches no face of the box and is left out. Cube 2 sets the low x and z,
    // cube 3 all the high sides and cube 4 the low y.
    EXPECT_NE(text.find("spanned by cube 2 at (0, 3, 0), cube 3 at (999, 999, 999), cube 4 at (500, 0, 500)"),
              std::string::npos)
        << text;
}
