// Whole steps with excitation and sensors: thread counts, precisions, staging, piezos, set transfer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <cstring>
#include <memory>
#include <vector>

#include "SolverFixtures.h"
#include "TestModels.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorRuntime.h"
#include "cuZEMRA3DSolver/Solver/Sets/SetRuntime.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"

namespace {

constexpr double SteelRho = 7.85e-3, SteelCL = 5.9e6, SteelCT = 3.2e6;
constexpr double AluRho = 2.7e-3, AluCL = 6.3e6, AluCT = 3.1e6;

// A small two-material body with a gaussian force actuator and three sensors.
std::unique_ptr<Model> BusyModel(bool doublePrecision)
{
    auto m = std::make_unique<Model>();
    m->cellSize = 1.0;
    m->timeStep = 5e-8;
    const uint8_t steel = TestModels::AddMaterial(*m, 1, SteelRho, SteelCL, SteelCT);
    const uint8_t alu = TestModels::AddMaterial(*m, 2, AluRho, AluCL, AluCT);
    std::vector<TestModels::CubeAt> cubes;
    for (int z = 0; z < 6; ++z)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                if ((x * 7 + y * 3 + z) % 11 != 0)
                    cubes.push_back({int16_t(x), int16_t(y), int16_t(z), x < 4 ? steel : alu});
    TestModels::SetCubes(*m, cubes);
    std::vector<double> pulse;
    // The pulse has 30 samples and peaks at j = 10 with 1e-3. At j = 0 it is exp(-100 / 18) *
    // 1e-3, about 3.9e-6, so it starts almost smoothly.
    for (int j = 0; j < 30; ++j)
        pulse.push_back(std::exp(-(j - 10.0) * (j - 10.0) / 18.0) * 1e-3);
    Table* t = TestModels::AddTable(*m, -1, pulse, doublePrecision);
    // Type 1 adds the sample to the displacement, and all three components are driven. Different
    // factors for v and w keep the components from being equal, so swapping them would change the
    // sensor records.
    Actuator& a = TestModels::AddActuator(*m, 4, 3, 2, t, 1, true, true, true);
    a.factorV = -0.5;
    a.factorW = 0.25;
    TestModels::AddSensor(*m, 5, 6, 3, 2, "uvwm");
    // Sensor 2 sits in the hole at (1, 1, 1), and its letters are in another order than those of
    // sensor 5. Sensor 9 shares the actuator's position. The ids are added out of order on purpose
    // for tests that rely on id order.
    TestModels::AddSensor(*m, 2, 1, 1, 1, "mwu");
    TestModels::AddSensor(*m, 9, 4, 3, 2, "v");
    return m;
}

// One finished run: the constructor builds the model, loads it, does the given number of steps and
// flushes, so the accessors can read complete records. The model is declared before the solver and
// is therefore destroyed after it, which matters because the solver works on the model through a
// plain pointer.
struct Simulation {
    std::unique_ptr<Model> model;
    std::unique_ptr<CPUStdSingleSolver> solver;
    Simulation(bool dp, int threads, int steps)
    {
        model = BusyModel(dp);
        solver = std::make_unique<CPUStdSingleSolver>(threads, nullptr);
        solver->InitAnalysis(model.get(), dp, 0);
        for (int s = 0; s < steps; ++s)
            solver->Iterate();
        // Samples wait in the staging buffer until a hand-over. Without this flush GetSensorData
        // would miss the rows still staged there.
        solver->FlushSensors();
    }
    std::vector<uint8_t> SensorBytes(int id) const
    {
        bool isDouble;
        uint32_t columns;
        int32_t rows;
        const auto* p = static_cast<const uint8_t*>(solver->GetSensorData(id, &isDouble, &columns, &rows));
        // The size follows from the layout: rows times columns times 8 or 4 bytes. Forty steps of
        // a four-column sensor give 40 * 4 * 8 = 1280 bytes in double precision.
        return std::vector<uint8_t>(p, p + size_t(rows) * columns * (isDouble ? 8 : 4));
    }
    std::vector<double> SensorValues(int id) const
    {
        bool isDouble;
        uint32_t columns;
        int32_t rows;
        const void* p = solver->GetSensorData(id, &isDouble, &columns, &rows);
        // Both precisions are widened to double here, which is exact for float, so callers can
        // compare runs of different precision value by value.
        std::vector<double> v(size_t(rows) * columns);
        for (size_t k = 0; k < v.size(); ++k)
            v[k] = isDouble ? static_cast<const double*>(p)[k] : static_cast<const float*>(p)[k];
        return v;
    }
};

}  // namespace

