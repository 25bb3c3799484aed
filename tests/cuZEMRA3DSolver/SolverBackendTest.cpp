// What every solver backend must do, written once over the backends of SolverBackends.h. The
// tests reach the fields only through the Solver interface (set reads and writes, sensors,
// dumps), so device and multi-device solvers run them as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ReferenceStencil.h"
#include "SolverBackends.h"
#include "TestModels.h"
#include "TestSeed.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"
#include "cudahost/FlushSubnormals.h"

namespace {

// mm, s, kg: cL and cT in mm/s, density in kg/mm^3.
struct Elastic {
    double rho, cL, cT;
};
constexpr Elastic Steel = {7.85e-6, 5.9e6, 3.2e6}, Aluminium = {2.7e-6, 6.3e6, 3.1e6}, Brass = {8.4e-6, 4.7e6, 2.1e6};
constexpr double CellSize = 1.0, TimeStep = 5e-8;

// An n^3 block of cubes at [0, n-1]^3 whose material follows `pattern` (0: no cube, 1: steel,
// 2: aluminium, 3: brass), and set 1 over every node that has an entry with neighbourhood 0 (in
// the box [-2, n]^3), x fastest.
struct Block {
    std::unique_ptr<Model> model = std::make_unique<Model>();
    int n = 0;
    std::function<int(int, int, int)> pattern;

    Block(int n_, const std::function<int(int, int, int)>& pattern_) : n(n_), pattern(pattern_)
    {
        model->cellSize = CellSize;
        model->timeStep = TimeStep;
        uint8_t materials[4] = {0, 0, 0, 0};
        const Elastic kinds[3] = {Steel, Aluminium, Brass};
        for (int k = 0; k < 3; ++k)
            materials[k + 1] = TestModels::AddMaterial(*model, k + 1, kinds[k].rho, kinds[k].cL, kinds[k].cT);
        std::vector<TestModels::CubeAt> cubes;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    if (int k = pattern(x, y, z))
                        cubes.push_back({int16_t(x), int16_t(y), int16_t(z), materials[k]});
        TestModels::SetCubes(*model, cubes);
        std::vector<Set::Cell> nodes;
        slots.assign(size_t(Side()) * Side() * Side(), -1);
        for (int z = -2; z <= n; ++z)
            for (int y = -2; y <= n; ++y)
                for (int x = -2; x <= n; ++x)
                    if (HasEntry(x, y, z)) {
                        slots[Box(x, y, z)] = int64_t(nodes.size());
                        nodes.push_back({int16_t(x), int16_t(y), int16_t(z)});
                    }
        TestModels::AddSet(*model, 1, nodes);
    }
    int Side() const { return n + 3; }
    size_t Nodes() const
    {
        return size_t(std::count_if(slots.begin(), slots.end(), [](int64_t s) { return s >= 0; }));
    }
    // Position of node (x, y, z) in set 1.
    size_t At(int x, int y, int z) const { return size_t(slots.at(Box(x, y, z))); }
    // Nodes with an entry: the calculated ones and their neighbours.
    bool HasEntry(int x, int y, int z) const
    {
        for (int c = -1; c <= 1; ++c)
            for (int b = -1; b <= 1; ++b)
                for (int a = -1; a <= 1; ++a)
                    if (Calculated(x + a, y + b, z + c))
                        return true;
        return false;
    }
    // Nodes updated every step: those with a cube among their eight cells.
    bool Calculated(int x, int y, int z) const
    {
        for (int k = 0; k < 8; ++k) {
            const int cx = x + (k & 1), cy = y + ((k >> 1) & 1), cz = z + (k >> 2);
            if (cx >= 0 && cy >= 0 && cz >= 0 && cx < n && cy < n && cz < n && pattern(cx, cy, cz))
                return true;
        }
        return false;
    }

private:
    size_t Box(int x, int y, int z) const { return (size_t(z + 2) * Side() + size_t(y + 2)) * Side() + size_t(x + 2); }
    std::vector<int64_t> slots;  // set position of every node of the box [-2, n]^3, -1 without entry
};

// Columns of set 1, point-major, as doubles.
std::vector<double> ReadSet(Solver& solver, const char* columns)
{
    bool isDouble = false;
    int32_t count = 0;
    const void* data = solver.GetSetData(1, columns, &isDouble, &count);
    const size_t values = size_t(count) * (std::strlen(columns) / 2);
    std::vector<double> out(values);
    for (size_t i = 0; i < values; ++i)
        out[i] = isDouble ? static_cast<const double*>(data)[i] : double(static_cast<const float*>(data)[i]);
    return out;
}

// The set's raw bytes, for bit-for-bit comparisons.
std::vector<uint8_t> ReadSetBytes(Solver& solver, const char* columns)
{
    bool isDouble = false;
    int32_t count = 0;
    const auto* data = static_cast<const uint8_t*>(solver.GetSetData(1, columns, &isDouble, &count));
    const size_t bytes = size_t(count) * (std::strlen(columns) / 2) * (isDouble ? 8 : 4);
    return std::vector<uint8_t>(data, data + bytes);
}

void WriteSet(Solver& solver, const char* columns, const std::vector<double>& values, bool doublePrecision)
{
    const int32_t count = int32_t(values.size() / (std::strlen(columns) / 2));
    if (doublePrecision) {
        solver.PutSetData(1, columns, true, count, values.data());
    } else {
        std::vector<float> narrow(values.begin(), values.end());
        solver.PutSetData(1, columns, false, count, narrow.data());
    }
}

// Random u, v, w in [-1, 1] at the calculated nodes, 0 elsewhere, as set columns "auavaw".
std::vector<double> RandomField(const Block& b, uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> field(3 * b.Nodes(), 0.0);
    for (int z = -2; z <= b.n; ++z)
        for (int y = -2; y <= b.n; ++y)
            for (int x = -2; x <= b.n; ++x)
                if (b.Calculated(x, y, z))
                    for (int c = 0; c < 3; ++c)
                        field[3 * b.At(x, y, z) + size_t(c)] = value(random);
    return field;
}

// The material contrasts of the fixtures: one material, two in layers, three with holes.
struct Contrast {
    const char* name;
    std::function<int(int, int, int)> pattern;
};

std::vector<Contrast> Contrasts()
{
    return {
        {"steel", [](int, int, int) { return 1; }},
        {"steel and aluminium", [](int x, int y, int z) { return (x + 2 * y + z) % 3 == 0 ? 2 : 1; }},
        {"three materials and holes",
         [](int x, int y, int z) { return (x * 7 + y * 5 + z * 3) % 11 == 0 ? 0 : 1 + (x / 2 + y + z / 3) % 3; }},
    };
}

template <typename Backend>
std::unique_ptr<Solver> Load(Model& model, bool doublePrecision, SolverState* progress = nullptr,
                             int32_t configuration = Backend::Configurations()[1])
{
    std::unique_ptr<Solver> solver = Backend::Create(configuration, progress);
    solver->InitAnalysis(&model, doublePrecision, 0);
    return solver;
}

}  // namespace

