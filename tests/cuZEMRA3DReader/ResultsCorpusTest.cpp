#include <gtest/gtest.h>

#include <filesystem>

#include "../../fuzz/results_reader_check.h"

// Replays the results-reader fuzz corpus (and any crash fixtures kept there), so that the
// sanitizer build runs every saved input through the reader without a fuzzer.
TEST(ResultsCorpus, EverySavedInputIsHandled)
{
    const std::filesystem::path corpus =
        (std::filesystem::path(ZEMRA_TEST_DATA) / "../../fuzz/corpus/results_reader").lexically_normal();
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        EXPECT_EQ(CheckResultsFile(entry.path().string()), "") << entry.path().filename();
    }
    EXPECT_GT(files, 0) << "no inputs found in " << corpus;
}
