#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Checks/MaterialCheck.h"

namespace {

struct Given {
    double density, cL, cT;
};

std::vector<std::string> warningsFor(const std::vector<Given>& materials, double cellSizeMm = 1.0,
                                     double timeStepUs = 0.05)
{
    Model model;
    model.cellSize = cellSizeMm;
    model.timeStep = timeStepUs * 1e-6;
    int index = 1;
    for (const auto& g : materials) {
        std::string name = "m";
        name += std::to_string(index);  // not "m" + ...: GCC 12 warns falsely (-Wrestrict)
        Material m(name);
        m.SetFormat0(g.density, g.cL, g.cT);
        model.materials.Add(m, index++ * 2);  // file indices 2, 4, ...: the message names the file's
    }
    return MaterialCheck::UnitWarnings(model);
}

}  // namespace

TEST(MaterialCheck, WarnsAboutDensitiesAndVelocitiesInAnotherUnit)
{
    const struct {
        const char* what;
        Given material;
        std::vector<std::string> fragments;  // empty: no warning
    } cases[] = {
        {"aluminium in g/mm^3", {2.7e-3, 6.32e6, 3.13e6}, {}},
        {"steel in g/mm^3", {7.85e-3, 5.9e6, 3.2e6}, {}},
        {"polyethylene in g/mm^3", {0.95e-3, 2.4e6, 1.1e6}, {}},
        {"aluminium in kg/mm^3",
         {2.7e-6, 6.32e6, 3.13e6},
         {"material #2 m1: the built-in air of the empty positions (1.225e-06 g/mm^3) is 45.37 % of its density 2.7e-06",
          "if 2.7e-06 is in kg/mm^3, write 0.0027"}},
        {"osmium in kg/mm^3", {22.59e-6, 5.5e6, 3.0e6}, {"is 5.423 % of its density", "write 0.02259"}},
        {"foam lighter than 100 times air", {0.1e-3, 1e6, 0.5e6}, {"is 1.225 % of its density 0.0001"}},
        {"aluminium velocities in m/s",
         {2.7e-3, 6320, 3130},
         {"material #2 m1: cL 6320 and cT 3130 look like m/s", "write cL 6.32e+06 and cT 3.13e+06"}},
    };
    for (const auto& c : cases) {
        const auto warnings = warningsFor({c.material});
        if (c.fragments.empty()) {
            EXPECT_TRUE(warnings.empty()) << c.what << ": " << (warnings.empty() ? "" : warnings[0]);
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << c.what;
        for (const auto& fragment : c.fragments)
            EXPECT_NE(warnings[0].find(fragment), std::string::npos) << c.what << ": " << warnings[0];
    }
}

// A file written consistently in metres (cell size 0.001 m, m/s, kg/m^3) keeps air negligible and
// steps in proportion to its velocities: nothing to say.
TEST(MaterialCheck, ConsistentMetreFileIsQuiet)
{
    EXPECT_TRUE(warningsFor({{7850, 5900, 3200}}, 0.001, 0.05).empty());
}

TEST(MaterialCheck, OneLinePerProblemAndMaterial)
{
    const auto warnings = warningsFor({{2.7e-3, 6.32e6, 3.13e6}, {7.85e-6, 5900, 3200}, {2.7e-6, 6.32e6, 3.13e6}});
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].rfind("material #4 m2: the built-in air", 0), 0u) << warnings[0];
    EXPECT_EQ(warnings[1].rfind("material #4 m2: cL 5900", 0), 0u) << warnings[1];
    EXPECT_EQ(warnings[2].rfind("material #6 m3: the built-in air", 0), 0u) << warnings[2];
}

// Temperature-dependent materials are judged at the room temperature.
TEST(MaterialCheck, TemperatureDependentMaterialAtRoomTemperature)
{
    Model model;
    model.cellSize = 1.0;
    model.timeStep = 0.05e-6;
    model.roomTemperature = 20.0;
    Material hot("hot");
    const double density[3] = {0.0, -1e-7, 2.7e-6 + 2e-6};  // 2.7e-6 at 20 deg C
    const double young[3] = {0.0, 0.0, 70e6};
    const double poisson[3] = {0.0, 0.0, 0.33};
    hot.SetFormat2(density, young, poisson);
    model.materials.Add(hot, 1);
    const auto warnings = MaterialCheck::UnitWarnings(model);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("of its density 2.7e-06"), std::string::npos) << warnings[0];
}

TEST(MaterialCheck, ImpossibleMaterialsNameTheRule)
{
    const struct {
        const char* what;
        Given material;
        const char* fragment;  // empty: a solid can have it
    } cases[] = {
        {"aluminium", {2.7e-3, 6.32e6, 3.13e6}, ""},
        {"a fluid", {1e-3, 1.48e6, 0.0}, ""},
        {"bulk modulus just positive", {1.0, 1.1548, 1.0}, ""},
        {"density 0", {0.0, 6.32e6, 3.13e6}, "its density 0 is not positive"},
        {"negative density", {-2.7e-3, 6.32e6, 3.13e6}, "its density -0.0027 is not positive"},
        {"cL 0", {2.7e-3, 0.0, 0.0}, "its longitudinal velocity cL 0 is not positive"},
        {"negative cT", {2.7e-3, 6.32e6, -3.13e6}, "its transverse velocity cT -3.13e+06 is negative"},
        {"cT above cL",
         {1.0, 1.0, 2.0},
         "its bulk modulus lambda + 2 mu / 3 = -4.333 is not positive (cL 1 must exceed 1.1547 cT = 2.309)"},
        {"infinite cL", {2.7e-3, INFINITY, 3.13e6}, "its values are not finite"},
    };
    for (const auto& c : cases) {
        Material m("m");
        m.SetFormat0(c.material.density, c.material.cL, c.material.cT);
        const std::string why = MaterialCheck::Impossible(m);
        if (!*c.fragment)
            EXPECT_EQ(why, "") << c.what;
        else
            EXPECT_NE(why.find(c.fragment), std::string::npos) << c.what << ": " << why;
    }
    // Format 1 with a Poisson's ratio of 0.5 divides by zero.
    Material rubber("rubber");
    rubber.SetFormat1(1.1e-3, 1e9, 0.5);
    EXPECT_NE(MaterialCheck::Impossible(rubber).find("not finite"), std::string::npos);
    rubber.SetFormat1(1.1e-3, 1e9, 0.49);
    EXPECT_EQ(MaterialCheck::Impossible(rubber), "");
}