template <typename Backend>
class SolverBackend : public ::testing::Test {
};

TYPED_TEST_SUITE(SolverBackend, SolverBackendTypes, SolverBackendNames);

TYPED_TEST(SolverBackend, RestStaysAtRest)
{
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        Block b(5, Contrasts()[2].pattern);
        auto solver = Load<TypeParam>(*b.model, dp);
        for (int s = 0; s < 25; ++s)
            solver->Iterate();
        for (double v : ReadSet(*solver, "u0v0w0u1v1w1u2v2w2"))
            ASSERT_EQ(v, 0.0);
    }
}

TYPED_TEST(SolverBackend, ImpulseReachesFaceAndEdgeNeighboursOnly)
{
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        Block b(6, Contrasts()[0].pattern);
        auto solver = Load<TypeParam>(*b.model, dp);
        std::vector<double> impulse(3 * b.Nodes(), 0.0);
        for (int c = 0; c < 3; ++c)
            impulse[3 * b.At(3, 3, 3) + size_t(c)] = 1.0;
        WriteSet(*solver, "auavaw", impulse, dp);
        solver->Iterate();
        const std::vector<double> now = ReadSet(*solver, "u0v0w0");
        for (int z = -2; z <= b.n; ++z)
            for (int y = -2; y <= b.n; ++y)
                for (int x = -2; x <= b.n; ++x) {
                    if (!b.HasEntry(x, y, z))
                        continue;
                    const size_t at = b.At(x, y, z);
                    const bool changed = now[3 * at] != 0 || now[3 * at + 1] != 0 || now[3 * at + 2] != 0;
                    const int dx = std::abs(x - 3), dy = std::abs(y - 3), dz = std::abs(z - 3);
                    const bool near = dx <= 1 && dy <= 1 && dz <= 1 && dx + dy + dz <= 2;
                    EXPECT_EQ(changed, near) << "node " << x << " " << y << " " << z;
                }
    }
}

TYPED_TEST(SolverBackend, SensorRecordsTheCurrentLevelAfterEveryStep)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        Block b(5, Contrasts()[1].pattern);
        TestModels::AddSensor(*b.model, 4, 2, 1, 3, "uvwm");
        auto solver = Load<TypeParam>(*b.model, dp);
        WriteSet(*solver, "auavaw", RandomField(b, seed), dp);
        std::vector<double> expected;
        for (int s = 0; s < 3; ++s) {
            solver->Iterate();
            const std::vector<double> now = ReadSet(*solver, "u0v0w0");
            for (int c = 0; c < 3; ++c)
                expected.push_back(now[3 * b.At(2, 1, 3) + size_t(c)]);
        }
        solver->FlushSensors();
        bool isDouble = !dp;
        uint32_t columns = 0;
        int32_t rows = 0;
        const void* data = solver->GetSensorData(4, &isDouble, &columns, &rows);
        ASSERT_EQ(isDouble, dp);
        ASSERT_EQ(columns, 4u);
        ASSERT_EQ(rows, 3);
        for (int r = 0; r < rows; ++r) {
            double v[4];
            for (int c = 0; c < 4; ++c)
                v[c] = dp ? static_cast<const double*>(data)[4 * r + c] : static_cast<const float*>(data)[4 * r + c];
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(v[c], expected[3 * size_t(r) + size_t(c)]) << "row " << r << " component " << c;
            // The magnitude may be rooted in single precision on a device.
            const double m = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            EXPECT_NEAR(v[3], m, 4 * m * 1.2e-7) << "row " << r;
        }
    }
}