// The single-threaded run is the reference for 2, 3 and 8 threads. Comparing bytes rather than
// values means that even a different summation order or a changed sign of zero counts as a
// failure, so any change to how work is split must keep the arithmetic of each entry the same.
TEST(CPUStdSingleSolverRun, ThreadCountsGiveBitIdenticalResults)
{
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        const int steps = 40;
        const Simulation one(dp, 1, steps);
        ASSERT_EQ(one.SensorBytes(5).size(), size_t(steps) * 4 * (dp ? 8 : 4));
        double peak = 0;
        for (double v : one.SensorValues(9))
            peak = std::max(peak, std::fabs(v));
        // Without this guard the comparison could pass on fields that are zero throughout.
        ASSERT_GT(peak, 0.0);  // the wave has reached the sensors
        for (int threads : {2, 3, 8}) {
            SCOPED_TRACE(threads);
            const Simulation many(dp, threads, steps);
            for (int id : {2, 5, 9})
                EXPECT_EQ(one.SensorBytes(id), many.SensorBytes(id)) << "sensor " << id;
            // The length covers the whole value array, so entries outside the calculated range are
            // compared too. All three levels are checked, which also shows that both solvers stand
            // at the same point of the level rotation.
            const uint64_t bytes = one.solver->GetSizes().valueArray;
            for (int c = 0; c < 3; ++c)
                for (int l = 0; l < 3; ++l) {
                    const auto level = CPUStdSingleSolver::Level(l);
                    EXPECT_EQ(std::memcmp(one.solver->Field(c, level), many.solver->Field(c, level), bytes), 0);
                }
        }
    }
}

// The tolerance is relative to the largest value of the same sensor, because values near a zero
// crossing have no useful relative error of their own. With a peak of 1e-3 a difference of 1e-8 is
// allowed. Thirty steps keep the accumulated rounding of float small enough for that.
TEST(CPUStdSingleSolverRun, SingleAndDoublePrecisionAgreeOverTheFirstSteps)
{
    const int steps = 30;
    const Simulation d(true, 1, steps), f(false, 1, steps);
    for (int id : {2, 5, 9}) {
        const std::vector<double> vd = d.SensorValues(id), vf = f.SensorValues(id);
        ASSERT_EQ(vd.size(), vf.size());
        double peak = 0;
        for (double v : vd)
            peak = std::max(peak, std::fabs(v));
        ASSERT_GT(peak, 0.0);
        for (size_t k = 0; k < vd.size(); ++k)
            EXPECT_NEAR(vf[k], vd[k], 1e-5 * peak) << "sensor " << id << " value " << k;
    }
}

// Values are written straight into the current level and sampled without a step, so the record can
// be compared exactly. The displacement (3, 4, 0) has the magnitude 5, which both precisions
// represent without rounding.
TEST(CPUStdSingleSolverRun, SensorRecordsItsThreeComponentsAndMagnitude)
{
    for (bool dp : {true, false}) {
        auto m = BusyModel(dp);
        CPUStdSingleSolver solver(1, nullptr);
        solver.InitAnalysis(m.get(), dp, 0);
        // Sensor entries are listed by ascending id, here 2, 5, 9, so index 1 belongs to sensor 5
        // although it was added first.
        const int32_t e = solver.SensorEntries()[1];  // sensor 5, "uvwm"
        const double values[3] = {3, 4, 0};
        for (int c = 0; c < 3; ++c) {
            if (dp) {
                static_cast<double*>(solver.Field(c, CPUStdSingleSolver::Cur))[e] = values[c];
            } else {
                static_cast<float*>(solver.Field(c, CPUStdSingleSolver::Cur))[e] = float(values[c]);
            }
        }
        solver.SampleSensors();
        solver.FlushSensors();
        bool isDouble;
        uint32_t columns;
        int32_t rows;
        const void* p = solver.GetSensorData(5, &isDouble, &columns, &rows);
        ASSERT_EQ(rows, 1);
        ASSERT_EQ(columns, 4u);
        EXPECT_EQ(isDouble, dp);
        const double expected[4] = {3, 4, 0, 5};
        for (int k = 0; k < 4; ++k) {
            const double got = dp ? static_cast<const double*>(p)[k] : static_cast<const float*>(p)[k];
            EXPECT_EQ(got, expected[k]);
        }
    }
}

