#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "RecordingFiles.h"
#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Recording/OutputFile.h"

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
        uint64_t k;
        const char* name;
    } cases[] = {
        {"out.txt", 0, "out.txt"},         {"out.txt", 1, "out.001.txt"}, {"out.txt", 999, "out.999.txt"},
        {"out.txt", 1000, "out.1000.txt"}, {"results", 1, "results.001"}, {"a.b.mat", 2, "a.b.002.mat"},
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
    EXPECT_EQ(CodeOf([&] { OutputFile f(dir / "missing/s.txt", OutputFile::Overwrite, false); }), 26);
    EXPECT_EQ(CodeOf([&] { OutputFile f(dir.path.string(), OutputFile::Overwrite, true); }), 26);
    // A full device takes the bytes into the buffer but fails when they are flushed.
    EXPECT_EQ(CodeOf([&] {
                  OutputFile f("/dev/full", OutputFile::Overwrite, false);
                  f.Write(std::string(100, 'x'));
                  f.Close();
              }),
              27);
    EXPECT_TRUE(fs::exists("/dev/full"));
    EXPECT_EQ(CodeOf([&] {
                  OutputFile f("/dev/full", OutputFile::Overwrite, true);
                  f.Write(std::string(3 << 20, 'x'));  // larger than the buffer: fails in Write
              }),
              27);
}

TEST(OutputFile, DroppedFileLeavesNothingBehind)
{
    TempDir dir;
    {
        OutputFile f(dir / "new.txt", OutputFile::Overwrite, false);
        f.Write(std::string("partial"));
    }  // not closed: an error elsewhere ended the write
    EXPECT_FALSE(fs::exists(dir / "new.txt"));

    WriteAll(dir / "old.txt", "line 1\n");
    {
        OutputFile f(dir / "old.txt", OutputFile::Append, false);
        f.Write(std::string(2 << 20, 'y'));
    }
    EXPECT_EQ(ReadAll(dir / "old.txt"), "line 1\n");
    {
        OutputFile f(dir / "old.txt", OutputFile::Overwrite, false);
        f.Write(std::string(2 << 20, 'z'));
    }
    EXPECT_EQ(ReadAll(dir / "old.txt"), "line 1\n");

    {
        OutputFile f(dir / "kept.txt", OutputFile::Append, false);
        f.Write(std::string("a\n"));
        f.Close();
    }
    {
        OutputFile f(dir / "kept.txt", OutputFile::Append, false);
        f.Write(std::string("b\n"));
        f.Close();
    }
    EXPECT_EQ(ReadAll(dir / "kept.txt"), "a\nb\n");
}

// A write that fails half-way (the disk full) in overwrite or create mode leaves the files that were
// there exactly as they were and nothing else; appending cuts the file back to its old size.
TEST(OutputFile, FailedWriteKeepsThePreviousFile)
{
    const struct {
        OutputFile::Mode mode;
        bool binary;
        std::vector<std::string> after;
    } cases[] = {
        {OutputFile::Overwrite, false, {"s.txt"}}, {OutputFile::Overwrite, true, {"s.txt"}},
        {OutputFile::Create, false, {"s.txt"}},    {OutputFile::Create, true, {"s.txt"}},
        {OutputFile::Append, false, {"s.txt"}},
    };
    // 100 KiB fail when the file is closed, 2 MiB already in a write.
    for (const auto& c : cases)
        for (const int kib : {100, 2048}) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << c.mode << (c.binary ? " binary " : " text ") << kib << " KiB");
            TempDir dir;
            const std::string old = "U\tV\n1\t2\n";
            WriteAll(dir / "s.txt", old);
            int code = 0;
            {
                FileSizeLimit full(64 << 10);
                code = CodeOf([&] {
                    OutputFile f(dir / "s.txt", c.mode, c.binary);
                    for (int i = 0; i < kib; ++i)
                        f.Write(std::string(1 << 10, 'n'));
                    f.Close();
                });
            }
            EXPECT_EQ(code, 27);
            EXPECT_EQ(ReadAll(dir / "s.txt"), old);
            EXPECT_EQ(Entries(dir.path), c.after);
        }
}

