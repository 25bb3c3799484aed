#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/AnalysisSource.h"

namespace fs = std::filesystem;

namespace {

// A pipe whose far end receives `text` from a thread, read through its /proc name as a user's
// /dev/stdin would be.
class Pipe {
public:
    explicit Pipe(std::string text)
    {
        EXPECT_EQ(pipe(ends), 0);
        writer = std::thread([this, text = std::move(text)] {
            std::size_t done = 0;
            while (done < text.size()) {
                const ssize_t n = write(ends[1], text.data() + done, text.size() - done);
                if (n <= 0)
                    break;  // the reader stopped early
                done += std::size_t(n);
            }
            close(ends[1]);
        });
    }
    ~Pipe()
    {
        close(ends[0]);  // a writer still blocked gets EPIPE
        writer.join();
    }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(ends[0]); }

private:
    int ends[2] = {-1, -1};
    std::thread writer;
};

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(AnalysisSource, PipeIsCopiedWholeWithItsIncludesLinked)
{
    // More than one copy block, with an include in the second.
    const std::string text = std::string(1500000, ' ') + "\ninclude \"cubes.txt\"\n";
    Pipe pipe(text);
    std::string copy;
    {
        const AnalysisSource source(pipe.Path());
        ASSERT_EQ(source.Error(), "");
        ASSERT_NE(source.Path(), pipe.Path());
        EXPECT_EQ(read(source.Path()), text);
        const fs::path link = fs::path(source.Path()).parent_path() / "cubes.txt";
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), fs::path("/proc/self/fd") / "cubes.txt");
        copy = source.Path();
    }
    EXPECT_FALSE(fs::exists(fs::path(copy).parent_path()));
}

TEST(AnalysisSource, PipeLargerThanTheBoundIsRefused)
{
    Pipe pipe(std::string(5000, 'x'));
    const AnalysisSource source(pipe.Path(), std::string(), 4096);
    EXPECT_NE(source.Error().find("more than 4096 bytes"), std::string::npos) << source.Error();
    EXPECT_NE(source.Error().find("write it to a file"), std::string::npos) << source.Error();
}

TEST(AnalysisSource, RegularFileIsReadWhereItIs)
{
    const std::string path = fs::temp_directory_path() / ("zemra-source-" + std::to_string(getpid()) + ".txt");
    std::ofstream(path) << "ANALYSIS\n";
    const AnalysisSource source(path);
    EXPECT_EQ(source.Error(), "");
    EXPECT_EQ(source.Path(), path);
    fs::remove(path);
}
