// The per-entry formulas run as kernels on a device give the CPU solver's values bit for bit: the
// update of every calculated entry and the sensor records, in float and double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "EntryKernels.h"
#include "TestModels.h"
#include "TestSeed.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdSingleSolver.h"

namespace {

// A device copy of a host array, freed at the end.
class DeviceArray {
public:
    DeviceArray(const void* host, size_t bytes_) : bytes(bytes_)
    {
        EXPECT_EQ(zdev::Malloc(&pointer, std::max<size_t>(bytes, 1)), zdev::Error::Success);
        EXPECT_EQ(zdev::Memcpy(pointer, host, bytes, zdev::CopyKind::HostToDevice), zdev::Error::Success);
    }
    ~DeviceArray() { zdev::Free(pointer); }
    DeviceArray(const DeviceArray&) = delete;
    DeviceArray& operator=(const DeviceArray&) = delete;

    template <typename T>
    T* As() const
    {
        return static_cast<T*>(pointer);
    }
    std::vector<uint8_t> Read() const
    {
        std::vector<uint8_t> host(bytes);
        EXPECT_EQ(zdev::Memcpy(host.data(), pointer, bytes, zdev::CopyKind::DeviceToHost), zdev::Error::Success);
        return host;
    }

private:
    void* pointer = nullptr;
    size_t bytes;
};

template <typename T>
void CheckAgainstTheCPUSolver(uint64_t seed)
{
    Model m;
    m.cellSize = 1.0;
    m.timeStep = 5e-8;
    const uint8_t steel = TestModels::AddMaterial(m, 1, 7.85e-6, 5.9e6, 3.2e6);
    const uint8_t alu = TestModels::AddMaterial(m, 2, 2.7e-6, 6.3e6, 3.1e6);
    std::vector<TestModels::CubeAt> cubes;
    for (int z = 0; z < 6; ++z)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                if ((x * 5 + y * 3 + z) % 7 != 3)
                    cubes.push_back({int16_t(x), int16_t(y), int16_t(z), (x + y) % 3 ? steel : alu});
    TestModels::SetCubes(m, cubes);
    TestModels::AddSensor(m, 1, 2, 3, 1);
    TestModels::AddSensor(m, 2, 8, 0, 5);
    CPUStdSingleSolver solver(1, nullptr);
    solver.InitAnalysis(&m, std::is_same_v<T, double>, 0);

    const auto& sizes = solver.GetSizes();
    const size_t entries = sizes.entries;
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int c = 0; c < 3; ++c)
        for (auto level : {CPUStdSingleSolver::Prev, CPUStdSingleSolver::Cur}) {
            T* p = static_cast<T*>(solver.Field(c, level));
            for (size_t i = 0; i < entries; ++i)
                p[i] = T(value(random));
        }

    const Translation& t = solver.Entries();
    const size_t values = entries * sizeof(T);
    DeviceArray indexMap(t.IndexMap(), sizes.gridPositions * sizeof(int32_t));
    DeviceArray xs(t.X(), entries * 2), ys(t.Y(), entries * 2), zs(t.Z(), entries * 2);
    DeviceArray rho(solver.Rho<T>(), values), mu(solver.Mu<T>(), values), lambda(solver.Lambda<T>(), values);
    std::vector<std::unique_ptr<DeviceArray>> levels;
    for (int c = 0; c < 3; ++c)
        for (int l = 0; l < 3; ++l)
            levels.push_back(std::make_unique<DeviceArray>(solver.Field(c, CPUStdSingleSolver::Level(l)), values));
    auto level = [&](int c, int l) { return levels[size_t(3 * c + l)]->template As<T>(); };
    const StdFields<T> f = {rho.As<T>(), mu.As<T>(),  lambda.As<T>(), level(0, 0), level(0, 1), level(0, 2),
                            level(1, 0), level(1, 1), level(1, 2),    level(2, 0), level(2, 1), level(2, 2)};

    // The sensors see the current level as it is now.
    const std::vector<int32_t>& sensorEntries = solver.SensorEntries();
    DeviceArray deviceEntries(sensorEntries.data(), sensorEntries.size() * 4);
    std::vector<T> none(4 * sensorEntries.size());
    DeviceArray records(none.data(), none.size() * sizeof(T));
    ASSERT_EQ(LaunchSensorRecords<T>(level(0, 1), level(1, 1), level(2, 1), deviceEntries.As<int32_t>(),
                                     uint32_t(sensorEntries.size()), records.As<T>()),
              zdev::Error::Success);
    solver.SampleSensors();
    solver.FlushSensors();
    const std::vector<uint8_t> recorded = records.Read();
    for (size_t s = 0; s < sensorEntries.size(); ++s) {
        bool isDouble = false;
        uint32_t columns = 0;
        int32_t rows = 0;
        const void* data = solver.GetSensorData(int32_t(s + 1), &isDouble, &columns, &rows);
        ASSERT_EQ(rows, 1);
        ASSERT_EQ(columns, 4u);
        EXPECT_EQ(std::memcmp(data, recorded.data() + 4 * sizeof(T) * s, 4 * sizeof(T)), 0) << "sensor " << s + 1;
    }

    ASSERT_EQ(LaunchUpdate<T>(T(m.timeStep * m.timeStep), T(m.cellSize * m.cellSize), uint32_t(sizes.calculated),
                              indexMap.As<int32_t>(), xs.As<uint16_t>(), ys.As<uint16_t>(), zs.As<uint16_t>(), t.Nx(),
                              t.Ny(), f),
              zdev::Error::Success);
    solver.IterateFields();
    for (int c = 0; c < 3; ++c) {
        const std::vector<uint8_t> next = levels[size_t(3 * c + CPUStdSingleSolver::Next)]->Read();
        EXPECT_EQ(std::memcmp(next.data(), solver.Field(c, CPUStdSingleSolver::Next), values), 0) << "component " << c;
    }
}

}  // namespace

TEST(EntryKernels, UpdateAndSensorRecordsMatchTheCPUSolverBitForBit)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    {
        SCOPED_TRACE("double");
        CheckAgainstTheCPUSolver<double>(seed);
    }
    {
        SCOPED_TRACE("single");
        CheckAgainstTheCPUSolver<float>(seed);
    }
}