TEST(CPUStdSingleSolverRun, StagingBufferFlushesWhenTheNextRecordWouldNotFit)
{
    // One double sensor: an 8-byte header and 32-byte records, so 32767 records fit in 1 MiB.
    Model m;
    m.cellSize = 1.0;
    m.timeStep = 5e-8;
    const uint8_t steel = TestModels::AddMaterial(m, 1, SteelRho, SteelCL, SteelCT);
    TestModels::SetBlock(m, 0, 1, 0, 1, 0, 1, steel);
    TestModels::AddSensor(m, 1, 0, 0, 0, "u");
    CPUStdSingleSolver solver(1, nullptr);
    solver.InitAnalysis(&m, true, 0);
    bool isDouble;
    uint32_t columns;
    int32_t rows;
    // The count comes from (1048576 - 8) / 32 = 32767.75, rounded down. These samples fill the
    // buffer to 8 + 32767 * 32 = 1048552 bytes without causing a hand-over, so the sensor itself
    // still has no data and returns null with 0 rows.
    for (int k = 0; k < 32767; ++k)
        solver.SampleSensors();
    EXPECT_EQ(solver.StagedSamples(), 32767u);
    EXPECT_EQ(solver.GetSensorData(1, &isDouble, &columns, &rows), nullptr);
    EXPECT_EQ(rows, 0);
    // Another 32 bytes would end at 1048584, past 1048576. The full buffer is handed over first
    // and the new sample is staged afterwards, which leaves 1 staged sample and 32767 rows in the
    // sensor.
    solver.SampleSensors();
    EXPECT_EQ(solver.StagedSamples(), 1u);
    solver.GetSensorData(1, &isDouble, &columns, &rows);
    EXPECT_EQ(rows, 32767);
    solver.FlushSensors();
    solver.GetSensorData(1, &isDouble, &columns, &rows);
    EXPECT_EQ(rows, 32768);
    EXPECT_EQ(solver.StagedSamples(), 0u);
}

