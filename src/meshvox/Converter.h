#pragma once
// The meshvox program: checks its arguments and the device, converts one mesh and reports each
// stage on the console. Returns the process exit code (0, or -1 after an error line).
// `--inside`, anywhere among the arguments, places the cube centres half an edge inside the mesh's
// bounding box.
#include <array>
#include <cstdint>
#include <cstdio>

#include "basic_types/Compiler.h"
#include "meshvox/Conversion/Engine.h"

class Grid;

class Converter {
public:
    explicit Converter(std::FILE* console) : console(console) {}
    int Run(int argc, const char* const* argv);

private:
    void Print(const char* format, ...) ZEMRA_PRINTF_FORMAT(2, 3);
    bool CheckDevice();
    void Convert(const char* input, const char* output, double dc, double cmpLimit, Engine::Centres centres);
    // Per property ID the mesh's volume against the cubes' volume; a warning where they differ by
    // more than 5 %.
    void ReportVolumes(const Grid& grid, const std::array<uint64_t, 256>& perMaterial, double dc,
                       Engine::Centres centres);

    std::FILE* console;
};
