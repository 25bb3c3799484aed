#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../fuzz/state_file_check.h"

// Replays the state-file fuzz corpus (and any crash fixtures kept there), so that the sanitizer
// build runs every saved input through the reader without a fuzzer.
TEST(StateCorpus, EverySavedInputIsHandled)
{
    const std::filesystem::path corpus =
        (std::filesystem::path(ZEMRA_TEST_DATA) / "../../fuzz/corpus/state_file").lexically_normal();
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int files = 0, accepted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(CheckStateText(text.str()), "") << entry.path().filename();
        accepted += StateFile::Parse(text.str(), ViewState::Defaults(800, 600)).has_value();
    }
    EXPECT_GT(files, 0) << "no inputs found in " << corpus;
    // The corpus holds files of both kinds.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, files);
}