TYPED_TEST(SolverBackend, TextDumpHoldsTheLevelsOfEveryCalculatedNode)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        Block b(4, Contrasts()[0].pattern);
        Dump d;
        d.id = 2;
        d.output = "u0w1v2";
        d.file.name = testing::TempDir() + "backend_dump_" + TypeParam::Name() + ".txt";
        d.file.notation = 0;
        b.model->dumps[2] = d;
        auto solver = Load<TypeParam>(*b.model, dp);
        WriteSet(*solver, "auavaw", RandomField(b, seed), dp);
        solver->Iterate();
        solver->Iterate();
        const std::vector<double> levels = ReadSet(*solver, "u0w1v2");
        solver->DumpData(2, 0, 0, "", "");

        std::ifstream in(d.file.name);
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_EQ(line, "x\ty\tz\tf\tU0\tW1\tV2");
        size_t rows = 0;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            int x, y, z;
            char f;
            std::string value[3];
            fields >> x >> y >> z >> f >> value[0] >> value[1] >> value[2];
            ASSERT_TRUE(b.Calculated(x, y, z)) << line;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(std::strtod(value[k].c_str(), nullptr), levels[3 * b.At(x, y, z) + size_t(k)]) << line;
            ++rows;
        }
        EXPECT_EQ(rows, size_t(b.n + 1) * (b.n + 1) * (b.n + 1));
        std::remove(d.file.name.c_str());
    }
}

TYPED_TEST(SolverBackend, ConfigurationsGiveBitIdenticalResults)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        std::vector<uint8_t> reference;
        for (int32_t configuration : TypeParam::Configurations()) {
            SCOPED_TRACE("configuration " + std::to_string(configuration));
            Block b(9, Contrasts()[2].pattern);
            Table* table = TestModels::AddTable(*b.model, -1, {0.5, -1.0, 2.0, 0.25}, dp);
            TestModels::AddActuator(*b.model, 4, 4, 4, table, 1, true, false, true);
            auto solver = Load<TypeParam>(*b.model, dp, nullptr, configuration);
            WriteSet(*solver, "auavaw", RandomField(b, seed), dp);
            for (int s = 0; s < 12; ++s)
                solver->Iterate();
            const std::vector<uint8_t> bytes = ReadSetBytes(*solver, "u0v0w0u1v1w1u2v2w2");
            if (reference.empty())
                reference = bytes;
            else
                EXPECT_TRUE(bytes == reference);
        }
    }
}

namespace {

// The discrete energy of the scheme between two levels, computed independently of the solver in
// long double from what it reports: kinetic ½ Σ m |u1 - u0|² / dt² with the node mass
// m = mean cell density · dx³, plus potential ½ u1 · K u0, where K u = -dx · S(u) and S is the
// reference stencil sum (ReferenceStencil.h).
// The leapfrog step conserves it exactly for a symmetric K; rounding makes it wander.
class Energy {
public:
    explicit Energy(const Block& b, Solver& solver) : block(b), materials(ReadSet(solver, "rhmuld")) {}

    long double Between(const std::vector<double>& older, const std::vector<double>& newer) const
    {
        const Block& b = block;
        long double kinetic = 0, potential = 0;
        for (int z = -1; z < b.n; ++z)
            for (int y = -1; y < b.n; ++y)
                for (int x = -1; x < b.n; ++x) {
                    if (!b.Calculated(x, y, z))
                        continue;
                    auto val = [&](int c, int dx, int dy, int dz) {
                        return (long double)older[3 * b.At(x + dx, y + dy, z + dz) + size_t(c)];
                    };
                    const ReferenceStencil st =
                        StencilAt(val, [&](int ca, int cb, int cc, long double& rho, long double& m, long double& l) {
                            const size_t cell = 3 * b.At(x + ca, y + cb, z + cc);
                            rho = materials[cell];
                            m = materials[cell + 1];
                            l = materials[cell + 2];
                        });
                    const long double mass = st.rhoSum / 8 * CellSize * CellSize * CellSize;
                    for (int c = 0; c < 3; ++c) {
                        const size_t i = 3 * b.At(x, y, z) + size_t(c);
                        const long double v = ((long double)newer[i] - older[i]) / TimeStep;
                        kinetic += mass * v * v / 2;
                        potential += (long double)newer[i] * -CellSize * st.sum[c] / 2;
                    }
                }
        return kinetic + potential;
    }

private:
    const Block& block;
    std::vector<double> materials;  // rh, mu, ld per node of set 1
};

}  // namespace

TYPED_TEST(SolverBackend, EnergyOfAFreeFieldStaysBounded)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    constexpr int Steps = 3000, Every = 100;
    for (const Contrast& contrast : Contrasts())
        for (bool dp : {true, false}) {
            SCOPED_TRACE(std::string(contrast.name) + (dp ? " double" : " single"));
            Block b(8, contrast.pattern);
            auto solver = Load<TypeParam>(*b.model, dp);
            const Energy energy(b, *solver);
            WriteSet(*solver, "auavaw", RandomField(b, seed), dp);
            long double first = 0, drift = 0;
            for (int s = 1; s <= Steps; ++s) {
                solver->Iterate();
                if (s % Every)
                    continue;
                const long double e = energy.Between(ReadSet(*solver, "u1v1w1"), ReadSet(*solver, "u0v0w0"));
                if (s == Every)
                    first = e;
                drift = std::max(drift, std::fabs(e - first) / first);
            }
            std::printf("%s %s, %s: energy drift over %d steps %.3Le\n", TypeParam::Name().c_str(), contrast.name,
                        dp ? "double" : "single", Steps, drift);
            EXPECT_GT(first, 0);
            EXPECT_LT(drift, dp ? TypeParam::DoubleEnergyDrift() : 1e-4L);
        }
}

