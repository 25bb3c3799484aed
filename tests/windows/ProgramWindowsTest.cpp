// zemra3d.exe run as a user would: exit codes, messages and the files a failed run still leaves.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "WindowsProcess.h"

namespace fs = std::filesystem;

namespace {

// Starts the real program as a child process for each case and judges it from outside, by exit
// code, captured text and the files left on disk. SetUp gives each test its own directory and
// suffix, Zemra passes the suffix to the child through its environment, and TearDown removes the
// directory. Exit code 2 is expected for a wrong command line and 1 for a run or check that fails
// after the arguments were accepted.
const std::string program = std::string(ZEMRA_BIN_DIR) + "/zemra3d.exe";
const std::string bar = std::string(ZEMRA_HOST_TEST_DATA) + "/bar.txt";

struct Outcome {
    // Set to -2 by Zemra when the process could not be started; output then holds the reason.
    int exitCode;
    std::string output;  // standard output and standard error, as they came
};

std::size_t count(const std::string& text, const std::string& piece)
{
    std::size_t n = 0;
    // Resumes one character after each hit, so overlapping matches count too: "aa" is found twice
    // in "aaa".
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// The lines of a text file zemra3d wrote; each must end with CR LF, as text files do on Windows.
std::size_t lines(const fs::path& file)
{
    // Binary mode keeps the CR characters, which text mode would strip on Windows. A file that
    // cannot be opened yields an empty text and so 0 lines, which the callers' expected counts
    // reject.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::size_t ends = count(text.str(), "\n");
    EXPECT_EQ(count(text.str(), "\r\n"), ends) << file.string();
    return ends;
}

// A fresh directory per test and mirror names no other test uses.
class ProgramWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The process id keeps test programs running at the same time apart, and the test name
        // keeps tests within one program apart.
        suffix = "_w" + std::to_string(GetCurrentProcessId()) + "_" + name;
        dir = fs::temp_directory_path() / ("zemra_program" + suffix);
        // Clears what an earlier process with the same id may have left.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The overload with an error code does not throw, so a file still in use cannot turn
        // clean-up into a test failure.
        fs::remove_all(dir, ignored);
    }

    Outcome Zemra(const std::vector<std::string>& arguments)
    {
        WindowsProcess run(program, arguments, {"ZEMRA3D_SHM_SUFFIX=" + suffix});
        if (!run.Started())
            return {-2, run.Error()};
        // Waits first and reads the output afterwards, so the text covers the whole run.
        const int code = run.Wait(120000);
        return {code, run.ErrorOutput()};
    }

    std::string suffix;
    fs::path dir;
};

}  // namespace

TEST_F(ProgramWindows, UsageErrorsExitWithTwo)
{
    // In order: no command, an unknown command, no step count, a count that is not a number, a
    // thread count together with the gpu solver, and check without a file.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"launch"},
        {"run", bar},
        {"run", bar, "--steps", "ten"},
        {"run", bar, "--steps", "10", "--solver", "gpu", "--threads", "4"},
        {"check"},
    };
    for (const auto& arguments : cases) {
        const auto r = Zemra(arguments);
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(arguments);
        EXPECT_NE(r.output.find("usage: zemra3d run FILE --steps N"), std::string::npos) << r.output;
    }
}

TEST_F(ProgramWindows, BadAnalysisFileFailsWithLineAndColumn)
{
    const std::string bad = (dir / "bad.txt").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program reads it. The negative timestep stands on the third line, which the expected message
    // names.
    std::ofstream(bad) << "ANALYSIS\n  cellsize 1\n  timestep = -2\nEND\n";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"run", bad, "--steps", "10", "--output-dir", dir.string()},
          std::vector<std::string>{"check", bad}}) {
        const auto r = Zemra(arguments);
        EXPECT_EQ(r.exitCode, 1) << arguments[0];
        EXPECT_NE(r.output.find("bad.txt\", line 3, column"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Invalid proverty value provided."), std::string::npos) << r.output;
    }
    const auto missing = Zemra({"check", (dir / "nowhere.txt").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("nowhere.txt"), std::string::npos) << missing.output;
}

// Standard error is a file here, not a console: one progress line a batch, none redrawn.
TEST_F(ProgramWindows, PlainProgressLinesWhenStandardErrorIsAFile)
{
    const auto r = Zemra({"run", bar, "--steps", "1000", "--batch", "50", "--output-dir", dir.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(count(r.output, " steps ("), 10u) << r.output;
    EXPECT_NE(r.output.find("zemra3d: 1000/1000 steps (100%)"), std::string::npos) << r.output;
    // Each CR LF adds one to both counts, while a lone CR, as used to redraw a line, adds only to
    // the first.
    EXPECT_EQ(count(r.output, "\r"), count(r.output, "\r\n")) << "a carriage return that is no line end";
    // A header and one row a step.
    EXPECT_EQ(lines(dir / "far.txt"), 1001u);
    EXPECT_EQ(lines(dir / "near.txt"), 1001u);
}

// The dump's file is held open without sharing, so the dump at step 25 cannot replace it.
TEST_F(ProgramWindows, RuntimeFailureStillSavesTheSensorsAndExitsWithOne)
{
    // The share mode of 0 makes any other attempt to open the file fail for as long as this handle
    // is open, so it must stay open until Zemra has returned.
    const HANDLE held = CreateFileA((dir / "field.txt").string().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto r =
        Zemra({"run", bar, "--steps", "40", "--batch", "3", "--dump", "2@25", "--quiet", "--output-dir", dir.string()});
    // Closed before the checks, because an open handle would keep TearDown from deleting the
    // directory.
    CloseHandle(held);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("dump 2 at step 25 failed: Cannot "), std::string::npos) << r.output;
    // A header and 25 rows. The batch of 3 does not divide 25, so the count also shows that the
    // run stopped exactly at the dump's step: ending at 24 would give 25 lines, at 27 it would
    // give 28.
    EXPECT_EQ(lines(dir / "far.txt"), 26u);
    EXPECT_EQ(lines(dir / "near.txt"), 26u);
}

TEST_F(ProgramWindows, UnusableOutputDirectoryFailsBeforeLoading)
{
    std::ofstream(dir / "blocker") << "a file, not a directory\n";
    // A path below a regular file can never become a directory, whatever rights the user has.
    const std::string target = (dir / "blocker" / "out").string();
    const auto r = Zemra({"run", bar, "--steps", "5", "--output-dir", target});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("cannot use output directory '" + target + "'"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "far.txt"));
}
