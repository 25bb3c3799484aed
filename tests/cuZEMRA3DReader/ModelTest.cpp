#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Reader/ReaderCore.h"

namespace {

// Opens the reader-only operations of the model classes to the tests.
struct Build : ReaderCore {
    using ReaderCore::AddMaterial;
    using ReaderCore::AddPiezoPoint;
    using ReaderCore::AllocateTable;
    using ReaderCore::AllocCubes;
    using ReaderCore::AllocDampingCubes;
    using ReaderCore::SetPiezoCount;
};

}  // namespace

TEST(Material, Format0DerivesLameConstants)
{
    Material m("steel");
    m.SetFormat0(7.85e-6, 5.9e6, 3.2e6);
    EXPECT_FALSE(m.temperatureDependent);
    EXPECT_DOUBLE_EQ(m.mu, 7.85e-6 * 3.2e6 * 3.2e6);
    EXPECT_DOUBLE_EQ(m.lambda, 7.85e-6 * (5.9e6 * 5.9e6 - 2 * 3.2e6 * 3.2e6));
    EXPECT_EQ(m.density, 7.85e-6);
    EXPECT_EQ(m.longitudinalVelocity, 5.9e6);
    EXPECT_EQ(m.transverseVelocity, 3.2e6);
}

TEST(Material, Format1WithPoissonQuarterHasVelocityRatioSqrt3)
{
    Material m;
    m.SetFormat1(2.7e-6, 70e9, 0.25);
    EXPECT_NEAR(m.longitudinalVelocity / m.transverseVelocity, std::sqrt(3.0), 1e-12);
    // mu = E / (2 (1 + nu)) and, for nu = 1/4, lambda = mu.
    EXPECT_DOUBLE_EQ(m.mu, 70e9 / 2.5);
    EXPECT_NEAR(m.lambda / m.mu, 1.0, 1e-12);
    // Hand value: cL^2 = E (1 - nu) / ((1 + nu)(1 - 2 nu) rho) = 70e9 * 0.75 / (1.25 * 0.5 * 2.7e-6).
    EXPECT_NEAR(m.longitudinalVelocity, std::sqrt(70e9 * 0.75 / (0.625 * 2.7e-6)), 1e-3);
}

TEST(Material, ConstantCoefficientsGiveTheSameMaterialAtAnyTemperature)
{
    const double rho[3] = {0, 0, 7.8e-6};
    const double young[3] = {0, 0, 210e9};
    const double poisson[3] = {0, 0, 0.3};
    Material m("t");
    m.SetFormat2(rho, young, poisson);
    EXPECT_TRUE(m.temperatureDependent);
    EXPECT_EQ(m.density, 0.0);  // the five values are left alone

    Material constant;
    constant.SetFormat1(7.8e-6, 210e9, 0.3);
    for (double T : {-40.0, 0.0, 25.0, 300.0}) {
        const Material at(m, T);
        EXPECT_EQ(at.name, "");
        EXPECT_FALSE(at.temperatureDependent);
        EXPECT_DOUBLE_EQ(at.density, constant.density) << T;
        EXPECT_DOUBLE_EQ(at.longitudinalVelocity, constant.longitudinalVelocity) << T;
        EXPECT_DOUBLE_EQ(at.transverseVelocity, constant.transverseVelocity) << T;
        EXPECT_DOUBLE_EQ(at.mu, constant.mu) << T;
        EXPECT_DOUBLE_EQ(at.lambda, constant.lambda) << T;
    }
}

TEST(Material, QuadraticCoefficientsAreEvaluatedAtTemperature)
{
    const double rho[3] = {1e-12, 2e-10, 7e-6};
    const double young[3] = {0, -1e7, 200e9};
    const double poisson[3] = {0, 1e-4, 0.28};
    Material m;
    m.SetFormat2(rho, young, poisson);
    const Material at(m, 100.0);
    Material expected;
    expected.SetFormat1(1e-12 * 1e4 + 2e-10 * 100 + 7e-6, -1e7 * 100 + 200e9, 1e-4 * 100 + 0.28);
    EXPECT_DOUBLE_EQ(at.density, expected.density);
    EXPECT_DOUBLE_EQ(at.mu, expected.mu);
    EXPECT_DOUBLE_EQ(at.lambda, expected.lambda);
}

TEST(Material, DefaultIsUnknownAndZero)
{
    const Material m;
    EXPECT_EQ(m.name, "<unknown>");
    EXPECT_FALSE(m.temperatureDependent);
    EXPECT_EQ(m.longitudinalVelocity + m.transverseVelocity + m.density + m.mu + m.lambda, 0.0);
}