namespace {

// The absorbing layer of a block test, restated from its description: faces of the box of cubes
// [0, n-1]^3 (node planes -1 and n-1), depth 0 at the inner edge to 1 at the face, a = strength x
// 2 pi f x dt / 2 x depth^profile summed over the faces at a node, and the cells' stiffness the
// product over the faces of 1 - (1 - stiffness) depth^profile at the cell's centre.
struct LayerShape {
    Absorbing section;
    int n = 0;

    double Depth(int k, double p) const
    {
        if (!((section.faces >> k) & 1))
            return 0.0;
        const double w = section.width;
        const double d = k % 2 ? (p - (n - 1 - w)) / w : ((-1 + w) - p) / w;
        return std::clamp(d, 0.0, 1.0);
    }
    double NodeA(int x, int y, int z) const
    {
        const double at[3] = {double(x), double(y), double(z)};
        double a = 0;
        for (int k = 0; k < 6; ++k)
            if (const double d = Depth(k, at[k / 2]); d > 0)
                a += section.strength * 2 * 3.141592653589793 * section.frequency * 1000 * TimeStep / 2
                     * std::pow(d, section.profile);
        return a;
    }
    // The cell of cube (x, y, z), centred half a cell below node (x, y, z).
    double CellStiffness(int x, int y, int z) const
    {
        const double at[3] = {x - 0.5, y - 0.5, z - 0.5};
        double s = 1;
        for (int k = 0; k < 6; ++k)
            if (const double d = Depth(k, at[k / 2]); d > 0)
                s *= 1 - (1 - section.stiffness) * std::pow(d, section.profile);
        return s;
    }
    // Whether the update of node (x, y, z) is not the standard one: damped, or a cell softened.
    bool Touches(int x, int y, int z) const
    {
        if (NodeA(x, y, z) > 0)
            return true;
        for (int k = 0; k < 8; ++k)
            if (CellStiffness(x + (k & 1), y + ((k >> 1) & 1), z + (k >> 2)) < 1)
                return true;
        return false;
    }
};

Absorbing LayerSection(uint8_t faces, int32_t width, double strength, double stiffness, double profile)
{
    Absorbing a;
    a.faces = faces;
    a.width = width;
    a.frequency = 1000;  // kHz: a = 0.24 strength at the face with the blocks' time step
    a.strength = strength;
    a.stiffness = stiffness;
    a.profile = profile;
    return a;
}

}  // namespace

// Settings of every kind: the default layer, one that damps hard and softens much with a step at
// the inner edge, one that only damps, one that only softens.
TYPED_TEST(SolverBackend, EnergyWithALayerNeverGrows)
{
    if (!TypeParam::AppliesLayer) {
        GTEST_SKIP() << "this solver leaves ABSORBING sections to the standard solvers";
    }
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    struct Setting {
        const char* name;
        Absorbing section;
        int steps;
        long double remaining;  // at most this share of the energy is left at the end
    };
    const Setting settings[] = {
        {"default", LayerSection(Absorbing::XMin | Absorbing::XMax | Absorbing::YMax | Absorbing::ZMin, 3, 3, 0.3, 2),
         TypeParam::LayerEnergySteps, 1e-3L},
        // Damped so hard that the layer's nodes hardly move: their strain energy stays.
        {"hard", LayerSection(Absorbing::AllFaces, 2, 1e4, 0.01, 0), 300, 0.9L},
        {"damping only", LayerSection(Absorbing::YMin | Absorbing::ZMax, 3, 30, 1, 1), 300, 0.2L},
        {"softening only", LayerSection(Absorbing::XMax, 2, 0, 0.05, 3), 300, 1.1L},
    };
    for (const Setting& setting : settings)
        for (bool dp : {true, false}) {
            SCOPED_TRACE(std::string(setting.name) + (dp ? " double" : " single"));
            // Free faces, holes and three materials, inside the layer too.
            Block b(4, Contrasts()[2].pattern);
            b.model->absorbing = setting.section;
            auto solver = Load<TypeParam>(*b.model, dp);
            const Energy energy(b, *solver);
            WriteSet(*solver, "auavaw", RandomField(b, seed), dp);
            long double first = 0, last = 0, worst = 0;
            for (int s = 1; s <= setting.steps; ++s) {
                solver->Iterate();
                // Every step at first, then every 200th (the energy costs more than the step).
                if (s > 1000 && s % 200)
                    continue;
                const long double e = energy.Between(ReadSet(*solver, "u1v1w1"), ReadSet(*solver, "u0v0w0"));
                if (s == 1)
                    first = e;
                else
                    worst = std::max(worst, (e - last) / first);
                last = e;
            }
            std::printf("%s %s, %s: largest rise of the energy in one step %.3Le of the first, last %.3Le\n",
                        TypeParam::Name().c_str(), setting.name, dp ? "double" : "single", worst, last / first);
            EXPECT_GT(first, 0);
            // Rounding alone: the undamped scheme's energy wanders by about this much a step.
            EXPECT_LE(worst, dp ? TypeParam::DoubleEnergyDrift() / 10 : 2e-6L);
            EXPECT_LT(last, setting.remaining * first);
        }
}