TEST(CPUStdSingleSolverRun, RowsASensorRefusesStayStagedAndGoOutOnceWithTheNextFlush)
{
    // 256 sensors shrink the staging buffer to K records (127 in double, 255 in single). Sensor
    // 150 records 1024 values a row, so its first 1 MiB block holds K + 1 rows; its buffer may not
    // grow past that block. The first hand-over (before step K + 1) goes through; the second
    // (before step 2K + 1) gives one row to everyone and the next row to the sensors before 150,
    // then fails with "Out of memory." before the step changes anything.
    const int total = 600;
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        auto build = [&](std::unique_ptr<Model>& m) {
            m = BusyModel(dp);
            std::string wide;
            for (int k = 0; k < 256; ++k)
                wide += "uvwm";
            // Ids 100 to 352 are 253 sensors, and with the three of BusyModel that makes 256. The
            // remainders keep the positions within the 9 by 7 body, and id 150 falls in the middle
            // so that some sensors are served before it and others after it.
            for (int id = 100; id < 353; ++id)
                TestModels::AddSensor(*m, id, int16_t(id % 9), int16_t(id / 9 % 7), 2, id == 150 ? wide : "u");
            auto solver = std::make_unique<CPUStdSingleSolver>(2, nullptr);
            solver->InitAnalysis(m.get(), dp, 0);
            return solver;
        };
        std::unique_ptr<Model> referenceModel, model;
        auto reference = build(referenceModel);
        for (int s = 0; s < total; ++s)
            reference->Iterate();
        reference->FlushSensors();

        auto solver = build(model);
        ASSERT_EQ(solver->Sensors().size(), 256u);
        // With a 1 MiB buffer this gives 1047552 / 8192 = 127 in double and 1047552 / 4096 = 255
        // in single precision. A row of sensor 150 takes 8192 or 4096 bytes, so its first block
        // holds 128 or 256 rows, one more than K in both cases.
        const uint32_t K = uint32_t((solver->SampleBufferSize() - 1024) / (256 * 4 * (dp ? 8 : 4)));
        EXPECT_EQ(K, dp ? 127u : 255u);
        solver->Sensors().at(150)->LimitBuffer(SensorBuffer::FirstBlock);
        // Step K + 1 hands over the first K rows, and the next K samples fill the buffer again.
        // After 2K steps each sensor holds K rows and K more are staged, so the following step has
        // to hand over.
        for (uint32_t s = 0; s < 2 * K; ++s)
            solver->Iterate();
        EXPECT_EQ(solver->StagedSamples(), K);
        const size_t fieldBytes = solver->GetSizes().valueArray;
        const auto* u = static_cast<const uint8_t*>(solver->Field(0, CPUStdSingleSolver::Cur));
        const std::vector<uint8_t> before(u, u + fieldBytes);
        ExpectCode(12, [&] { solver->Iterate(); });
        EXPECT_EQ(std::vector<uint8_t>(u, u + fieldBytes), before);
        // The row that reached every sensor has left the staging buffer, while the row refused by
        // sensor 150 stays, which gives K - 1. Sensors before 150 already hold that row and so
        // have K + 2, the others K + 1.
        EXPECT_EQ(solver->StagedSamples(), K - 1);
        for (const auto& [id, runtime] : solver->Sensors())
            EXPECT_EQ(runtime->RowCount(), id < 150 ? K + 2 : K + 1) << "sensor " << id;

        // A flush that fails again changes nothing; once the sensor may grow, every row arrives once.
        ExpectCode(12, [&] { solver->FlushSensors(); });
        // The staged count alone would not stop the sensors before 150 from taking the refused row
        // again at each retry. The row counts and the byte comparison at the end would reveal such
        // duplicates.
        EXPECT_EQ(solver->StagedSamples(), K - 1);
        solver->Sensors().at(150)->LimitBuffer(SensorBuffer::MaxCapacity);
        solver->FlushSensors();
        EXPECT_EQ(solver->StagedSamples(), 0u);
        // The loop resumes at 2K because the failed Iterate did not advance the simulation. In
        // double precision that is 254 steps before the failure and 346 after it, 600 in all, the
        // same number as the reference run.
        for (int s = int(2 * K); s < total; ++s)
            solver->Iterate();
        solver->FlushSensors();
        for (const auto& [id, runtime] : solver->Sensors()) {
            const SensorRuntime& expected = *reference->Sensors().at(id);
            ASSERT_EQ(runtime->RowCount(), uint32_t(total)) << "sensor " << id;
            EXPECT_EQ(
                std::memcmp(runtime->Data(), expected.Data(), size_t(runtime->ValueCount()) * runtime->ElementSize()),
                0)
                << "sensor " << id;
        }
    }
}