TEST(MaterialRepository, StartsWithAirAtFileIndexZero)
{
    const MaterialRepository r;
    ASSERT_EQ(r.Count(), 1);
    EXPECT_EQ(r[0].name, "Air");
    EXPECT_EQ(r[0].density, 1.225e-6);
    EXPECT_EQ(r[0].longitudinalVelocity, 343000.0);
    EXPECT_EQ(r[0].transverseVelocity, 343000.0);
    EXPECT_TRUE(r.MaterialDefined(0));
    EXPECT_EQ(r.File2Vec(0), 0);
    EXPECT_EQ(r.Vec2File(0), 0);
    for (int i = 1; i < 256; ++i) {
        EXPECT_FALSE(r.MaterialDefined(i));
        EXPECT_EQ(r.File2Vec(i), -1);
        EXPECT_EQ(r.Vec2File(i), -1);
    }
    EXPECT_STREQ(r.GetWarnings(), "");
}

TEST(MaterialRepository, AddFillsBothMaps)
{
    MaterialRepository r;
    Material steel("steel");
    steel.SetFormat0(7.85e-6, 5.9e6, 3.2e6);
    r.Add(steel, 7);
    Material alu("alu");
    r.Add(alu, 3);
    EXPECT_EQ(r.Count(), 3);
    EXPECT_EQ(r.File2Vec(7), 1);
    EXPECT_EQ(r.File2Vec(3), 2);
    EXPECT_EQ(r.Vec2File(1), 7);
    EXPECT_EQ(r.Vec2File(2), 3);
    EXPECT_TRUE(r.MaterialDefined(7));
    EXPECT_FALSE(r.MaterialDefined(4));
    EXPECT_EQ(r[1].name, "steel");
    EXPECT_FALSE(r.TemperatureDependent(1));
    // The private append leaves the maps alone.
    EXPECT_EQ(Build::AddMaterial(r, alu), 3);
    EXPECT_EQ(r.Vec2File(3), -1);
}

TEST(MaterialRepository, PrepareWarnings)
{
    MaterialRepository r;
    r.PrepareWarnings(25.0);
    EXPECT_STREQ(r.GetWarnings(), "");

    r.Add(Material("a"), 5);
    r.Add(Material("b"), 9);
    r.SetTempMissing(1);
    r.PrepareWarnings(25.0);
    EXPECT_STREQ(r.GetWarnings(), "Missing temperatures for temperature-dependent definition of material #5. "
                                  "Room temperature (25.0 deg C) assumed.\n");

    // Missing lines come first, then ignored ones, each in position order; position 0 never warns.
    r.SetTempIgnored(2);
    r.SetTempIgnored(1);
    r.SetTempIgnored(0);
    r.PrepareWarnings(-3.25);
    EXPECT_STREQ(r.GetWarnings(), "Missing temperatures for temperature-dependent definition of material #5. "
                                  "Room temperature (-3.2 deg C) assumed.\n"
                                  "Temperatures of cells made of material #5 were ignored, because material is "
                                  "defined as non-temperature dependent.\n"
                                  "Temperatures of cells made of material #9 were ignored, because material is "
                                  "defined as non-temperature dependent.\n");

    r.ClearTemperaturesInfo();
    r.PrepareWarnings(25.0);
    EXPECT_STREQ(r.GetWarnings(), "");
}

TEST(Bounds, UpdateInflateNormalize)
{
    Bounds b;
    EXPECT_FALSE(b.defined);
    b.Update(3, 4, 5);
    EXPECT_TRUE(b.defined);
    EXPECT_EQ(b.minX, 3);
    EXPECT_EQ(b.maxX, 3);
    EXPECT_EQ(b.minY, 4);
    EXPECT_EQ(b.maxY, 4);
    EXPECT_EQ(b.minZ, 5);
    EXPECT_EQ(b.maxZ, 5);

    b.Update(10, 12, 14);
    b.Update(7, 4, 9);
    b.Inflate(2);
    b.Normalize();
    EXPECT_TRUE(b.normalized);
    EXPECT_EQ(b.minX, 0);
    EXPECT_EQ(b.minY, 0);
    EXPECT_EQ(b.minZ, 0);
    EXPECT_EQ(b.maxX, 11);
    EXPECT_EQ(b.maxY, 12);
    EXPECT_EQ(b.maxZ, 13);
    EXPECT_EQ(b.offsetX, -1);
    EXPECT_EQ(b.offsetY, -2);
    EXPECT_EQ(b.offsetZ, -3);
}

