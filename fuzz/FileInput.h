#pragma once
// Hands a fuzz input to a file reader: writes the bytes to a file of this process and runs
// `check` on it, which returns an empty text when all is well. A problem aborts, so libFuzzer
// keeps the input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

inline int CheckAsFile(const char* tag, const uint8_t* data, std::size_t size,
                       std::string (*check)(const std::string& path))
{
    const std::string path = std::string("/tmp/zemra_fuzz_") + tag + "_" + std::to_string(getpid());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const std::string problem = check(path);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
