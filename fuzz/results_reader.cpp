// Feeds arbitrary bytes to the results reader as a file, text or MAT.
#include "FileInput.h"
#include "results_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return CheckAsFile("results", data, size, CheckResultsFile);
}