TYPED_TEST(SolverBackend, OutsideTheLayerTheUpdateStaysBitForBit)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    constexpr int Steps = 3;
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        LayerShape shape{LayerSection(Absorbing::XMin | Absorbing::YMax | Absorbing::ZMax, 3, 3, 0.3, 2), 11};
        std::vector<double> levels[2];
        for (int with = 0; with < 2; ++with) {
            Block b(shape.n, Contrasts()[2].pattern);
            if (with)
                b.model->absorbing = shape.section;
            auto solver = Load<TypeParam>(*b.model, dp);
            WriteSet(*solver, "auavaw", RandomField(b, seed), dp);
            for (int s = 0; s < Steps; ++s)
                solver->Iterate();
            levels[with] = ReadSet(*solver, "u0v0w0");
        }
        if (!TypeParam::AppliesLayer) {
            // The damping solver keeps its own meaning: the section changes nothing there.
            EXPECT_TRUE(levels[0] == levels[1]);
            continue;
        }
        Block b(shape.n, Contrasts()[2].pattern);
        size_t same = 0, touched = 0, differ = 0;
        for (int z = -1; z < shape.n; ++z)
            for (int y = -1; y < shape.n; ++y)
                for (int x = -1; x < shape.n; ++x) {
                    if (!b.Calculated(x, y, z))
                        continue;
                    // Within `Steps` nodes of a node the layer changes, the change may have arrived.
                    bool near = false;
                    for (int c = -Steps; c <= Steps && !near; ++c)
                        for (int bb = -Steps; bb <= Steps && !near; ++bb)
                            for (int a = -Steps; a <= Steps && !near; ++a)
                                near = shape.Touches(x + a, y + bb, z + c);
                    const size_t at = 3 * b.At(x, y, z);
                    const bool equal = std::equal(levels[0].begin() + long(at), levels[0].begin() + long(at) + 3,
                                                  levels[1].begin() + long(at));
                    if (!near) {
                        EXPECT_TRUE(equal) << "node " << x << " " << y << " " << z;
                        ++same;
                    } else if (shape.Touches(x, y, z)) {
                        ++touched;
                        differ += !equal;
                    }
                }
        EXPECT_GT(same, 20u);
        EXPECT_GT(touched, 100u);
        EXPECT_EQ(differ, touched);
    }
}

TYPED_TEST(SolverBackend, LayerNodesTakeTheDampedStep)
{
    if (!TypeParam::AppliesLayer) {
        GTEST_SKIP() << "this solver leaves ABSORBING sections to the standard solvers";
    }
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        // Damping alone (stiffness 1), so a layer node's undamped new value is the run's without layer.
        LayerShape shape{LayerSection(Absorbing::XMax | Absorbing::YMin | Absorbing::ZMin, 4, 3, 1, 2), 7};
        std::vector<double> next[2], previous;
        for (int with = 0; with < 2; ++with) {
            Block b(shape.n, Contrasts()[1].pattern);
            if (with)
                b.model->absorbing = shape.section;
            auto solver = Load<TypeParam>(*b.model, dp);
            WriteSet(*solver, "auavaw", RandomField(b, seed), dp);
            solver->Iterate();
            WriteSet(*solver, "auavaw", RandomField(b, seed + 1), dp);
            solver->Iterate();
            next[with] = ReadSet(*solver, "u0v0w0");
            // The level before the second step's previous one: the first field, now the third level.
            previous = ReadSet(*solver, "u2v2w2");
        }
        Block b(shape.n, Contrasts()[1].pattern);
        size_t layerNodes = 0;
        for (int z = -1; z < shape.n; ++z)
            for (int y = -1; y < shape.n; ++y)
                for (int x = -1; x < shape.n; ++x) {
                    if (!b.Calculated(x, y, z))
                        continue;
                    const double a = shape.NodeA(x, y, z);
                    if (!(a > 0))
                        continue;
                    ++layerNodes;
                    for (int c = 0; c < 3; ++c) {
                        const size_t i = 3 * b.At(x, y, z) + size_t(c);
                        // (1 + a) u^{n+1} = undamped + a u^{n-1}, with a and 1 / (1 + a) rounded once.
                        const double expected =
                            dp ? (next[0][i] + a * previous[i]) * (1.0 / (1.0 + a))
                               : double((float(next[0][i]) + float(a) * float(previous[i])) * float(1.0 / (1.0 + a)));
                        // a itself may round differently in its last bit here and in the library.
                        const double scale = std::fabs(next[0][i]) + std::fabs(previous[i]);
                        EXPECT_NEAR(next[1][i], expected, 4 * scale * (dp ? 2.3e-16 : 1.2e-7))
                            << "node " << x << " " << y << " " << z << " component " << c;
                    }
                }
        EXPECT_GT(layerNodes, 200u);
    }
}

TYPED_TEST(SolverBackend, ConfigurationsGiveBitIdenticalResultsWithALayer)
{
    if (!TypeParam::AppliesLayer) {
        GTEST_SKIP() << "this solver leaves ABSORBING sections to the standard solvers";
    }
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        std::vector<uint8_t> reference;
        for (int32_t configuration : TypeParam::Configurations()) {
            SCOPED_TRACE("configuration " + std::to_string(configuration));
            Block b(9, Contrasts()[2].pattern);
            b.model->absorbing = LayerSection(Absorbing::AllFaces, 3, 3, 0.3, 2);
            auto solver = Load<TypeParam>(*b.model, dp, nullptr, configuration);
            WriteSet(*solver, "auavaw", RandomField(b, seed), dp);
            for (int s = 0; s < 12; ++s)
                solver->Iterate();
            const std::vector<uint8_t> bytes = ReadSetBytes(*solver, "u0v0w0u1v1w1u2v2w2rhmuld");
            if (reference.empty())
                reference = bytes;
            else
                EXPECT_TRUE(bytes == reference);
        }
    }
}

