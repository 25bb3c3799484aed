#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "../../fuzz/AnalysisReaderInput.h"
#include "ReaderFixture.h"

// Replays the saved fuzz corpus (seeds and former findings), so that the sanitizer build runs
// every input without a fuzzer.
TEST(FuzzCorpus, AnalysisReaderInputsEndCleanly)
{
    const std::filesystem::path corpus =
        std::filesystem::path(ZEMRA_EXAMPLES).parent_path() / "fuzz" / "corpus" / "analysis_reader";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        if (entry.is_regular_file())
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty());

    TempDir dir;
    int loaded = 0;
    for (const auto& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto outcome = analysis_reader_fuzz::Run(bytes.data(), bytes.size(), dir.dir);
        EXPECT_NE(outcome, analysis_reader_fuzz::Outcome::ForeignException) << input;
        loaded += outcome == analysis_reader_fuzz::Outcome::Loaded;
    }
    // The seeds are complete analyses that load.
    EXPECT_GE(loaded, 1);
}

TEST(FuzzCorpus, SeedsLoadAsWritten)
{
    const std::filesystem::path corpus =
        std::filesystem::path(ZEMRA_EXAMPLES).parent_path() / "fuzz" / "corpus" / "analysis_reader";
    TempDir dir;
    for (const char* name :
         {"minimal.txt", "temperatures.txt", "piezo.txt", "sets_damping.txt", "include_part.txt", "crlf.txt"}) {
        std::ifstream in(corpus / name, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(analysis_reader_fuzz::Run(bytes.data(), bytes.size(), dir.dir), analysis_reader_fuzz::Outcome::Loaded)
            << name;
    }
    std::ifstream in(corpus / "error_material.txt", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(analysis_reader_fuzz::Run(bytes.data(), bytes.size(), dir.dir), analysis_reader_fuzz::Outcome::Failed);
}
