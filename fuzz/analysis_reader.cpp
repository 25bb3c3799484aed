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

namespace {

// A private directory for the input files, removed when the fuzzer ends its run normally.
const std::filesystem::path& Directory()
{
    static const std::filesystem::path directory = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "zemra_fuzz_reader_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Directory(), ec);
        });
        return std::filesystem::path(pattern);
    }();
    return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (analysis_reader_fuzz::Run(data, size, Directory()) == analysis_reader_fuzz::Outcome::ForeignException)
        std::abort();
    return 0;
}