TEST(Bounds, UpdateLowersMinimaOfNegativePoints)
{
    Bounds b;
    b.Update(0, 0, 0);
    b.Update(-5, 2, -32768);
    EXPECT_EQ(b.minX, -5);
    EXPECT_EQ(b.maxY, 2);
    EXPECT_EQ(b.minZ, -32768);
    const Bounds::Norm n;
    EXPECT_EQ(n.first, 0);
    EXPECT_EQ(n.second, 0);
}

TEST(Cubes, PackedRecordsAndTemperatures)
{
    Cubes c;
    EXPECT_EQ(c.CubesCount(), 0u);
    EXPECT_EQ(c.CubesPtr(), nullptr);
    EXPECT_EQ(c.TemperaturesPtr(), nullptr);

    Build::AllocCubes(c, 3, true);
    ASSERT_EQ(c.CubesCount(), 3u);
    ASSERT_NE(c.TemperaturesPtr(), nullptr);
    *c.GetCube(1) = Cube{-2, 0x1234, 7, 200};
    c.TemperaturesPtr()[2] = 81.5;

    // Byte layout: record 1 starts at byte 7, little-endian int16 fields, then the material byte.
    const uint8_t* bytes = c.CubesPtr();
    const uint8_t expected[7] = {0xFE, 0xFF, 0x34, 0x12, 0x07, 0x00, 200};
    EXPECT_EQ(std::memcmp(bytes + 7, expected, 7), 0);
    EXPECT_EQ(c.GetTemperature(2), 81.5);

    c.Free();
    EXPECT_EQ(c.CubesCount(), 0u);
    EXPECT_EQ(c.CubesPtr(), nullptr);
    EXPECT_EQ(c.TemperaturesPtr(), nullptr);
}

TEST(Cubes, WithoutTemperaturesHasNoTemperatureArray)
{
    Cubes c;
    Build::AllocCubes(c, 2, false);
    EXPECT_EQ(c.CubesCount(), 2u);
    EXPECT_EQ(c.TemperaturesPtr(), nullptr);
}

TEST(Cubes, DampingRecordHoldsUnalignedDouble)
{
    Cubes c;
    Build::AllocDampingCubes(c, 2);
    ASSERT_EQ(c.DampingCubesCount(), 2u);
    *c.GetDampingCube(1) = DampingCube{1, 2, 3, 4, 0.125};
    const uint8_t* record = c.DampingCubesPtr() + 15;
    double damping = 0;
    std::memcpy(&damping, record + 7, sizeof damping);
    EXPECT_EQ(damping, 0.125);
    EXPECT_EQ(record[6], 4);
    EXPECT_EQ(record[0], 1);
}

TEST(Cubes, ImpossibleSizeRaisesOutOfMemory)
{
    Cubes c;
    try {
        Build::AllocCubes(c, UINT64_MAX / 2, false);
        FAIL() << "allocated";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), 102);
        EXPECT_STREQ(e.what(), "Out of memory.");
    }
    EXPECT_EQ(c.CubesCount(), 0u);
    EXPECT_THROW(Build::AllocDampingCubes(c, UINT64_MAX / 8), Exception);
    EXPECT_EQ(c.DampingCubesCount(), 0u);
}

TEST(Table, SinglePrecisionSamplesAreWidened)
{
    Table t(4, 3);
    Build::AllocateTable(t, false);
    EXPECT_FALSE(t.doublePrecision);
    EXPECT_EQ(t.elementSize, 4u);
    float* samples = static_cast<float*>(t.samples);
    samples[0] = 0.1f;
    samples[2] = -1.5f;
    EXPECT_EQ(t.Get(0), static_cast<double>(0.1f));
    EXPECT_NE(t.Get(0), 0.1);
    EXPECT_EQ(t.Get(2), -1.5);
}

TEST(Table, DoublePrecisionSamples)
{
    Table t;
    EXPECT_EQ(t.id, -1);
    EXPECT_TRUE(t.doublePrecision);
    t.count = 2;
    Build::AllocateTable(t, true);
    EXPECT_EQ(t.elementSize, 8u);
    static_cast<double*>(t.samples)[1] = 0.1;
    EXPECT_EQ(t.Get(1), 0.1);
    t.count = UINT64_MAX / 4;
    EXPECT_THROW(Build::AllocateTable(t, true), Exception);
}

