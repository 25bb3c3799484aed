// Dumps of the CPU solver's fields, read back from the written text file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SolverFixtures.h"
#include "TestModels.h"
#include "cuZEMRA3DSolver/Solver/Cpu/CPUStdSingleSolver.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"

// Two values are planted in different components and time levels, so a column that mixed up
// component or level would show the wrong number. One loaded cube and no time step keep the other
// values at zero.
TEST(CPUStdSingleSolverDump, TextDumpHoldsCalculatedNodesWithTheirLevels)
{
    Model m;
    m.cellSize = 1.0;
    m.timeStep = 5e-8;
    const uint8_t steel = TestModels::AddMaterial(m, 1, 7.85e-3, 5.9e6, 3.2e6);
    TestModels::SetCubes(m, {{5, 5, 5, steel}});
    Dump d;
    d.id = 3;
    // Each letter and digit pair picks one column: u0 is the current level of component 0 and w1
    // the previous level of component 2. The header and the planted 0.5 and -2.0 below follow that
    // mapping.
    d.output = "u0w1";
    d.file.name = testing::TempDir() + "cpu_dump.txt";
    m.dumps[3] = d;
    SolverState progress;
    progress.Reset();
    CPUStdSingleSolver solver(1, &progress);
    solver.InitAnalysis(&m, true, 0);
    const int32_t e =
        solver.Entries().EntryOfModelPosition(5, 5, 5, solver.OffsetX(), solver.OffsetY(), solver.OffsetZ());
    static_cast<double*>(solver.Field(0, CPUStdSingleSolver::Cur))[e] = 0.5;
    static_cast<double*>(solver.Field(2, CPUStdSingleSolver::Prev))[e] = -2.0;

    // The model has a dump with id 3 but none with id 4, so this request must fail with code 24.
    ExpectCode(24, [&] { solver.DumpData(4, 0, 0, "", ""); });
    solver.DumpData(3, 0, 0, "", "");
    EXPECT_EQ(progress.state, SolverState::StateDumping);
    EXPECT_EQ(std::string(progress.currentFile), d.file.name);

    std::ifstream in(d.file.name);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "x\ty\tz\tf\tU0\tW1");
    // The single cube at (5, 5, 5): calculated nodes (4..5)^3 in model coordinates.
    int rows = 0, cubes = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int x, y, z;
        char f;
        std::string a, b;
        fields >> x >> y >> z >> f >> a >> b;
        ASSERT_TRUE(x >= 4 && x <= 5 && y >= 4 && y <= 5 && z >= 4 && z <= 5) << line;
        const bool here = x == 5 && y == 5 && z == 5;
        // The flag marks a node whose own position holds a cube. The other seven nodes are
        // calculated because they touch the cube from the lower side, and they carry 0.
        EXPECT_EQ(f, here ? '1' : '0') << line;
        cubes += f == '1';
        EXPECT_EQ(std::strtod(a.c_str(), nullptr), here ? 0.5 : 0.0) << line;
        EXPECT_EQ(std::strtod(b.c_str(), nullptr), here ? -2.0 : 0.0) << line;
        ++rows;
    }
    EXPECT_EQ(rows, 8);
    EXPECT_EQ(cubes, 1);
    std::remove(d.file.name.c_str());
}
