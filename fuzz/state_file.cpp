// Feeds arbitrary bytes to the viewer's state-file reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "state_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string problem = CheckStateText(std::string(reinterpret_cast<const char*>(data), size));
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
