#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "RecordingFiles.h"
#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/OutputFile.h"

namespace fs = std::filesystem;

namespace {

int CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.code();
    }
    return 0;
}

}  // namespace

TEST(OutputFile, NumberedCandidates)
{
    const struct {
        const char* configured;
        std::uint64_t k;
        const char* name;
    } cases[] = {
        {"out.txt", 0, "out.txt"},
        {"out.txt", 1, "out.001.txt"},
        {"out.txt", 999, "out.999.txt"},
        {"out.txt", 1000, "out.1000.txt"},
        {"results", 1, "results.001"},
        {"a.b.mat", 2, "a.b.002.mat"},
        {"dir.d/out", 3, "dir.003.d/out"},  // the last dot may sit in the directory part
        {"trailing.", 4, "trailing.004."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputFile::Candidate(c.configured, c.k), c.name);
}

TEST(OutputFile, CreateModeSkipsExistingNames)
{
    TempDir dir;
    const std::string configured = dir / "s.txt";
    EXPECT_EQ(OutputFile::ChooseName(configured, OutputFile::Create), configured);
    WriteAll(configured, "x");
    WriteAll(dir / "s.001.txt", "x");
    EXPECT_EQ(OutputFile::ChooseName(configured, OutputFile::Create), dir / "s.002.txt");
    // Other modes use the configured name whether or not it exists.
    EXPECT_EQ(OutputFile::ChooseName(configured, OutputFile::Overwrite), configured);
    EXPECT_EQ(OutputFile::ChooseName(configured, OutputFile::Append), configured);
}

TEST(OutputFile, FailureCodes)
{
    TempDir dir;
    WriteAll(dir / "plain", "x");
    // Existence cannot be established below a regular file (ENOTDIR, not ENOENT).
    EXPECT_EQ(CodeOf([&] { OutputFile::ChooseName(dir / "plain/s.txt", OutputFile::Create); }), 25);
    // A missing directory or a directory in place of the file cannot be opened.
    EXPECT_EQ(CodeOf([&] { OutputFile f(dir / "missing/s.txt", false, false); }), 26);
    EXPECT_EQ(CodeOf([&] { OutputFile f(dir.path.string(), true, false); }), 26);
    // A full device takes the bytes into the buffer but fails when they are flushed.
    EXPECT_EQ(CodeOf([&] {
                  OutputFile f("/dev/full", false, false);
                  f.Write(std::string(100, 'x'));
                  f.Close();
              }),
              27);
    EXPECT_TRUE(fs::exists("/dev/full"));
    EXPECT_EQ(CodeOf([&] {
                  OutputFile f("/dev/full", true, false);
                  f.Write(std::string(3 << 20, 'x'));  // larger than the buffer: fails in Write
              }),
              27);
}

TEST(OutputFile, DroppedFileLeavesNothingBehind)
{
    TempDir dir;
    {
        OutputFile f(dir / "new.txt", false, false);
        f.Write(std::string("partial"));
    }  // not closed: an error elsewhere ended the write
    EXPECT_FALSE(fs::exists(dir / "new.txt"));

    WriteAll(dir / "old.txt", "line 1\n");
    {
        OutputFile f(dir / "old.txt", false, true);
        f.Write(std::string(2 << 20, 'y'));
    }
    EXPECT_EQ(ReadAll(dir / "old.txt"), "line 1\n");

    {
        OutputFile f(dir / "kept.txt", false, true);
        f.Write(std::string("a\n"));
        f.Close();
    }
    {
        OutputFile f(dir / "kept.txt", false, true);
        f.Write(std::string("b\n"));
        f.Close();
    }
    EXPECT_EQ(ReadAll(dir / "kept.txt"), "a\nb\n");
}