namespace {

// The update of one calculated node written out plainly from its statement, in the element type,
// one operation after the other in the stated order. `at(column, dx, dy, dz)` reads a column of
// the set row "rhmuldu0v0w0u1v1w1" (0..8) at the node (dx, dy, dz) away.
template <typename T, typename At>
void PlainUpdate(const At& at, T dt2, T dx2, T next[3])
{
    enum { Rh = 0, Mu = 1, Ld = 2, U0 = 3, U1 = 6 };
    const int cells[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    T rSum = 0, mSum = 0, lSum = 0;
    for (const auto& k : cells) {
        rSum = rSum + at(Rh, k[0], k[1], k[2]);
        mSum = mSum + at(Mu, k[0], k[1], k[2]);
        lSum = lSum + at(Ld, k[0], k[1], k[2]);
    }
    const T C = dt2 / (rSum * T(0.125) * dx2);
    const T G = T(2) * (T(1) - ((lSum + T(2) * mSum) * T(0.125) + mSum * T(0.25)) * C);
    auto u = [&](int dx, int dy, int dz) { return at(U0, dx, dy, dz); };
    auto v = [&](int dx, int dy, int dz) { return at(U0 + 1, dx, dy, dz); };
    auto w = [&](int dx, int dy, int dz) { return at(U0 + 2, dx, dy, dz); };
    const T u0c = u(0, 0, 0), v0c = v(0, 0, 0), w0c = w(0, 0, 0);
    T sU = 0, sV = 0, sW = 0;
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2)
            for (int sz = -1; sz <= 1; sz += 2) {
                const int a = (sx + 1) / 2, b = (sy + 1) / 2, c = (sz + 1) / 2;
                const T l = at(Ld, a, b, c), m = at(Mu, a, b, c);
                const T xy = T(sx * sy), xz = T(sx * sz), yz = T(sy * sz);
                sU = sU
                     + (T(2) * (l + T(2) * m) * u(sx, 0, 0) + T(2) * m * u(0, sy, 0) + T(2) * m * u(0, 0, sz)
                        + xy * ((l + m) * (v(sx, sy, 0) - v0c) + (l - m) * (v(0, sy, 0) - v(sx, 0, 0)))
                        + xz * ((l + m) * (w(sx, 0, sz) - w0c) + (l - m) * (w(0, 0, sz) - w(sx, 0, 0))));
                sV = sV
                     + (T(2) * (l + T(2) * m) * v(0, sy, 0) + T(2) * m * v(0, 0, sz) + T(2) * m * v(sx, 0, 0)
                        + xy * ((l + m) * (u(sx, sy, 0) - u0c) + (l - m) * (u(sx, 0, 0) - u(0, sy, 0)))
                        + yz * ((l + m) * (w(0, sy, sz) - w0c) + (l - m) * (w(0, 0, sz) - w(0, sy, 0))));
                sW = sW
                     + (T(2) * (l + T(2) * m) * w(0, 0, sz) + T(2) * m * w(0, sy, 0) + T(2) * m * w(sx, 0, 0)
                        + yz * ((l + m) * (v(0, sy, sz) - v0c) + (l - m) * (v(0, sy, 0) - v(0, 0, sz)))
                        + xz * ((l + m) * (u(sx, 0, sz) - u0c) + (l - m) * (u(sx, 0, 0) - u(0, 0, sz))));
            }
    next[0] = G * u0c - at(U1, 0, 0, 0) + (sU * C) * T(0.125);
    next[1] = G * v0c - at(U1 + 1, 0, 0, 0) + (sV * C) * T(0.125);
    next[2] = G * w0c - at(U1 + 2, 0, 0, 0) + (sW * C) * T(0.125);
}

template <typename T, typename Backend>
void CheckUpdateBitForBit(uint64_t seed)
{
    const bool dp = sizeof(T) == 8;
    Block b(6, Contrasts()[2].pattern);
    auto solver = Load<Backend>(*b.model, dp);
    // Materials differ at every node, so that summing them in another order changes the bits.
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> factor(0.5, 1.5);
    std::vector<double> materials;
    for (size_t i = 0; i < b.Nodes(); ++i) {
        const double rho = Steel.rho * factor(random), cT = Steel.cT * factor(random), cL = cT * (1.1 + factor(random));
        materials.push_back(rho);
        materials.push_back(rho * cT * cT);
        materials.push_back(rho * (cL * cL - 2 * cT * cT));
    }
    WriteSet(*solver, "rhmuld", materials, dp);
    WriteSet(*solver, "auavaw", RandomField(b, seed + 1), dp);
    // One step so that the level one back is not zero either.
    solver->Iterate();
    const std::vector<double> now = ReadSet(*solver, "rhmuldu0v0w0u1v1w1");
    solver->Iterate();
    const std::vector<double> after = ReadSet(*solver, "u0v0w0");
    const T dt2 = T(TimeStep * TimeStep), dx2 = T(CellSize * CellSize);
    // The solver flushes subnormal numbers to zero; so does its restatement.
    const zdev::FlushSubnormals flush;
    size_t checked = 0;
    for (int z = -1; z < b.n; ++z)
        for (int y = -1; y < b.n; ++y)
            for (int x = -1; x < b.n; ++x) {
                if (!b.Calculated(x, y, z))
                    continue;
                auto at = [&](int column, int dx, int dy, int dz) {
                    return T(now[9 * b.At(x + dx, y + dy, z + dz) + size_t(column)]);
                };
                T next[3];
                PlainUpdate<T>(at, dt2, dx2, next);
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(T(after[3 * b.At(x, y, z) + size_t(c)]), next[c])
                        << "node " << x << " " << y << " " << z << " component " << c;
                ++checked;
            }
    EXPECT_GT(checked, 100u);
}

}  // namespace

