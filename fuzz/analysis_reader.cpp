// libFuzzer target: the analysis reader, in full and cubes-only reading.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "AnalysisReaderInput.h"

extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A fresh private directory per input: libFuzzer ends without running exit handlers, so
    // nothing may be left for later.
    std::string pattern = (std::filesystem::temp_directory_path() / "zemra_fuzz_reader_XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    const auto outcome = analysis_reader_fuzz::Run(data, size, pattern);
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    if (outcome == analysis_reader_fuzz::Outcome::ForeignException)
        std::abort();
    return 0;
}
