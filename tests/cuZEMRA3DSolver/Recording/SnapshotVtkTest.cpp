// The snapshot writer over a dump view whose arrays live on a device: the same file as from the
// host arrays, and nothing left behind when a copy fails.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "SolverFixtures.h"
#include "TestModels.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpView.h"
#include "cuZEMRA3DSolver/Solver/Recording/SnapshotVtk.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"

namespace {

struct Copies {
    int calls = 0;
    int failAt = -1;  // the call that fails, -1 none
};

bool CopyFromDevice(void* context, void* target, const void* source, uint64_t bytes)
{
    auto& copies = *static_cast<Copies*>(context);
    if (copies.calls++ == copies.failAt)
        return false;
    std::memcpy(target, source, bytes);
    return true;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(SnapshotVtk, DeviceArraysGiveTheFileOfHostArrays)
{
    Model m;
    m.cellSize = 0.25;
    m.timeStep = 5e-8;
    const uint8_t steel = TestModels::AddMaterial(m, 1, 7.85e-3, 5.9e6, 3.2e6);
    const uint8_t brass = TestModels::AddMaterial(m, 2, 8.4e-3, 4.4e6, 2.1e6);
    TestModels::SetCubes(m, {{1, 1, 1, steel}, {2, 1, 1, brass}, {2, 2, 1, steel}});
    SolverState progress;
    progress.Reset();
    CPUStdSingleSolver solver(1, &progress);
    solver.InitAnalysis(&m, false, 0);
    auto* u = static_cast<float*>(solver.Field(0, CPUStdSingleSolver::Cur));
    auto* w = static_cast<float*>(solver.Field(2, CPUStdSingleSolver::Prev));
    for (uint32_t e = 0; e < solver.Entries().EntryCount(); ++e) {
        u[e] = 0.5f + float(e);
        w[e] = -0.25f * float(e);
    }
    DumpView view;
    solver.DescribeFields(&view);
    const std::string codes = DumpView::Codes("u0w1");
    const std::string host = testing::TempDir() + "snapshot_host.vti";
    const std::string device = testing::TempDir() + "snapshot_device.vti";
    SnapshotVtk::Write(host, 0, 0, view, solver.Grid(), m.materials, codes, m.cellSize);

    Copies copies;
    view.onDevice = true;
    view.fetch = CopyFromDevice;
    view.fetchContext = &copies;
    SnapshotVtk::Write(device, 0, 0, view, solver.Grid(), m.materials, codes, m.cellSize);
    EXPECT_EQ(copies.calls, 2);  // one chunk an array
    const std::string written = ReadAll(host);
    EXPECT_NE(written.find("Spacing=\"0.25 0.25 0.25\""), std::string::npos);
    EXPECT_NE(written.find("type=\"Float32\" Name=\"W1\""), std::string::npos);
    EXPECT_EQ(ReadAll(device), written);

    // A copy that fails raises 18 and leaves no file, not even a partial one.
    const std::string failed = testing::TempDir() + "snapshot_failed.vti";
    copies = {0, 1};
    ExpectCode(18, [&] { SnapshotVtk::Write(failed, 0, 0, view, solver.Grid(), m.materials, codes, m.cellSize); });
    EXPECT_FALSE(std::filesystem::exists(failed));
    for (const auto& entry : std::filesystem::directory_iterator(testing::TempDir()))
        EXPECT_EQ(entry.path().filename().string().find("snapshot_failed"), std::string::npos) << entry.path();
    std::filesystem::remove(host);
    std::filesystem::remove(device);
}
