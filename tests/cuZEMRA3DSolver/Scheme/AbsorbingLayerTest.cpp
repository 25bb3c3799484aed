// The absorbing layer's geometry and design frequency against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TestModels.h"
#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Scheme/AbsorbingLayer.h"

namespace {

constexpr double Pi = 3.141592653589793;

Absorbing Section(uint8_t faces, int32_t width)
{
    Absorbing a;
    a.faces = faces;
    a.width = width;
    a.frequency = 100;
    a.strength = 2;
    a.stiffness = 0.5;
    a.profile = 2;
    return a;
}

// A Hann-windowed burst of `cycles` cycles at f (Hz), sampled every dt (s).
std::vector<double> Burst(double f, int cycles, double dt)
{
    std::vector<double> s;
    const double duration = cycles / f;
    for (double t = 0; t < duration; t += dt)
        s.push_back(std::sin(2 * Pi * f * t) * 0.5 * (1 - std::cos(2 * Pi * t / duration)));
    return s;
}

}  // namespace

TEST(AbsorbingLayer, DampingAndStiffnessFollowTheDepthIntoTheLayer)
{
    // Grid of 20 positions along x with a margin of 2: cubes at 2..17, the faces at node planes 1
    // and 17; a layer of 4 cells on x- runs from node 5 (depth 0) to node 1 (depth 1).
    const int32_t size[3] = {20, 9, 9};
    const AbsorbingLayer layer(Section(Absorbing::XMin, 4), 1e5, 1e-8, size, 2);
    ASSERT_TRUE(layer.Active());
    const double face = 2 * 2 * Pi * 1e5 * 1e-8 / 2;  // strength x omega x dt / 2
    EXPECT_DOUBLE_EQ(layer.FaceDamping(), face);
    EXPECT_EQ(layer.NodeDamping(5, 4, 4), 0.0);
    EXPECT_DOUBLE_EQ(layer.NodeDamping(3, 4, 4), face * 0.25);
    EXPECT_DOUBLE_EQ(layer.NodeDamping(1, 4, 4), face);
    // Beyond the face (the halo) the layer keeps its face value.
    EXPECT_DOUBLE_EQ(layer.NodeDamping(0, 4, 4), face);
    EXPECT_EQ(layer.NodeDamping(12, 0, 0), 0.0);
    // The cell stored at 5 lies between nodes 4 and 5, at depth 1/8.
    EXPECT_EQ(layer.CellStiffness(6, 4, 4), 1.0);
    EXPECT_DOUBLE_EQ(layer.CellStiffness(5, 4, 4), 1 - 0.5 / 64);
    EXPECT_DOUBLE_EQ(layer.CellStiffness(2, 4, 4), 1 - 0.5 * (3.5 / 4) * (3.5 / 4));
}

TEST(AbsorbingLayer, FacesAddTheirDampingAndMultiplyTheirStiffness)
{
    const int32_t size[3] = {20, 20, 9};
    const AbsorbingLayer layer(Section(Absorbing::XMax | Absorbing::YMin, 4), 1e5, 1e-8, size, 2);
    // x+ face at node 17, inner edge 13; y- face at node 1, inner edge 5.
    const double face = layer.FaceDamping();
    EXPECT_DOUBLE_EQ(layer.NodeDamping(15, 3, 4), face * 0.25 + face * 0.25);
    EXPECT_DOUBLE_EQ(layer.NodeDamping(15, 10, 4), face * 0.25);
    EXPECT_DOUBLE_EQ(layer.CellStiffness(16, 3, 4),
                     (1 - 0.5 * (2.5 / 4) * (2.5 / 4)) * (1 - 0.5 * (2.5 / 4) * (2.5 / 4)));
    // Faces not chosen damp nothing.
    EXPECT_EQ(layer.NodeDamping(1, 10, 4), 0.0);
    EXPECT_EQ(AbsorbingLayer().NodeDamping(1, 1, 1), 0.0);
    EXPECT_EQ(AbsorbingLayer().CellStiffness(1, 1, 1), 1.0);
}

