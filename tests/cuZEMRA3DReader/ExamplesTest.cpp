#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ReaderFixture.h"

namespace {

std::string Example(const std::string& name)
{
    return std::string(ZEMRA_EXAMPLES) + "/" + name + "/" + name + ".txt";
}

// dt < cellSize / (cL * sqrt(3)) for every material but air, lengths in the cell-size unit.
void ExpectStableTimeStep(const Model& model)
{
    for (int i = 1; i < model.materials.Count(); ++i)
        EXPECT_LT(model.timeStep, model.cellSize / (model.materials[i].longitudinalVelocity * std::sqrt(3.0)))
            << model.materials[i].name;
}

}  // namespace

TEST(Examples, PlateLoadsInBothPrecisions)
{
    for (bool dp : {true, false}) {
        Model model;
        const ReadResult r = ReadInto(model, Example("plate"), false, dp);
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(model.cubes.CubesCount(), 120u * 120u * 3u);
        EXPECT_EQ(model.bounds.maxX, 119);
        EXPECT_EQ(model.bounds.maxZ, 2);
        ASSERT_EQ(model.actuators.size(), 1u);
        const Table* burst = model.actuators[0].table;
        ASSERT_NE(burst, nullptr);
        EXPECT_EQ(burst->count, 400u);  // 20 us at 0.05 us
        EXPECT_EQ(burst->doublePrecision, dp);
        EXPECT_NEAR(burst->Get(0), 0.0, 1e-12);
        EXPECT_LT(std::fabs(burst->Get(399)), 1e-3);
        EXPECT_EQ(model.sensors.size(), 3u);
        EXPECT_EQ(model.sensors.at(3).x, 100);
        EXPECT_EQ(model.dumps.at(1).output, "u0v0w0");
        ExpectStableTimeStep(model);
    }
}

TEST(Examples, PiezoPatchMixesTableAndInterpolatedPoints)
{
    Model model;
    const ReadResult r = ReadInto(model, Example("piezo"));
    ASSERT_EQ(r.code, 0) << r.message;
    ASSERT_EQ(model.piezos.size(), 1u);
    const Piezo& p = *model.piezos[0];
    EXPECT_EQ(p.data.Cells().size(), 25u);
    EXPECT_EQ(p.tables.size(), 3u);
    EXPECT_EQ(p.sampleCount, 200u);
    int withTables = 0;
    for (const auto& cell : p.data.Cells())
        withTables += cell.second->tableU != 0;
    EXPECT_EQ(withTables, 4);
    EXPECT_NEAR(p.tables.at(3)->Get(100), 0.5 * p.tables.at(2)->Get(100), 1e-9);
    ExpectStableTimeStep(model);
}

TEST(Examples, SetsHoldsFortyEightCells)
{
    Model model;
    const ReadResult r = ReadInto(model, Example("sets"));
    ASSERT_EQ(r.code, 0) << r.message;
    ASSERT_EQ(model.sets.size(), 1u);
    EXPECT_EQ(model.sets.at(1)->count, 48u);
    EXPECT_EQ(model.cubes.CubesCount(), 40u * 40u * 10u);
    EXPECT_NEAR(model.materials[1].longitudinalVelocity, 6.0e6, 0.05e6);
    ExpectStableTimeStep(model);
}

TEST(Examples, DampingFrameSurroundsThePlate)
{
    for (bool cubesOnly : {false, true}) {
        Model model;
        const ReadResult r = ReadInto(model, Example("damping"), cubesOnly);
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(model.cubes.CubesCount(), 100u * 100u * 3u);
        EXPECT_EQ(model.cubes.DampingCubesCount(), 120u * 120u * 3u - 100u * 100u * 3u);
        EXPECT_EQ(model.bounds.minX, 0);
        EXPECT_EQ(model.bounds.maxY, 119);
        const double outer = model.cubes.GetDampingCube(0)->damping;
        EXPECT_EQ(outer, 1.0);
        if (!cubesOnly)
            ExpectStableTimeStep(model);
    }
}

TEST(Examples, AbsorbingPlateHasALayerOnItsCutEdgesAndAHole)
{
    for (bool cubesOnly : {false, true}) {
        Model model;
        const ReadResult r = ReadInto(model, Example("absorbing"), cubesOnly);
        ASSERT_EQ(r.code, 0) << r.message;
        // The hole of radius 8 takes the 208 cubes of each layer whose centres lie inside it.
        EXPECT_EQ(model.cubes.CubesCount(), 3u * (160u * 160u - 208u));
        EXPECT_EQ(model.absorbing.faces, Absorbing::XMin | Absorbing::XMax | Absorbing::YMin | Absorbing::YMax);
        EXPECT_EQ(model.absorbing.width, 24);
        if (!cubesOnly) {
            ExpectStableTimeStep(model);
            EXPECT_EQ(Absorbing::DesignFrequency(model), 250e3);
            EXPECT_EQ(model.sets.at(1)->count, 25423u);
        }
    }
}