TYPED_TEST(SolverBackend, UpdateIsTheStatedFormulaBitForBit)
{
    if (!TypeParam::ElementTypeArithmetic)
        GTEST_SKIP() << "device rounding rules: GPUSolver.TheDeviceArithmeticMatchesItsPlainRestatementBitForBit";
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    CheckUpdateBitForBit<double, TypeParam>(seed);
    CheckUpdateBitForBit<float, TypeParam>(seed);
}

namespace {

// A field of values up to 8 times the smallest normal number of T, some below it. Every result the
// solver computes must then be 0 or normal; where the backend computes in the element type alone,
// exactly what the plain update gives with subnormals flushed (inputs read as 0, results stored as
// 0), which the same update without flushing would have given otherwise at most nodes.
template <typename T, typename Backend>
void CheckSubnormalsFlushed(uint64_t seed)
{
    const bool dp = sizeof(T) == 8;
    const T tiny = std::numeric_limits<T>::min();
    Block b(6, Contrasts()[2].pattern);
    auto solver = Load<Backend>(*b.model, dp);
    std::vector<double> field = RandomField(b, seed);
    for (double& v : field)
        v = double(T(v * 8 * double(tiny)));
    WriteSet(*solver, "auavaw", field, dp);
    solver->Iterate();
    const std::vector<double> now = ReadSet(*solver, "rhmuldu0v0w0u1v1w1");
    solver->Iterate();
    // The two levels computed here (the third still holds the field written above).
    const std::vector<uint8_t> bytes = ReadSetBytes(*solver, "u0v0w0u1v1w1");
    std::vector<T> levels(bytes.size() / sizeof(T));
    std::memcpy(levels.data(), bytes.data(), bytes.size());
    size_t zeros = 0;
    for (T v : levels) {
        ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << v;
        zeros += v == T(0);
    }
    if (!Backend::ElementTypeArithmetic)
        return;
    const T dt2 = T(TimeStep * TimeStep), dx2 = T(CellSize * CellSize);
    size_t flushed = 0, changed = 0;
    for (int z = -1; z < b.n; ++z)
        for (int y = -1; y < b.n; ++y)
            for (int x = -1; x < b.n; ++x) {
                if (!b.Calculated(x, y, z))
                    continue;
                auto at = [&](int column, int dx, int dy, int dz) {
                    return T(now[9 * b.At(x + dx, y + dy, z + dz) + size_t(column)]);
                };
                T plain[3], next[3];
                PlainUpdate<T>(at, dt2, dx2, plain);
                {
                    const zdev::FlushSubnormals flush;
                    PlainUpdate<T>(at, dt2, dx2, next);
                }
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(levels[6 * b.At(x, y, z) + size_t(c)], next[c])
                        << "node " << x << " " << y << " " << z << " component " << c;
                    flushed += std::fpclassify(plain[c]) == FP_SUBNORMAL && next[c] == T(0);
                    changed += plain[c] != next[c];
                }
            }
    EXPECT_GT(flushed, 10u) << "results must reach below the normal range";
    EXPECT_GT(changed, 100u) << "flushed intermediates must change results";
    EXPECT_GE(zeros, flushed);
}

}  // namespace

TYPED_TEST(SolverBackend, SubnormalResultsAreFlushedToZero)
{
    if (!ZDEV_FLUSH_SUBNORMALS)
        GTEST_SKIP() << "subnormals are flushed on x86-64 only";
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    CheckSubnormalsFlushed<double, TypeParam>(seed);
    CheckSubnormalsFlushed<float, TypeParam>(seed);
}

TYPED_TEST(SolverBackend, ForceActuatorAddsToTheUpdateWhereAbsoluteReplacesIt)
{
    // An actuator on u and v (not w) at the centre of a moving field; the same field without it
    // is the reference. Sample 0.75 times amplitude 2.
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    const double s = 1.5, factors[3] = {3.0, -0.5, 7.0};
    for (bool dp : {true, false})
        for (int method : {1, 2}) {
            SCOPED_TRACE(std::string(dp ? "double" : "single") + (method == 2 ? " absolute" : " force"));
            auto run = [&](bool withActuator) {
                Block b(5, Contrasts()[1].pattern);
                if (withActuator) {
                    Table* table = TestModels::AddTable(*b.model, -1, {0.75, 0.25}, dp);
                    Actuator& a = TestModels::AddActuator(*b.model, 2, 2, 2, table, method, true, true, false);
                    a.amplitude = 2.0;
                    a.factorU = factors[0];
                    a.factorV = factors[1];
                    a.factorW = factors[2];
                }
                auto solver = Load<TypeParam>(*b.model, dp);
                WriteSet(*solver, "auavaw", RandomField(b, seed), dp);
                solver->Iterate();
                return std::make_pair(ReadSet(*solver, "u0v0w0"), b.At(2, 2, 2));
            };
            const auto [still, node] = run(false);
            const auto [excited, same] = run(true);
            ASSERT_EQ(node, same);
            for (size_t i = 0; i < still.size(); ++i) {
                const size_t c = i % 3;
                double expected = still[i];
                if (i / 3 == node && c < 2) {
                    // s and the factor in the element type, then their product, then the sum.
                    const double added = dp ? s * factors[c] : double(float(s) * float(factors[c]));
                    if (method == 2)
                        expected = added;
                    else
                        expected = dp ? still[i] + added : double(float(still[i]) + float(added));
                    ASSERT_NE(still[i], 0.0) << "the update must have moved the actuator's node";
                }
                EXPECT_EQ(excited[i], expected) << "node " << i / 3 << " component " << c;
            }
        }
}