TEST(AbsorbingLayer, EntriesAreTheDampedOnesInRuns)
{
    const int32_t size[3] = {12, 5, 5};
    const AbsorbingLayer layer(Section(Absorbing::XMax, 3), 1e5, 1e-8, size, 2);
    // Entries along one row of x = 0..11 and one more at x = 3: damped where x > 9 - 3 = 6.
    std::vector<uint16_t> xs, ys, zs;
    for (uint16_t x = 0; x < 12; ++x) {
        xs.push_back(x);
        ys.push_back(2);
        zs.push_back(2);
    }
    xs.push_back(11);
    ys.push_back(3);
    zs.push_back(2);
    const int32_t origin[3] = {0, 0, 0};
    const AbsorbingEntries<float> e = layer.Entries<float>(xs.data(), ys.data(), zs.data(), int64_t(xs.size()), origin);
    EXPECT_EQ(e.entries, (std::vector<int32_t>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(e.runStarts, (std::vector<uint32_t>{0, 6}));
    EXPECT_EQ(e.a[0], float(layer.NodeDamping(7, 2, 2)));
    EXPECT_EQ(e.r[0], float(1 / (1 + layer.NodeDamping(7, 2, 2))));
    // A part whose origin is shifted finds the same nodes by their whole-grid positions.
    const int32_t shifted[3] = {4, 0, 0};
    EXPECT_EQ(layer.Entries<double>(xs.data(), ys.data(), zs.data(), 12, shifted).entries,
              (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(AbsorbingLayer, TooWideALayerIsRefused)
{
    // Cubes 2..9 along x: 8 cells; a layer of 8 on x+ is as wide as the model.
    const int32_t size[3] = {12, 30, 30};
    try {
        AbsorbingLayer(Section(Absorbing::XMax, 8), 1e5, 1e-8, size, 2);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), 46);
        EXPECT_STREQ(e.what(),
                     "ABSORBING Width of 8 cells is not less than the model's 8 cells along the axis of face x+.");
    }
    EXPECT_TRUE(AbsorbingLayer(Section(Absorbing::XMax, 7), 1e5, 1e-8, size, 2).Active());
    // The other axes are wide enough for it.
    EXPECT_TRUE(AbsorbingLayer(Section(Absorbing::YMin | Absorbing::ZMax, 8), 1e5, 1e-8, size, 2).Active());
}

TEST(AbsorbingLayer, TheDesignFrequencyIsTheExcitations)
{
    const double dt = 1e-8;
    const std::vector<double> samples = Burst(2.5e5, 5, dt);
    Model m;
    m.timeStep = dt;
    Table* t = TestModels::AddTable(m, 1, samples);
    EXPECT_NEAR(Absorbing::PeakFrequency(*t, dt), 2.5e5, 2.5e3);
    // The lowest of the excitations counts; a generated continuous wave gives its own frequency.
    TestModels::AddActuator(m, 0, 0, 0, t, 1, true, false, false);
    Table* slower = TestModels::AddTable(m, 2, Burst(1e5, 5, dt));
    TestModels::AddActuator(m, 0, 0, 0, slower, 1, true, false, false);
    EXPECT_NEAR(Absorbing::DesignFrequency(m), 1e5, 1e3);
    Actuator& generated = TestModels::AddActuator(m, 0, 0, 0, nullptr, 1, true, false, false);
    generated.input = 0;
    generated.definition.type = 3;
    generated.definition.frequency = 40;
    EXPECT_EQ(Absorbing::DesignFrequency(m), 4e4);

    // A section without a frequency over a model without one: error 47.
    Model quiet;
    quiet.timeStep = dt;
    quiet.absorbing = Section(Absorbing::XMin, 2);
    quiet.absorbing.frequency = 0;
    const int32_t size[3] = {12, 12, 12};
    try {
        AbsorbingLayer::ForModel(quiet, size, 2);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), 47);
    }
    quiet.absorbing.frequency = 80;
    EXPECT_DOUBLE_EQ(AbsorbingLayer::ForModel(quiet, size, 2).FaceDamping(), 2 * 2 * Pi * 8e4 * dt / 2);
}
