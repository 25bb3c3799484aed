// Feeds arbitrary bytes to the BDF reader as a file and converts what it reads.
#include "FileInput.h"
#include "bdf_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return CheckAsFile("bdf", data, size, CheckBDFFile);
}
