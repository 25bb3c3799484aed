#pragma once
// The meshvox program: checks its arguments and the device, converts one mesh and reports each
// stage on the console. Returns the process exit code (0, or -1 after an error line).
#include <cstdio>

#include "basic_types/Compiler.h"

class Converter {
public:
    explicit Converter(std::FILE* console) : console(console) {}
    int Run(int argc, const char* const* argv);

private:
    void Print(const char* format, ...) ZEMRA_PRINTF_FORMAT(2, 3);
    bool CheckDevice();
    void Convert(const char* input, const char* output, double dc, double cmpLimit);

    std::FILE* console;
};