TYPED_TEST(SolverBackend, FourPointPiezoCombinesAllFourSources)
{
    // Patch in the plane z = 2 based at (0, 0, 2); sources at X in {0, 3} and Y in {0, 4}, the
    // pending point (1, 1) has neither a row nor a column pair and takes all four. Its weights
    // are LL (1 - c0) + (1 - c1), LR c1 + (1 - c3), UL c0 + (1 - c2), UR c2 + c3 over 4, with
    // c0 = c3 = 2/3 and c1 = c2 = 3/4: 7/48, 13/48, 11/48, 17/48.
    const double sources[4] = {1, 10, 100, 1000};  // LL, LR, UL, UR samples along x
    const int16_t at[4][2] = {{0, 0}, {3, 0}, {0, 4}, {3, 4}};
    const double perDirection[3] = {1, 2, -4};
    const double amplitude = 2;
    for (bool dp : {true, false})
        for (int method : {1, 2}) {
            SCOPED_TRACE(std::string(dp ? "double" : "single") + (method == 2 ? " absolute" : " force"));
            Block b(5, Contrasts()[0].pattern);
            std::vector<std::pair<int, std::vector<double>>> tables;
            std::vector<TestModels::PiezoPoint> points;
            for (int k = 0; k < 4; ++k) {
                for (int d = 0; d < 3; ++d)
                    tables.push_back({1 + 3 * k + d, {sources[k] * perDirection[d]}});
                points.push_back({at[k][0], at[k][1], uint16_t(1 + 3 * k), uint16_t(2 + 3 * k), uint16_t(3 + 3 * k)});
            }
            points.push_back({1, 1, 0, 0, 0});
            Piezo& p = TestModels::AddPiezo(*b.model, 7, 0, 0, 2, 'z', method, tables, points, dp);
            p.amplitude = amplitude;
            auto solver = Load<TypeParam>(*b.model, dp);
            // From rest the update gives 0: after one step the field is what the piezo put there.
            solver->Iterate();
            const std::vector<double> u = ReadSet(*solver, "u0v0w0");
            const double pending =
                amplitude * (7 * sources[0] + 13 * sources[1] + 11 * sources[2] + 17 * sources[3]) / 48;
            for (int d = 0; d < 3; ++d) {
                SCOPED_TRACE("direction " + std::to_string(d));
                const double expected = pending * perDirection[d];
                EXPECT_NEAR(u[3 * b.At(1, 1, 2) + size_t(d)], expected, std::fabs(expected) * (dp ? 1e-14 : 1e-6));
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(u[3 * b.At(at[k][0], at[k][1], 2) + size_t(d)], amplitude * sources[k] * perDirection[d]);
            }
            // Nothing else moved.
            size_t moved = 0;
            for (double value : u)
                moved += value != 0.0;
            EXPECT_EQ(moved, 5u * 3);
        }
}

// The look at the whole field finds a value that is not finite at any calculated node, where no
// sensor is, and names that node; it reads the current level only.
TYPED_TEST(SolverBackend, FieldCheckFindsValuesThatAreNotFiniteAnywhere)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        Block b(6, Contrasts()[2].pattern);
        auto solver = Load<TypeParam>(*b.model, dp);
        uint64_t calculated = 0;
        for (int z = -2; z <= b.n; ++z)
            for (int y = -2; y <= b.n; ++y)
                for (int x = -2; x <= b.n; ++x)
                    calculated += b.Calculated(x, y, z);
        FieldCheckInfo f = solver->CheckField();
        EXPECT_EQ(f.nonFinite, 0u);
        EXPECT_EQ(f.values, 3 * calculated);
        EXPECT_EQ(f.largest, 0.0);

        ASSERT_TRUE(b.Calculated(4, 1, 5));
        std::vector<double> field = RandomField(b, seed);
        double largest = 0.0;
        for (int z = -2; z <= b.n; ++z)
            for (int y = -2; y <= b.n; ++y)
                for (int x = -2; x <= b.n; ++x)
                    if (b.Calculated(x, y, z) && !(x == 4 && y == 1 && z == 5))
                        for (int c = 0; c < 3; ++c)
                            largest = std::max(largest, std::fabs(double(dp ? field[3 * b.At(x, y, z) + size_t(c)]
                                                                            : float(field[3 * b.At(x, y, z) + c]))));
        field[3 * b.At(4, 1, 5) + 1] = std::numeric_limits<double>::quiet_NaN();
        field[3 * b.At(4, 1, 5) + 2] = -std::numeric_limits<double>::infinity();
        field[3 * b.At(4, 1, 5)] = 0.0;
        WriteSet(*solver, "auavaw", field, dp);
        f = solver->CheckField();
        EXPECT_EQ(f.nonFinite, 2u);
        EXPECT_EQ(f.values, 3 * calculated);
        EXPECT_EQ(f.largest, largest);
        EXPECT_EQ(f.x, 4);
        EXPECT_EQ(f.y, 1);
        EXPECT_EQ(f.z, 5);
        // A step spreads it to the neighbours, and the look sees them all.
        solver->Iterate();
        EXPECT_GT(solver->CheckField().nonFinite, 2u);
    }
}
