#include <gtest/gtest.h>

#include "../../fuzz/CorpusFiles.h"
#include "../../fuzz/bdf_reader_check.h"

// Replays the BDF-reader fuzz corpus, so that the sanitizer build runs every saved input through
// the reader and the engine without a fuzzer.
TEST(BDFCorpus, EverySavedInputIsHandled)
{
    const auto files = CorpusFiles(std::filesystem::path(MESHVOX_TEST_DATA) / "../../../fuzz", "bdf_reader");
    EXPECT_FALSE(files.empty()) << "no saved inputs";
    for (const auto& file : files)
        EXPECT_EQ(CheckBDFFile(file.string()), "") << file.filename();
}