TEST(CPUStdSingleSolverRun, PiezoPointsReceiveTheirCombinedSamples)
{
    for (bool dp : {true, false}) {
        SCOPED_TRACE(dp ? "double" : "single");
        for (int method : {1, 2}) {
            Model m;
            m.cellSize = 1.0;
            m.timeStep = 5e-8;
            const uint8_t steel = TestModels::AddMaterial(m, 1, SteelRho, SteelCL, SteelCT);
            // Each source is an id with its samples over time, and each point lists its position
            // and the three source ids that drive u, v and w. Point (0, 0) takes sources 1, 2, 3,
            // point (2, 0) takes 4, 5, 6, and zeros ask for the mean of the neighbours on both
            // sides.
            TestModels::SetBlock(m, 0, 4, 0, 2, 0, 2, steel);
            // Patch in the plane z = 1 based at (1, 1, 1): point (a, b) acts on cell (1 + a, 1 + b, 1).
            // (1, 0) lies between (0, 0) and (2, 0); (40, 0) lies outside the grid and is skipped.
            Piezo& p = TestModels::AddPiezo(m, 3, 1, 1, 1, 'z', method,
                                            {{1, {1, 2, 3}},
                                             {2, {10, 20, 30}},
                                             {3, {100, 200, 300}},
                                             {4, {2, 4, 6}},
                                             {5, {20, 40, 60}},
                                             {6, {200, 400, 600}}},
                                            {{0, 0, 1, 2, 3}, {2, 0, 4, 5, 6}, {1, 0, 0, 0, 0}, {40, 0, 1, 2, 3}}, dp);
            p.amplitude = 2.0;
            CPUStdSingleSolver solver(1, nullptr);
            solver.InitAnalysis(&m, dp, 0);
            // The field pointer is fetched on each call because a step changes which array is the
            // current level. A pointer kept from before Iterate would show an older level.
            auto cur = [&](int c, int x, int y, int z) {
                const int32_t e = solver.Entries().EntryOfModelPosition(x, y, z, solver.OffsetX(), solver.OffsetY(),
                                                                        solver.OffsetZ());
                return dp ? static_cast<const double*>(solver.Field(c, CPUStdSingleSolver::Cur))[e]
                          : double(static_cast<const float*>(solver.Field(c, CPUStdSingleSolver::Cur))[e]);
            };
            // Step 1 from rest: the update gives 0, so force and absolute both leave the samples.
            solver.Iterate();
            // Samples are multiplied by the amplitude 2: point (0, 0) gets 1, 10, 100 doubled and
            // point (2, 0) gets 2, 20, 200 doubled. The point between them gets the mean, for
            // example (2 + 4) / 2 = 3 for u.
            const double step1[3][3] = {{2, 20, 200}, {3, 30, 300}, {4, 40, 400}};
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(cur(c, 1 + k, 1, 1), step1[k][c]) << "point " << k << " component " << c;
            solver.Iterate();
            if (method == 2) {
                // Absolute: the second samples replace whatever the update produced.
                EXPECT_EQ(cur(0, 1, 1, 1), 4.0);
                // The second samples of v are 20 and 40, doubled to 40 and 80, and their mean at
                // the middle point is 60. For w at the far point the sample 400 doubles to 800.
                EXPECT_EQ(cur(1, 2, 1, 1), 60.0);
                EXPECT_EQ(cur(2, 3, 1, 1), 800.0);
            } else {
                // Force: added to the update, which has moved the displaced nodes.
                EXPECT_NE(cur(0, 1, 1, 1), 4.0);
            }
            // The load leaves the start step at 0 and each step raises it by one, so it also tells
            // which sample comes next.
            EXPECT_EQ(p.startStep, 2);
        }
    }
}