TEST(PiezoData, KeyPacksBothCoordinates)
{
    EXPECT_EQ(PiezoData::Key(-1, 2), 196607u);
    EXPECT_EQ(PiezoData::Key(-1, 2), 0x2FFFFu);
    EXPECT_EQ(PiezoData::Key(5, 0), 5u);
    EXPECT_EQ(PiezoData::Key(0, -1), 0xFFFF0000u);
}

TEST(PiezoData, DuplicatedPointIsRejected)
{
    PiezoData d;
    Build::SetPiezoCount(d, 4);
    Build::AddPiezoPoint(d, 1, -2, 1, 2, 3);
    Build::AddPiezoPoint(d, -2, 1, 0, 0, 0);
    EXPECT_EQ(d.Count(), 4u);
    ASSERT_EQ(d.Cells().size(), 2u);
    const PiezoData::Cell* cell = d.Cells().at(PiezoData::Key(1, -2));
    EXPECT_EQ(cell->a, 1);
    EXPECT_EQ(cell->b, -2);
    EXPECT_EQ(cell->tableW, 3);
    try {
        Build::AddPiezoPoint(d, 1, -2, 0, 0, 0);
        FAIL() << "duplicate accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), 127);
        EXPECT_STREQ(e.what(), "Piezo point position duplicated (1,-2).");
    }
    EXPECT_EQ(d.Cells().size(), 2u);
}

TEST(Set, AllocatesCells)
{
    Set s(3, 2);
    EXPECT_EQ(s.id, 3);
    EXPECT_EQ(s.count, 2u);
    ASSERT_NE(s.cells, nullptr);
    s.cells[1] = Set::Cell{-1, 2, 3};
    EXPECT_EQ(s.cells[1].z, 3);
}

TEST(Model, DefaultsAndOwnership)
{
    auto model = std::make_unique<Model>();
    EXPECT_EQ(model->cellSize, 0.0);
    EXPECT_EQ(model->timeStep, 0.0);
    EXPECT_EQ(model->startTime, 0.0);
    EXPECT_EQ(model->roomTemperature, 25.0);
    EXPECT_EQ(model->materials.Count(), 1);
    EXPECT_FALSE(model->bounds.defined);
    EXPECT_TRUE(model->actuators.empty());

    // Everything handed over is released by the destructor (the sanitizer build checks for leaks).
    Build::AllocCubes(model->cubes, 10, true);
    Build::AllocDampingCubes(model->cubes, 4);
    auto* table = new Table(1, 5);
    Build::AllocateTable(*table, true);
    model->tables[1] = table;
    model->sets[2] = new Set(2, 8);
    auto* piezo = new Piezo;
    auto* piezoTable = new Table(1, 5);
    Build::AllocateTable(*piezoTable, false);
    piezo->tables[1] = piezoTable;
    Build::AddPiezoPoint(piezo->data, 0, 0, 1, 1, 1);
    model->piezos.push_back(piezo);
    Actuator a;
    a.table = table;
    model->actuators.push_back(a);
    model.reset();
}

TEST(Records, Defaults)
{
    const Actuator a;
    EXPECT_EQ(a.id, -1);
    EXPECT_EQ(a.startStep, 0);
    EXPECT_EQ(a.amplitude, 1.0);
    EXPECT_EQ(a.processing, 0);
    EXPECT_FALSE(a.directionU || a.directionV || a.directionW);
    EXPECT_EQ(a.factorU * a.factorV * a.factorW, 1.0);
    EXPECT_EQ(a.tableId, 0);
    EXPECT_EQ(a.table, nullptr);
    EXPECT_EQ(a.definition.type + a.definition.waveform + a.definition.envelope, 0);
    EXPECT_EQ(a.definition.frequency + a.definition.duration + a.definition.phase, 0.0);

    const Piezo p;
    EXPECT_EQ(p.id, -1);
    EXPECT_EQ(p.sampleCount, 0u);
    EXPECT_EQ(p.amplitude, 1.0);
    EXPECT_EQ(p.data.Count(), 0u);

    const Sensor s;
    EXPECT_EQ(s.id, -1);
    EXPECT_EQ(s.file.writeMode, 0);
    EXPECT_EQ(s.file.notation, 1);
    EXPECT_EQ(s.file.format, 0);
    const Dump d;
    EXPECT_EQ(d.x + d.y + d.z, 0);
}
