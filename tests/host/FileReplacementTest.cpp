#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/FileReplacement.h"

namespace fs = std::filesystem;

namespace {

class FileReplacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "zemra-replace-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Read(const std::string& name)
    {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string dir;
};

}  // namespace

TEST_F(FileReplacementTest, ReplacesTheFileALinkNamesAndKeepsItsPermissions)
{
    std::ofstream(dir + "/target.txt") << "old";
    fs::permissions(dir + "/target.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("target.txt", dir + "/link.txt");
    EXPECT_EQ(FileReplacement::Write(dir + "/link.txt", "new"), "");
    EXPECT_TRUE(fs::is_symlink(dir + "/link.txt"));
    EXPECT_EQ(Read("target.txt"), "new");
    EXPECT_EQ(fs::status(dir + "/target.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(FileReplacementTest, DeviceIsWrittenDirectlyAndAFullOneFails)
{
    EXPECT_EQ(FileReplacement::Write("/dev/null", "bytes"), "");
    EXPECT_NE(FileReplacement::Write("/dev/full", "bytes"), "");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(FileReplacementTest, DirectoryIsNotReplaced)
{
    fs::create_directory(dir + "/taken");
    EXPECT_EQ(FileReplacement::Write(dir + "/taken", "bytes"), "it is a directory");
    EXPECT_TRUE(fs::is_directory(dir + "/taken"));
}