TEST(OutputFile, KilledWriterLeavesThePreviousFile)
{
    TempDir dir;
    const std::string old(3 << 20, 'o');
    WriteAll(dir / "s.txt", old);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OutputFile f(dir / "s.txt", OutputFile::Overwrite, false);
        f.Write(std::string(2 << 20, 'n'));  // more than the buffer holds: it reaches the disk
        const char c = 'w';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(ReadAll(dir / "s.txt"), old);
}

// A name taken by someone else while the file was written is not overwritten in create mode.
TEST(OutputFile, CreateModeTakesTheNextNameWhenItsOwnWasTakenMeanwhile)
{
    TempDir dir;
    {
        OutputFile f(dir / "s.txt", OutputFile::Create, false);
        f.Write(std::string("mine\n"));
        WriteAll(dir / "s.txt", "theirs\n");
        f.Close();
        EXPECT_EQ(f.Name(), dir / "s.001.txt");
    }
    EXPECT_EQ(ReadAll(dir / "s.txt"), "theirs\n");
    EXPECT_EQ(ReadAll(dir / "s.001.txt"), "mine\n");
    EXPECT_EQ(Entries(dir.path), (std::vector<std::string>{"s.001.txt", "s.txt"}));
}

// Replacing a file keeps what belongs to it: its permissions and the links that lead to it.
TEST(OutputFile, ReplacingKeepsModeAndSymbolicLinks)
{
    TempDir dir;
    WriteAll(dir / "real.txt", "old\n");
    fs::permissions(dir / "real.txt", fs::perms(0640));
    fs::create_directories(dir.path / "sub");
    fs::create_symlink("../real.txt", dir.path / "sub" / "link.txt");
    {
        OutputFile f(dir / "sub/link.txt", OutputFile::Overwrite, false);
        f.Write(std::string("new\n"));
        f.Close();
    }
    EXPECT_TRUE(fs::is_symlink(dir.path / "sub" / "link.txt"));
    EXPECT_EQ(ReadAll(dir / "real.txt"), "new\n");
    EXPECT_EQ(fs::status(dir.path / "real.txt").permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(Entries(dir.path), (std::vector<std::string>{"real.txt", "sub"}));
    EXPECT_EQ(Entries(dir.path / "sub"), std::vector<std::string>{"link.txt"});

    // New files get the permissions the process would give any file it creates.
    const mode_t mask = umask(027);
    {
        OutputFile f(dir / "fresh.txt", OutputFile::Overwrite, true);
        f.Close();
    }
    umask(mask);
    EXPECT_EQ(fs::status(dir.path / "fresh.txt").permissions() & fs::perms::all, fs::perms(0640));

    // A write-protected file stays protected (the superuser is never refused).
    if (geteuid() != 0) {
        fs::permissions(dir / "real.txt", fs::perms(0444));
        EXPECT_EQ(CodeOf([&] { OutputFile f(dir / "real.txt", OutputFile::Overwrite, false); }), 26);
        EXPECT_EQ(ReadAll(dir / "real.txt"), "new\n");
    }
}

// On a file system that is really full, with no room even for one more file, the previous file
// stays. Needs the right to mount a small file system; skipped without it.
TEST(OutputFile, FullFileSystemKeepsThePreviousFile)
{
    TempDir dir;
    const std::string mountPoint = dir / "small";
    fs::create_directories(mountPoint);
    // The root directory takes one inode, the old file another: nothing more can be created.
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k,nr_inodes=2") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string name = mountPoint + "/s.txt";
    WriteAll(name, "old\n");
    int code = CodeOf([&] {
        OutputFile f(name, OutputFile::Overwrite, false);
        f.Write(std::string(1000, 'n'));
        f.Close();
    });
    const std::string kept = ReadAll(name);
    const auto entries = Entries(mountPoint);
    umount2(mountPoint.c_str(), MNT_DETACH);
    EXPECT_EQ(code, 27);
    EXPECT_EQ(kept, "old\n");
    EXPECT_EQ(entries, std::vector<std::string>{"s.txt"});
}