TEST(CPUStdSingleSolverRun, SetValuesAreGatheredAndScatteredPerEntry)
{
    auto m = BusyModel(true);
    TestModels::AddSet(*m, 4, {{0, 0, 0}, {2, 1, 1}});
    CPUStdSingleSolver solver(1, nullptr);
    solver.InitAnalysis(m.get(), true, 0);
    const SetRuntime& set = *solver.Sets().at(4);
    // Double precision: 4 MiB / 100 rounded down to a multiple of 256.
    EXPECT_EQ(solver.SetChunkEntries(), 41728u);
    const double in[12] = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5, 12.5};
    // The flags stand for rh, mu, ld, u, v, w and apply to both points. The input still has six
    // values per point, so the places for mu and v are filled but skipped: 2.5, 5.5, 8.5 and 11.5
    // must not turn up in the output.
    const bool present[6] = {true, false, true, true, false, true};
    // (0, 0, 0) holds no cube: air, whose mu must survive the write that leaves mu out.
    const double muBefore = solver.Mu<double>()[set.Entries()[0]];
    EXPECT_EQ(muBefore, 1.225e-6 * 343000.0 * 343000.0);
    solver.WriteSetValues(set.Entries(), 2, in, present);
    // Reading returns twelve values per point against six on writing, because all three time
    // levels come back. Point 2 therefore starts at out[12], which is in[6]. Writing touches the
    // current level alone, so u1 in out[6] is still 0.
    double out[24];
    solver.ReadSetValues(set.Entries(), 2, out);
    const double rho0 = solver.Rho<double>()[set.Entries()[0]];
    EXPECT_EQ(rho0, 1.5);
    // rh, mu, ld, u0, v0, w0, u1, v1, w1, u2, v2, w2 per point.
    EXPECT_EQ(out[0], 1.5);
    EXPECT_EQ(out[1], muBefore);
    EXPECT_EQ(out[2], 3.5);
    EXPECT_EQ(out[3], 4.5);
    EXPECT_EQ(out[4], 0.0);
    EXPECT_EQ(out[5], 6.5);
    EXPECT_EQ(out[6], 0.0);
    EXPECT_EQ(out[12], 7.5);
    EXPECT_EQ(out[14], 9.5);
    EXPECT_EQ(out[15], 10.5);
    EXPECT_EQ(out[17], 12.5);
}

TEST(CPUStdSingleSolverRun, SensorRequestsByIdSaveAndClear)
{
    auto m = BusyModel(true);
    m->sensors.at(9).file.name = testing::TempDir() + "cpu_sensor9.txt";
    SolverState progress;
    progress.Reset();
    CPUStdSingleSolver solver(1, &progress);
    solver.InitAnalysis(m.get(), true, 0);
    for (int s = 0; s < 3; ++s)
        solver.Iterate();
    solver.FlushSensors();
    bool isDouble;
    uint32_t columns;
    int32_t rows;
    // Id 4 belongs to no sensor of the model, and all three requests by id must report that with
    // code 23 instead of creating an entry or doing nothing.
    ExpectCode(23, [&] { solver.GetSensorData(4, &isDouble, &columns, &rows); });
    ExpectCode(23, [&] { solver.SaveSensorData(4); });
    ExpectCode(23, [&] { solver.ClearSensorBuffer(4); });
    solver.SaveSensorData(9);
    EXPECT_EQ(progress.state, SolverState::StateSavingSensor);
    EXPECT_EQ(std::string(progress.currentFile), m->sensors.at(9).file.name);
    std::ifstream file(m->sensors.at(9).file.name);
    std::string line;
    int lines = 0;
    while (std::getline(file, line))
        ++lines;
    EXPECT_EQ(lines, 1 + 3);  // header and one row a step
    solver.ClearSensorBuffer(9);
    // Clearing drops the rows but keeps the storage, so the pointer is not null although rows is
    // 0. A sensor that has not received any data yet returns null instead, so callers should go by
    // the row count.
    EXPECT_NE(solver.GetSensorData(9, &isDouble, &columns, &rows), nullptr);
    EXPECT_EQ(rows, 0);
    std::remove(m->sensors.at(9).file.name.c_str());
}

TEST(CPUStdSingleSolverRun, PiezoPointWithoutSourcesFailsTheLoad)
{
    Model m;
    m.cellSize = 1.0;
    m.timeStep = 5e-8;
    const uint8_t steel = TestModels::AddMaterial(m, 1, SteelRho, SteelCL, SteelCT);
    TestModels::SetBlock(m, 0, 4, 0, 2, 0, 2, steel);
    // The pending point (0, 0) has a source only on one side.
    TestModels::AddPiezo(m, 8, 1, 1, 1, 'z', 1, {{1, {1}}, {2, {2}}, {3, {3}}}, {{0, 0, 0, 0, 0}, {1, 0, 1, 2, 3}});
    CPUStdSingleSolver solver(1, nullptr);
    ExpectCode(22, [&] { solver.InitAnalysis(&m, true, 0); });
}
