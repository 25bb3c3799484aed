// meshvox on host devices: a box of n^3 unit cells, each split into 6 tetrahedra (n = 55: about
// one million), converted at an edge length giving about 10 million cubes. Reports reading,
// converting and writing times, the writer's rate, the launches per second, and what the same
// number of launches cost when each kernel thread returns at once (the per-launch overhead).
// "MB/s of CPU" is the writer's rate per second of its thread's processor time, the rate it
// reaches when it has a core to itself.
//
//   bench_meshvox [--cells N] [--edge H] [--reps R] [--dir DIR]
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "meshvox/Conversion/CubesWriter.h"
#include "meshvox/Conversion/Engine.h"
#include "meshvox/Conversion/Engine_gpu_kernel.h"
#include "meshvox/Conversion/Grid.h"
#include "meshvox/Reader/BDFReader.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Processor time of the calling thread (user and system): what the single-threaded stages cost
// when the machine is shared.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The box [0, n]^3 of unit cells, each cut into the 6 tetrahedra around its main diagonal.
void WriteBoxMesh(const std::string& path, int n)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    const auto id = [n](int i, int j, int k) { return 1 + i + (n + 1) * (j + (n + 1) * k); };
    for (int k = 0; k <= n; ++k)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                std::fprintf(f, "GRID    %-8d0       %-8.1f%-8.1f%.1f\n", id(i, j, k), double(i), double(j), double(k));
    // Paths from corner 0 to corner 7 through one corner of each kind: the 6 tetrahedra.
    static const int paths[6][2] = {{1, 3}, {1, 5}, {2, 3}, {2, 6}, {4, 5}, {4, 6}};
    int element = 1;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const auto corner = [&](int c) { return id(i + (c & 1), j + (c >> 1 & 1), k + (c >> 2 & 1)); };
                for (const auto& p : paths) {
                    std::fprintf(f, "CTETRA  %-8d%-8d%-8d%-8d%-8d%d\n", element, 1 + element % 3, corner(0),
                                 corner(p[0]), corner(p[1]), corner(7));
                    ++element;
                }
            }
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv)
{
    int cells = 55;
    double edge = 0.255;
    int reps = 3;
    std::string dir = std::filesystem::temp_directory_path().string();
    for (int a = 1; a + 1 < argc; a += 2) {
        if (!std::strcmp(argv[a], "--cells"))
            cells = std::atoi(argv[a + 1]);
        else if (!std::strcmp(argv[a], "--edge"))
            edge = std::atof(argv[a + 1]);
        else if (!std::strcmp(argv[a], "--reps"))
            reps = std::atoi(argv[a + 1]);
        else if (!std::strcmp(argv[a], "--dir"))
            dir = argv[a + 1];
    }
    const std::string input = dir + "/bench_meshvox_" + std::to_string(getpid()) + ".bdf";
    const std::string output = dir + "/bench_meshvox_" + std::to_string(getpid()) + ".txt";
    WriteBoxMesh(input, cells);
    std::printf("mesh: %d^3 cells, %d tetrahedra, %.1f MB of bulk data; edge length %g\n", cells,
                6 * cells * cells * cells, double(std::filesystem::file_size(input)) / 1e6, edge);
    std::printf("%4s %9s %9s %9s %12s %10s %14s %12s %10s %12s\n", "rep", "read s", "convert s", "write s", "cubes",
                "write MB/s", "MB/s of CPU", "launches/s", "empty s", "overhead %");
    for (int rep = 1; rep <= reps; ++rep) {
        try {
            auto start = Clock::now();
            Grid grid;
            BDFReader::Read(input, grid);
            grid.ComputeBounds();
            grid.CheckReferences();
            const double read = Seconds(start);

            start = Clock::now();
            Engine engine(edge, 0.01);
            engine.AllocateHost(grid);
            engine.AllocateDevice();
            engine.Execute(grid);
            const double convert = Seconds(start);

            start = Clock::now();
            const double writeCpuStart = ThreadSeconds();
            const uint64_t cubes = CubesWriter::Write(output, engine.Cubes().data(), engine.Dimensions()).cubes;
            const double write = Seconds(start);
            const double writeCpu = ThreadSeconds() - writeCpuStart;
            const double megabytes = double(std::filesystem::file_size(output)) / 1e6;

            // The same launches with a one-cube box whose cube is taken: every thread returns after
            // the first check, so this is what the launches cost without the tetrahedron tests.
            const CUDA_Dimensions one{1, 1, 1, 1, 1};
            const CUDA_Offset origin{0, 0, 0};
            uint8_t* taken = nullptr;
            zdev::Malloc(reinterpret_cast<void**>(&taken), 1);
            const uint8_t material = 1;
            zdev::Memcpy(taken, &material, 1, zdev::CopyKind::HostToDevice);
            const CUDA_Tetra tetra{};
            start = Clock::now();
            for (uint64_t l = 0; l < engine.Launches(); ++l)
                meshvox::LaunchEngineExecute(float(edge), 0.01f, one, one, origin, taken, {0, 0, 0}, tetra, 1);
            const double empty = Seconds(start);
            zdev::Free(taken);

            std::printf("%4d %9.3f %9.3f %9.3f %12llu %10.1f %14.1f %12.0f %10.3f %12.1f\n", rep, read, convert, write,
                        (unsigned long long)cubes, megabytes / write, megabytes / writeCpu,
                        double(engine.Launches()) / convert, empty, 100 * empty / convert);
            std::fflush(stdout);
        } catch (const std::exception& e) {
            std::printf("failed: %s\n", e.what());
            break;
        }
    }
    std::filesystem::remove(input);
    std::filesystem::remove(output);
    return 0;
}
