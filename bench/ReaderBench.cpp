// Full reading of an analysis file whose CUBES list holds 10 million cubes (about 120 MB, read
// from the page cache after the first pass). Reports MB/s and cubes/s. And a file that includes
// thousands of small files one after another, which times the repeated-include check per include.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Reader/Reader.h"

namespace {

constexpr uint64_t CubeCount = 10000000;

struct GeneratedFile {
    std::filesystem::path directory;
    std::filesystem::path path;
    uint64_t bytes = 0;

    GeneratedFile()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zemra_reader_bench_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        directory = pattern;
        path = directory / "plate.txt";
        std::FILE* f = std::fopen(path.string().c_str(), "wb");
        if (!f)
            return;
        const std::string head = "ANALYSIS cellsize 0.001 timestep 0.01 END\n"
                                 "MATERIALS\n 1 0 \"steel\" 7.85e-3 5.9e6 3.2e6\n 2 0 \"alu\" 2.7e-3 6.3e6 3.1e6\nEND\n"
                                 "CUBES\nCount "
                                 + std::to_string(CubeCount) + "\nFormat 0\nDATA\n";
        std::fputs(head.c_str(), f);
        // A block of 250 x 200 x 200 cells, as a converter writes it: one cube a line, tab-separated.
        std::string chunk;
        char number[16];
        uint64_t written = 0;
        for (int z = 0; z < 200 && written < CubeCount; ++z) {
            for (int y = 0; y < 200 && written < CubeCount; ++y) {
                for (int x = 0; x < 250 && written < CubeCount; ++x, ++written) {
                    for (int v : {x, y, z}) {
                        chunk.append(number, std::to_chars(number, number + sizeof number, v).ptr);
                        chunk.push_back('\t');
                    }
                    chunk.push_back((x / 10 + y / 10 + z / 10) % 2 ? '2' : '1');
                    chunk.push_back('\n');
                }
                if (chunk.size() > (1u << 22)) {
                    std::fwrite(chunk.data(), 1, chunk.size(), f);
                    chunk.clear();
                }
            }
        }
        chunk += "END\nEND\n"
                 "ACTUATOR shape point position 0 0 0 input definition method force direction u\n"
                 "type fullpulse waveform sine envelope none frequency 0 duration 1 phase 0 END\n"
                 "SENSOR id 1 shape point position 1 0 0 output u filename \"s.txt\" END\n";
        std::fwrite(chunk.data(), 1, chunk.size(), f);
        std::fclose(f);
        bytes = std::filesystem::file_size(path);
    }
    ~GeneratedFile()
    {
        std::error_code ec;
        if (!directory.empty())
            std::filesystem::remove_all(directory, ec);
    }
};

void BM_FullReading10MillionCubes(benchmark::State& state)
{
    static GeneratedFile file;
    if (file.bytes == 0) {
        state.SkipWithError("cannot write the generated analysis file");
        return;
    }
    for (auto _ : state) {
        Model model;
        Reader reader(file.path.string(), false);
        reader.Execute(&model, true);
        if (model.cubes.CubesCount() != CubeCount)
            state.SkipWithError("wrong cube count");
        benchmark::DoNotOptimize(model.cubes.CubesPtr());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CubeCount));
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(file.bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cubes/s"] =
        benchmark::Counter(static_cast<double>(CubeCount), benchmark::Counter::kIsIterationInvariantRate);
}

// A main file including `count` small files one after another; only the ANALYSIS section, read
// in cubes-only mode, so the time goes into opening files and checking for repeats.
struct IncludingFile {
    std::filesystem::path directory;
    std::filesystem::path path;

    explicit IncludingFile(int count)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zemra_include_bench_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        directory = pattern;
        std::string main = "ANALYSIS cellsize 1 timestep 1 END\n";
        for (int i = 0; i < count; ++i) {
            const std::string name = "part" + std::to_string(i) + ".txt";
            std::FILE* f = std::fopen((directory / name).string().c_str(), "wb");
            if (!f)
                return;
            std::fputs("% nothing but a comment\n", f);
            std::fclose(f);
            main += "include \"" + name + "\"\n";
        }
        main += "CUBES count 1 format 0 data 0 0 0 1 end end\n";
        std::FILE* f = std::fopen((directory / "main.txt").string().c_str(), "wb");
        if (!f)
            return;
        std::fputs(main.c_str(), f);
        std::fclose(f);
        path = directory / "main.txt";
    }
    ~IncludingFile()
    {
        std::error_code ec;
        if (!directory.empty())
            std::filesystem::remove_all(directory, ec);
    }
};

void BM_ThousandsOfIncludes(benchmark::State& state)
{
    const IncludingFile file(static_cast<int>(state.range(0)));
    if (file.path.empty()) {
        state.SkipWithError("cannot write the generated files");
        return;
    }
    for (auto _ : state) {
        Model model;
        Reader reader(file.path.string(), true);
        reader.Execute(&model, true);
        benchmark::DoNotOptimize(model.cubes.CubesPtr());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_FullReading10MillionCubes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ThousandsOfIncludes)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
