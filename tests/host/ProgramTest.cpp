#include <gtest/gtest.h>

#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "../cuZEMRA3DReader/ResultsFiles.h"
#include "Subprocess.h"
#include "basic_types/Version.h"
#include "cuZEMRA3DReader/Checks/StabilityLimit.h"
#include "platform/MirrorNames.h"
#include "platform/StateMirrorReader.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string program = std::string(ZEMRA_BIN_DIR) + "/zemra3d";
const std::string bar = std::string(ZEMRA_HOST_TEST_DATA) + "/bar.txt";

// A fresh directory per test, and shared-memory names no other test uses.
class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/zemra3d-program-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        suffix = "_p" + std::to_string(getpid()) + "_" + info->name();
        environment = {{"ZEMRA3D_SHM_SUFFIX", suffix}};
    }
    void TearDown() override { fs::remove_all(dir); }

    Subprocess::Result Zemra(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), program);
        return Subprocess::Run(arguments, environment, dir);
    }

    std::string dir;
    std::string suffix;
    Subprocess::Environment environment;
};

std::vector<std::vector<std::string>> table(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::stringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');)
            cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

std::size_t count(const std::string& text, const std::string& piece)
{
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// Reads a JSON summary with Python's parser (an independent reader) and prints the asked-for
// fields, one "name=value" a line.
std::map<std::string, std::string> jsonFields(const std::string& path, const std::string& expressions)
{
    const std::string script = "import json,sys\nd=json.load(open(sys.argv[1]))\n" + expressions;
    const auto result = Subprocess::Run({"/usr/bin/python3", "-c", script, path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::map<std::string, std::string> fields;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

// Copies the bar model into `dir` with one piece of its text replaced; `name` names the copy.
std::string barWith(const std::string& dir, const std::string& from, const std::string& to, const std::string& name)
{
    std::ifstream in(bar);
    std::stringstream text;
    text << in.rdbuf();
    std::string model = text.str();
    model.replace(model.find(from), from.size(), to);
    const std::string path = dir + "/" + name;
    std::ofstream(path) << model;
    return path;
}

// Copies the bar model with another time step (microseconds).
std::string barWithTimeStep(const std::string& dir, const std::string& timeStep)
{
    return barWith(dir, "timestep 0.05", "timestep " + timeStep, "bar-" + timeStep + ".txt");
}

// The model's own limit in microseconds from the Stability line of `zemra3d check`.
double reportedLimit(const std::string& checkOutput)
{
    const std::string before = "largest stable time step ";
    const auto at = checkOutput.find(before, checkOutput.find("Stability:"));
    if (at == std::string::npos || checkOutput.find(" us of this model", at) == std::string::npos) {
        ADD_FAILURE() << "no limit in\n" << checkOutput;
        return 0.0;
    }
    return std::stod(checkOutput.substr(at + before.size()));
}

int32_t int32At(const StateMirrorReader::Copy& copy, std::size_t offset)
{
    int32_t value;
    std::memcpy(&value, copy.data() + offset, 4);
    return value;
}

}  // namespace

TEST_F(Program, RunWritesEverySensorFileAndTheDumpAndTheWaveArrives)
{
    const auto r = Zemra({"run", bar, "--steps", "200", "--batch", "64", "--threads", "2", "--dump", "2@10",
                          "--output-dir", "out", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");

    const auto far = table(dir + "/out/far.txt");
    ASSERT_EQ(far.size(), 201u);
    EXPECT_EQ(far[0], (std::vector<std::string>{"U", "V", "W", "M"}));
    const auto near = table(dir + "/out/near.txt");
    ASSERT_EQ(near.size(), 201u);
    EXPECT_EQ(near[0], (std::vector<std::string>{"U"}));

    // The far end, nine cells away, cannot move before the update has carried anything there;
    // later the burst arrives.
    for (int row = 1; row <= 5; ++row)
        EXPECT_EQ(std::stod(far[static_cast<std::size_t>(row)][0]), 0.0) << "row " << row;
    double largest = 0.0;
    int arrival = 0;
    for (std::size_t row = 1; row < far.size(); ++row) {
        const double u = std::fabs(std::stod(far[row][0]));
        if (u > 0 && arrival == 0)
            arrival = static_cast<int>(row);
        largest = std::max(largest, u);
    }
    EXPECT_GT(largest, 0.0);
    EXPECT_GE(arrival, 6);

    const auto field = table(dir + "/out/field.txt");
    ASSERT_GT(field.size(), 240u);  // one row per node of the 10 x 6 x 4 bar and more
    EXPECT_EQ(field[0], (std::vector<std::string>{"x", "y", "z", "f", "U0", "V0"}));
}

TEST_F(Program, PlainProgressLinesWhenStandardErrorIsNotATerminal)
{
    const auto r = Zemra({"run", bar, "--steps", "1000", "--batch", "50"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(count(r.err, " steps ("), 10u) << r.err;
    EXPECT_NE(r.err.find("zemra3d: 1000/1000 steps (100%)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_NE(r.out.find("zemra3d: 1000 of 1000 steps"), std::string::npos) << r.out;
}

TEST_F(Program, BadAnalysisFileFailsWithFileLineAndColumn)
{
    std::ofstream(dir + "/bad.txt") << "ANALYSIS\n  cellsize 1\n  timestep = -2\nEND\n";
    for (const char* command : {"run", "check"}) {
        std::vector<std::string> arguments = {command, "bad.txt"};
        if (std::string(command) == "run")
            arguments.insert(arguments.end(), {"--steps", "10"});
        const auto r = Zemra(arguments);
        EXPECT_EQ(r.exitCode, 1) << command;
        EXPECT_NE(r.err.find("Error in file \"bad.txt\", line 3, column"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Invalid proverty value provided."), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("[Exception thrown"), std::string::npos) << r.err;
    }
    const auto missing = Zemra({"check", "nowhere.txt"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("nowhere.txt"), std::string::npos) << missing.err;
}

TEST_F(Program, VersionNamesTheProgramsAndTheLibrarysVersion)
{
    const auto r = Zemra({"--version"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "zemra3d " ZEMRA3D_VERSION " (solver library " ZEMRA3D_VERSION ")\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Program, UsageErrorsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"launch"},
        {"run", bar},
        {"run", bar, "--steps", "ten"},
        {"run", bar, "--steps", "10", "--solver", "gpu", "--threads", "4"},
        {"run", bar, "--steps", "10", "--dump", "2@11"},
        {"check"},
    };
    for (const auto& arguments : cases) {
        const auto r = Zemra(arguments);
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(arguments);
        EXPECT_NE(r.err.find("usage: zemra3d run FILE --steps N"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir + "/far.txt"));
}

// Asked for, help is the program's output: standard output, exit 0. A usage error stays one.
TEST_F(Program, HelpGoesToStandardOutputAndExitsZero)
{
    for (const char* command : {"run", "check", "export", "devices"}) {
        for (const auto& arguments : {std::vector<std::string>{command, "--help"},
                                      {"help", command},
                                      {command, "-h"},
                                      {command, bar, "--steps", "ten", "--help"}}) {
            const auto r = Zemra(arguments);
            EXPECT_EQ(r.exitCode, 0) << ::testing::PrintToString(arguments);
            EXPECT_EQ(r.err, "");
            std::string synopsis = "usage: zemra3d ";
            synopsis.append(command).push_back(' ');
            EXPECT_EQ(r.out.rfind(synopsis, 0), 0) << r.out;
            // Its own paragraph, and no other command's synopsis.
            std::string paragraph = "\n";
            paragraph.append(command).push_back(' ');
            EXPECT_NE(r.out.find(paragraph), std::string::npos) << r.out;
            EXPECT_EQ(count(r.out, "zemra3d "), 1u) << r.out;
            EXPECT_NE(r.out.find("Exit codes: 0 success"), std::string::npos) << r.out;
        }
    }
    const auto all = Zemra({"--help"});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_NE(all.out.find("       zemra3d help [run|check|export|devices|analysis]\n"), std::string::npos) << all.out;
    const auto format = Zemra({"help", "analysis"});
    EXPECT_EQ(format.exitCode, 0);
    for (const char* piece : {"ANALYSIS   CellSize, TimeStep (us)", "MATERIALS", "CUBES", "ACTUATOR", "PIEZO", "TABLE",
                              "SENSOR", "DUMP", "SET", "DAMPING", "frequencies in\nkHz", "times in microseconds"})
        EXPECT_NE(format.out.find(piece), std::string::npos) << piece;
    for (const auto& arguments :
         {std::vector<std::string>{"help", "plot"}, {"help", "run", "check"}, {"devices", "x"}}) {
        const auto r = Zemra(arguments);
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(arguments);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: zemra3d run FILE --steps N"), std::string::npos) << r.err;
    }
    EXPECT_NE(Zemra({"help", "plot"}).err.find("no help on 'plot' (topics: run, check, export, devices, analysis)"),
              std::string::npos);
}

// `--json -`: the summary is standard output's alone; the line that ends the run goes to standard error.
TEST_F(Program, RunJsonToStandardOutput)
{
    const auto r = Zemra({"run", bar, "--steps", "20", "--json", "-", "--output-dir", "out"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ofstream(dir + "/summary.json") << r.out;
    const auto f =
        jsonFields(dir + "/summary.json", "print('done=%d' % d['stepsDone'])\nprint('exit=%d' % d['exitCode'])\n"
                                          "print('files=%d' % len(d['filesWritten']))\n");
    EXPECT_EQ(f.at("done"), "20");
    EXPECT_EQ(f.at("exit"), "0");
    EXPECT_EQ(f.at("files"), "2");
    EXPECT_NE(r.err.find("zemra3d: 20 of 20 steps in "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir + "/out/-"));
}

// check --json gives the facts of the text: compared here line by line through Python's parser.
TEST_F(Program, CheckJsonHoldsTheFactsOfTheText)
{
    const auto text = Zemra({"check", bar});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const auto json = Zemra({"check", bar, "--json", "-"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    std::ofstream(dir + "/check.json") << json.out;
    const auto f = jsonFields(
        dir + "/check.json",
        "print('grid=%d x %d x %d' % tuple(d['grid']))\nprint('cubes=%d' % d['cubes'])\n"
        "print('nodes=%d calculated, %d in all' % (d['calculatedNodes'], d['allNodes']))\n"
        "print('memory=%d MiB' % d['hostMemoryMiB'])\nprint('materials=%d' % len(d['materials']))\n"
        "m=d['materials'][0]\nprint('material=#%d %s: density %g, cL %g, cT %g, %d cubes' % (m['index'], m['name'],"
        " m['density'], m['cL'], m['cT'], m['cubes']))\n"
        "print('sensors=%s' % ','.join(str(i) for i in d['sensors']))\nprint('valid=%s' % d['valid'])\n"
        "print('limit=%.6g' % d['stability']['limitMicroseconds'])\nprint('step=%g' % d['timeStepMicroseconds'])\n"
        "print('file=%s' % d['analysisFile'])\n");
    const auto line = [&](const std::string& label) {
        const auto at = text.out.find(label);
        EXPECT_NE(at, std::string::npos) << label;
        const auto start = text.out.find_first_not_of(' ', at + label.size());
        return text.out.substr(start, text.out.find('\n', start) - start);
    };
    EXPECT_EQ(f.at("valid"), "True");
    EXPECT_EQ(f.at("file"), line("Analysis file:"));
    EXPECT_EQ(f.at("grid") + " nodes (margin included)", line("Grid:"));
    EXPECT_EQ(line("Cubes:").rfind(f.at("cubes") + " (", 0), 0u);
    EXPECT_EQ(f.at("nodes"), line("Nodes:"));
    EXPECT_EQ(f.at("memory") + " on the host (CPU solver)", line("Memory:"));
    EXPECT_EQ(f.at("materials"), line("Materials:"));
    EXPECT_EQ(line("  #").rfind(f.at("material").substr(1), 0), 0u) << line("  #");
    EXPECT_EQ(f.at("step") + " us", line("Time step:"));
    EXPECT_NE(line("Stability:").find(f.at("limit")), std::string::npos) << line("Stability:") << " " << f.at("limit");
    EXPECT_EQ(
        line("Sensors:").find(std::to_string(std::count(f.at("sensors").begin(), f.at("sensors").end(), ',') + 1)), 0u);
    // Into a file, the text still comes.
    const auto both = Zemra({"check", bar, "--json", "c.json"});
    EXPECT_EQ(both.out, text.out);
    std::ifstream saved(dir + "/c.json");
    std::stringstream savedText;
    savedText << saved.rdbuf();
    EXPECT_EQ(savedText.str(), json.out);

    // A file that cannot run says why in both.
    std::ofstream(dir + "/bad.txt") << "ANALYSIS\n  cellsize 1\n  timestep = -2\nEND\n";
    const auto bad = Zemra({"check", "bad.txt", "--json", "-"});
    EXPECT_EQ(bad.exitCode, 1);
    std::ofstream(dir + "/bad.json") << bad.out;
    const auto b = jsonFields(dir + "/bad.json",
                              "print('valid=%s' % d['valid'])\nprint('error=%s' % d['errors'][0].splitlines()[-1])\n");
    EXPECT_EQ(b.at("valid"), "False");
    EXPECT_EQ(b.at("error"), "Invalid proverty value provided.");
    EXPECT_NE(bad.err.find("Invalid proverty value provided."), std::string::npos);
}

TEST_F(Program, DevicesJsonHoldsTheFactsOfTheText)
{
    environment.push_back({"ZEMRA3D_HOST_DEVICES", "A:3.5:1:1000000:1024:65536:1024;B:3.5:1:1000000:1024:65536:1024"});
    const auto text = Zemra({"devices"});
    const auto json = Zemra({"devices", "--json", "-"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    ASSERT_EQ(json.exitCode, 0) << json.err;
    std::ofstream(dir + "/devices.json") << json.out;
    const auto f =
        jsonFields(dir + "/devices.json",
                   "for x in d['devices']: print('%d=device #%d %s, compute capability %d.%d, %d cores, clock %d "
                   "(kHz/1024), %d MiB' % (x['index'], x['number'], x['name'], x['computeCapability'][0], "
                   "x['computeCapability'][1], x['cores'], x['clockKHzOver1024'], x['memoryMiB']))\n"
                   "print('count=%d' % len(d['devices']))\n");
    EXPECT_EQ(f.at("count"), "2");
    EXPECT_NE(text.out.find("2 usable CUDA devices:\n"), std::string::npos) << text.out;
    for (const char* index : {"0", "1"})
        EXPECT_NE(text.out.find(std::string("  ") + index + ": " + f.at(index) + "\n"), std::string::npos)
            << f.at(index) << "\n"
            << text.out;
    environment.back().second = "0";
    const auto none = Zemra({"devices", "--json", "-"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_NE(none.out.find("\"devices\": []"), std::string::npos) << none.out;
}

// export reads the MAT dumps other programs write (coordinates as doubles) and says what to do
// with those it cannot read.
TEST_F(Program, ExportReadsOtherWritersMatFilesAndExplainsTheRest)
{
    // The bar's cubes 0..9 x 0..5 x 0..3: two of its points.
    MatBytes doubles;
    doubles.Typed("coords", 2, 4, 6, 9, {0, 9, 0, 5, 0, 3, 1, 1}).Matrix("values", 2, 1, 9, {0.25, -0.5});
    std::ofstream(dir + "/doubles.mat", std::ios::binary) << doubles.Text();
    MatBytes compressed;
    compressed.Word(15).Word(48).Zeros(48);
    std::ofstream(dir + "/compressed.mat", std::ios::binary) << compressed.Text();
    const auto r = Zemra({"export", bar, "doubles.mat", "--output-dir", "vtk"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir + "/vtk/doubles.mat.vti")) << r.out << r.err;
    const auto bad = Zemra({"export", bar, "compressed.mat", "--output-dir", "vtk"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("cannot read 'compressed.mat': Unable to read non-matrix objects from MatLab file. Its "
                           "variables are compressed (MATLAB's default -v7 format): save them with -v6."),
              std::string::npos)
        << bad.err;
}

TEST_F(Program, InterruptedRunSavesExactlyTheStepsDoneAndExits130)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        fs::remove_all(dir + "/out");
        Subprocess run(
            {program, "run", bar, "--steps", "50000000", "--batch", "1000", "--json", "s.json", "--output-dir", "out"},
            environment, dir);
        StateMirrorReader reader(MirrorNames::WithSuffix(suffix));
        StateMirrorReader::Copy copy{};
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!(reader.Poll(copy, false) == StateMirrorReader::PollResult::Copied && int32At(copy, 0) == 3
                 && int32At(copy, 8) > 0)) {
            ASSERT_TRUE(run.Running()) << run.ErrSoFar();
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << run.ErrSoFar();
            std::this_thread::sleep_for(1ms);
        }
        run.Signal(signal);
        const auto r = run.Wait();
        ASSERT_EQ(r.exitCode, 130) << r.err;

        const auto fields =
            jsonFields(dir + "/s.json", "print('done=%d' % d['stepsDone'])\nprint('stopped=%s' % d['stopped'])\n"
                                        "print('exit=%d' % d['exitCode'])\n");
        const long done = std::stol(fields.at("done"));
        EXPECT_GT(done, 0);
        EXPECT_LT(done, 50000000);
        EXPECT_EQ(fields.at("stopped"), "True");
        EXPECT_EQ(fields.at("exit"), "130");
        EXPECT_NE(r.err.find("stopped after " + std::to_string(done) + " of 50000000 steps"), std::string::npos)
            << r.err;
        EXPECT_EQ(table(dir + "/out/far.txt").size(), static_cast<std::size_t>(done) + 1);
        EXPECT_EQ(table(dir + "/out/near.txt").size(), static_cast<std::size_t>(done) + 1);
        for (const auto& name : {MirrorNames::WithSuffix(suffix).mutex, MirrorNames::WithSuffix(suffix).mapping}) {
            const int fd = shm_open(name.c_str(), O_RDONLY, 0);
            EXPECT_LT(fd, 0) << name << " left behind";
            if (fd >= 0)
                close(fd);
        }
    }
}

// A failure in the middle of a run (here a dump onto a full device) still leaves every sensor's
// file with the steps done before it.
TEST_F(Program, RuntimeFailureStillSavesTheSensorsAndExitsWithOne)
{
    fs::create_symlink("/dev/full", dir + "/field.txt");
    const auto r = Zemra({"run", bar, "--steps", "40", "--batch", "3", "--dump", "2@25", "--quiet"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("dump 2 at step 25 failed: Cannot write to the file (disk full?)"), std::string::npos)
        << r.err;
    EXPECT_EQ(table(dir + "/far.txt").size(), 26u);
    EXPECT_EQ(table(dir + "/near.txt").size(), 26u);
}

// A dump the analysis does not have is refused before any work, not when its step comes; a dump
// written twice into one file is one file written.
TEST_F(Program, DumpRequestsAreCheckedBeforeTheFirstStepAndCountedByFile)
{
    const std::string json = dir + "/run.json";
    auto r = Zemra({"run", bar, "--steps", "2900", "--dump", "2@10", "--dump", "99@2900", "--json", json});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("--dump 99@2900: the analysis has no dump 99 (its dumps: 2)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir + "/field.txt"));
    EXPECT_EQ(jsonFields(json, "print('done=%d' % d['stepsDone'])")["done"], "0");

    r = Zemra({"run", bar, "--steps", "20", "--dump", "2@10", "--dump", "2@20", "--json", json});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto fields = jsonFields(json, "print('files=' + '|'.join(d['filesWritten']))");
    EXPECT_EQ(count(fields.at("files"), "field.txt"), 1u) << fields.at("files");
    EXPECT_NE(r.out.find("3 file(s) written"), std::string::npos) << r.out;
}

TEST_F(Program, UnusableOutputDirectoryFailsBeforeLoading)
{
    std::ofstream(dir + "/blocker") << "a file, not a directory\n";
    const auto r = Zemra({"run", bar, "--steps", "5", "--output-dir", "blocker/out"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot use output directory 'blocker/out'"), std::string::npos) << r.err;
}

// On a terminal the progress is one line redrawn in place, with a bar.
TEST_F(Program, ProgressBarOnATerminal)
{
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("ZEMRA3D_SHM_SUFFIX", suffix.c_str(), 1);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execl(program.c_str(), program.c_str(), "run", bar.c_str(), "--steps", "3000", "--batch", "100", nullptr);
        _exit(127);
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(text.find("\r[##############################] 3000/3000 steps"), std::string::npos) << text;
    EXPECT_EQ(text.find(" steps ("), std::string::npos) << "plain progress lines on a terminal";
}

TEST_F(Program, JsonSummaryDescribesTheRun)
{
    const auto r = Zemra({"run", bar, "--steps", "30", "--batch", "7", "--threads", "1", "--single", "--json",
                          "sub/summary.json", "--output-dir", "out", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The JSON path is taken relative to where the program started, not to the output directory.
    const std::string path = dir + "/sub/summary.json";
    ASSERT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(dir + "/sub/summary.json.part"));
    const auto f = jsonFields(path, "a=d['analysis']\n"
                                    "print('grid=%d,%d,%d' % tuple(a['grid']))\n"
                                    "print('cells=%d' % a['modelCells'])\n"
                                    "print('calculated=%d' % a['calculatedNodes'])\n"
                                    "print('all=%d' % a['allNodes'])\n"
                                    "print('dt=%r' % a['timeStepMicroseconds'])\n"
                                    "print('cellSize=%r' % a['cellSize'])\n"
                                    "print('host=%d' % a['hostMemoryMiB'])\n"
                                    "print('stepCount=%d' % d['timing']['step']['count'])\n"
                                    "print('timings=%s' % ','.join(sorted(d['timing'])))\n"
                                    "print('done=%d' % d['stepsDone'])\n"
                                    "print('requested=%d' % d['stepsRequested'])\n"
                                    "print('files=%s' % ';'.join(d['filesWritten']))\n"
                                    "print('sensors=%s' % ','.join(str(s) for s in d['sensors']))\n"
                                    "print('warnings=%d' % len(d['warnings']))\n"
                                    "print('precision=%s' % d['solver']['precision'])\n"
                                    "print('error=%s' % d['error'])\n"
                                    "print('exit=%d' % d['exitCode'])\n");
    EXPECT_EQ(f.at("cells"), "240");
    EXPECT_GT(std::stol(f.at("calculated")), 240);
    EXPECT_GE(std::stol(f.at("all")), std::stol(f.at("calculated")));
    EXPECT_EQ(f.at("dt"), "0.05");
    EXPECT_EQ(f.at("cellSize"), "1");
    EXPECT_EQ(f.at("stepCount"), "30");
    EXPECT_EQ(f.at("timings"), "excitation,iteration,sensors,step");
    EXPECT_EQ(f.at("done"), "30");
    EXPECT_EQ(f.at("requested"), "30");
    EXPECT_EQ(f.at("files"), dir + "/out/far.txt;" + dir + "/out/near.txt");
    EXPECT_EQ(f.at("sensors"), "1,7");
    EXPECT_EQ(f.at("warnings"), "0");
    EXPECT_EQ(f.at("precision"), "single");
    EXPECT_EQ(f.at("error"), "None");
    EXPECT_EQ(f.at("exit"), "0");
    int nx = 0, ny = 0, nz = 0;
    ASSERT_EQ(std::sscanf(f.at("grid").c_str(), "%d,%d,%d", &nx, &ny, &nz), 3);
    EXPECT_GT(nx, 10);
    EXPECT_GT(ny, 6);
    EXPECT_GT(nz, 4);
}

// Without --threads the CPU solver runs a thread for every CPU the process may use: under
// taskset (as under a batch system's CPU set) that many, not one per core of the machine.
TEST_F(Program, DefaultThreadsFollowTheAffinityMask)
{
    const std::string taskset = "/usr/bin/taskset";
    if (access(taskset.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no " << taskset;
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &mask))
            cpus.push_back(c);
    std::vector<std::pair<std::string, int>> cases = {{std::to_string(cpus[0]), 1}};
    if (cpus.size() >= 2)
        cases.push_back({std::to_string(cpus[0]) + "," + std::to_string(cpus[1]), 2});
    for (const auto& [list, threads] : cases) {
        const auto r =
            Subprocess::Run({taskset, "-c", list, program, "run", bar, "--steps", "2", "--json", "s.json", "--quiet"},
                            environment, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(jsonFields(dir + "/s.json", "print('threads=%d' % d['solver']['threads'])\n").at("threads"),
                  std::to_string(threads))
            << "taskset -c " << list;
    }
}

TEST_F(Program, JsonSummaryOfAFailedLoadCarriesTheError)
{
    std::ofstream(dir + "/bad.txt") << "MATERIALS\nEND\n";
    const auto r = Zemra({"run", "bad.txt", "--steps", "5", "--json", "s.json"});
    EXPECT_EQ(r.exitCode, 1);
    const auto f =
        jsonFields(dir + "/s.json",
                   "print('code=%d' % d['error']['code'])\nprint('msg=%s' % d['error']['message'].splitlines()[-1])\n"
                   "print('analysis=%s' % d['analysis'])\nprint('exit=%d' % d['exitCode'])\n");
    EXPECT_EQ(f.at("code"), "134");
    EXPECT_EQ(f.at("msg"), "ANALYSIS section must be defined first.");
    EXPECT_EQ(f.at("analysis"), "None");
    EXPECT_EQ(f.at("exit"), "1");
}

TEST_F(Program, MonitorSeesTheRunThroughSharedMemoryAndCanStopIt)
{
    Subprocess run({program, "run", bar, "--steps", "50000000", "--batch", "500", "--quiet"}, environment, dir);
    StateMirrorReader reader(MirrorNames::WithSuffix(suffix));
    StateMirrorReader::Copy copy{};
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int32_t lastStep = -1;
    // The mirror counts the whole run, not the batch: its steps pass the batch length of 500 and
    // never go back, its total is the run's, and between batches it still shows the run.
    while (lastStep <= 1000) {
        ASSERT_TRUE(run.Running()) << run.ErrSoFar();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << run.ErrSoFar();
        // Before the load (the stable step is found first) the library has shown nothing yet.
        if (reader.Poll(copy, false) == StateMirrorReader::PollResult::Copied && int32At(copy, 0) != 0
            && int32At(copy, 0) != 2 && int32At(copy, 0) != 1) {
            EXPECT_EQ(int32At(copy, 0), 3);
            EXPECT_EQ(int32At(copy, 12), 50000000);  // the run's steps
            const std::string analysis(reinterpret_cast<const char*>(copy.data()) + 24);
            EXPECT_EQ(analysis, bar);
            double average;
            std::memcpy(&average, copy.data() + 16, 8);
            EXPECT_GE(average, 0.0);
            EXPECT_GE(int32At(copy, 8), lastStep);
            lastStep = int32At(copy, 8);
        }
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(reader.Poll(copy, true), StateMirrorReader::PollResult::Copied);
    const auto r = run.Wait();
    EXPECT_EQ(r.exitCode, 130) << r.err;
    const auto at = r.err.find("stopped by the monitor after ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const long done = std::stol(r.err.substr(at + std::strlen("stopped by the monitor after ")));
    EXPECT_EQ(table(dir + "/far.txt").size(), static_cast<std::size_t>(done) + 1);

    // The host removed its objects when it ended.
    EXPECT_EQ(reader.Poll(copy, false, 10ms), StateMirrorReader::PollResult::NotRunning);
    const int fd = shm_open(("/ZEMRA3DSOLVER" + suffix).c_str(), O_RDONLY, 0);
    EXPECT_LT(fd, 0);
    if (fd >= 0)
        close(fd);
}

TEST_F(Program, CheckSummarisesAndWarnsAboutAnUnstableTimeStep)
{
    const auto ok = Zemra({"check", bar});
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    for (const char* line : {"Cell size:      1\n", "Time step:      0.05 us\n", "Materials:      1\n",
                             "  #1 aluminium: density 0.0027, cL 6.32e+06, cT 3.13e+06, 240 cubes",
                             "Units:          lengths in mm, times in us, frequencies in kHz, velocities in mm/s, "
                             "densities in g/mm^3, Young's moduli in Pa\n",
                             "Actuators:      1\n", "Piezos:         0\n", "Sensors:        2 (ids 1, 7)\n",
                             "Dumps:          1 (id 2)\n", "Sets:           0\n", "Warnings:       none\n"})
        EXPECT_NE(ok.out.find(line), std::string::npos) << line << "\n" << ok.out;
    // The bar's own limit lies below the interior one of aluminium, which the check names beside it.
    const double rho = 2.7e-3, cL = 6.32e6, cT = 3.13e6;
    const double interior = StabilityLimit::MaxTimeStep(1.0, rho, rho * (cL * cL - 2 * cT * cT), rho * cT * cT) * 1e6;
    char text[64];
    std::snprintf(text, sizeof text, "inside material #1 aluminium alone it would be %.6g us)", interior);
    EXPECT_NE(ok.out.find(text), std::string::npos) << ok.out;
    const double limit = reportedLimit(ok.out);
    EXPECT_LT(limit, interior);
    EXPECT_GT(limit, 0.9 * interior);

    const auto fast = Zemra({"check", barWithTimeStep(dir, "0.2")});
    ASSERT_EQ(fast.exitCode, 0) << fast.err;
    EXPECT_NE(fast.out.find("WARNING: the time step 0.2 us exceeds the largest stable time step "), std::string::npos)
        << fast.out;
    EXPECT_NE(fast.err.find("warning"), std::string::npos);
}

// A thin lead plate goes unstable far below lead's interior limit (0.412929 us): the check reports
// the plate's own limit, 0.350165 us, and a run above it is refused before its first step.
TEST_F(Program, ThinLeadPlateGetsItsOwnLimitAndARunAboveItIsRefused)
{
    const auto plate = [&](const std::string& step) {
        std::ostringstream text;
        text << "ANALYSIS cellsize 1 timestep " << step << " END\n"
             << "MATERIALS 1 0 \"lead\" 11.34e-3 2.16e6 0.70e6 END\n"
             << "CUBES count 3200 format 0 data\n";
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    text << x << ' ' << y << ' ' << z << " 1\n";
        text << "end END\nACTUATOR shape point position 20 20 1 input definition type continuouswave "
             << "waveform sine envelope hannwindow frequency 100 duration 20 phase 0 method force direction w END\n"
             << "SENSOR id 1 shape point position 30 20 1 output w filename \"lead_w.txt\" END\n";
        const std::string path = dir + "/lead-" + step + ".txt";
        std::ofstream(path) << text.str();
        return path;
    };
    const auto check = Zemra({"check", plate("0.3")});
    ASSERT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NEAR(reportedLimit(check.out), 0.350165, 0.005 * 0.350165) << check.out;
    EXPECT_NE(check.out.find("inside material #1 lead alone it would be 0.412929 us"), std::string::npos) << check.out;

    const auto run = Zemra({"run", plate("0.4"), "--steps", "1000", "--json", "lead.json"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot run the analysis: the time step 0.4 us exceeds the largest stable time step 0.3"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("--allow-unstable runs it anyway"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir + "/lead_w.txt")) << "no step may run";
    EXPECT_EQ(jsonFields(dir + "/lead.json", "print('done=%d' % d['stepsDone'])")["done"], "0");
    // Within 2 % below: a warning, and the run goes ahead.
    const auto close = Zemra({"run", plate("0.345"), "--steps", "3", "--quiet"});
    EXPECT_EQ(close.exitCode, 0) << close.err;
    EXPECT_NE(close.err.find("warning: the time step 0.345 us is within 2 % of the largest stable time step"),
              std::string::npos)
        << close.err;
}

// A density in kg/mm^3 makes the built-in air of the empty positions half as dense as aluminium.
TEST_F(Program, CheckAndRunWarnAboutMaterialsInTheWrongUnit)
{
    const auto heavyAir = barWith(dir, "2.7e-3 6.32e6 3.13e6", "2.7e-6 6.32e6 3.13e6", "kg.txt");
    const std::string warning = "warning: material #1 aluminium: the built-in air of the empty positions (1.225e-06 "
                                "g/mm^3) is 45.37 % of its density 2.7e-06";
    const auto check = Zemra({"check", heavyAir});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(check.err.find(warning), std::string::npos) << check.err;
    EXPECT_NE(check.err.find("if 2.7e-06 is in kg/mm^3, write 0.0027"), std::string::npos) << check.err;
    EXPECT_NE(check.out.find("Warnings:       material #1 aluminium: the built-in air"), std::string::npos)
        << check.out;

    const auto run = Zemra({"run", heavyAir, "--steps", "3", "--json", "s.json", "--quiet"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
    const auto f = jsonFields(dir + "/s.json", "print('w=%s' % d['warnings'][0])\n");
    EXPECT_EQ(f.at("w").rfind("material #1 aluminium: the built-in air", 0), 0u) << f.at("w");

    const auto metresPerSecond = Zemra({"check", barWith(dir, "2.7e-3 6.32e6 3.13e6", "2.7e-3 6320 3130", "ms.txt")});
    EXPECT_NE(metresPerSecond.err.find("warning: material #1 aluminium: cL 6320 and cT 3130 look like m/s"),
              std::string::npos)
        << metresPerSecond.err;
}

// The bar with a block of damping cubes `cells` thick behind its far end (x = 10 ...), coefficient
// `value` each.
std::string barWithDamping(const std::string& dir, int cells, const std::string& value)
{
    std::string section = "DAMPING\n  count " + std::to_string(cells * 24) + "\n  data\n";
    for (int z = 0; z < 6; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 10; x < 10 + cells; ++x)
                section +=
                    "  " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " 1 " + value + "\n";
    section += "  end\nEND\nACTUATOR";
    return barWith(dir, "ACTUATOR", section, "bar-damping-" + std::to_string(cells) + ".txt");
}

TEST_F(Program, CheckReportsDampingCubesAndWarnsWhereTheyAreThin)
{
    const struct {
        int cells;
        const char* value;
        const char* summary;
        bool thin;
    } cases[] = {
        {2, "0.5", "Damping:        48 damping cubes, coefficients 0.5 to 0.5, 2 cells thick at the thinnest", true},
        {6, "0.5", "Damping:        144 damping cubes, coefficients 0.5 to 0.5, 6 cells thick at the thinnest", false},
        {3, "0", "Damping:        72 damping cubes, all with coefficient 0: nothing is damped", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cells);
        const auto r = Zemra({"check", barWithDamping(dir, c.cells, c.value)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
        const std::string warning = "damping region only 2 cells thick along x at cube (10, 0, 0)";
        EXPECT_EQ(r.err.find(warning) != std::string::npos, c.thin) << r.err;
        EXPECT_EQ(r.out.find("Warnings:       none") == std::string::npos, c.thin) << r.out;
    }
    const auto plain = Zemra({"check", bar});
    EXPECT_NE(plain.out.find("Damping:        none\n"), std::string::npos) << plain.out;
}

TEST_F(Program, RunSaysOnceWhenDampingIsIgnoredOrNothingIsDamped)
{
    const std::string damped = barWithDamping(dir, 6, "1");
    const auto standard = Zemra({"run", damped, "--steps", "3", "--threads", "1", "--output-dir", "a", "--quiet"});
    EXPECT_EQ(standard.exitCode, 0) << standard.err;
    EXPECT_EQ(count(standard.err, "note: the cpu solver ignores the damping of the 144 damping cubes"), 1u)
        << standard.err;

    const auto nothing = Zemra({"run", bar, "--steps", "3", "--solver", "damping", "--output-dir", "b", "--quiet"});
    EXPECT_EQ(nothing.exitCode, 0) << nothing.err;
    EXPECT_EQ(
        count(nothing.err, "note: the analysis has no damping cubes with a non-zero coefficient: nothing is damped"),
        1u)
        << nothing.err;
    // The exponent 0 keeps the sensors on displacements: nothing else to say.
    EXPECT_EQ(count(nothing.err, "note:"), 1u) << nothing.err;

    const auto used = Zemra(
        {"run", damped, "--steps", "3", "--solver", "damping", "--exponent", "6", "--output-dir", "c", "--quiet"});
    EXPECT_EQ(used.exitCode, 0) << used.err;
    EXPECT_EQ(count(used.err, "ignores the damping"), 0u) << used.err;
    EXPECT_EQ(count(used.err, "nothing is damped"), 0u) << used.err;
    EXPECT_EQ(count(used.err, "sensors record its damping sums"), 1u) << used.err;
}

// The damping solver's own limit: eta * dt below 2. Coefficient 1 at 0.05 us allows exponents up
// to 7 (eta * dt 0.5); 8 gives 5 and is refused before the first step, --allow-unstable runs it.
TEST_F(Program, DampingExponentAboveTheDampedUpdatesLimitIsRefused)
{
    const std::string damped = barWithDamping(dir, 6, "1");
    const auto check = Zemra({"check", damped});
    EXPECT_NE(check.out.find("whose update is stable with --exponent up to 7)"), std::string::npos) << check.out;
    const auto refused = Zemra(
        {"run", damped, "--steps", "3", "--solver", "damping", "--exponent", "8", "--output-dir", "r", "--quiet"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("cannot run the analysis: with exponent 8 damping cube 1 at (10, 0, 0) gets eta * dt "
                               "= 1 x 10^8 /s x 0.05 us = 5, and the damped update is unstable from eta * dt = 2 on; "
                               "exponents up to 7 keep every cube below it (--allow-unstable runs it anyway)"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(dir + "/r/far.txt"));
    const auto anyway = Zemra({"run", damped, "--steps", "3", "--solver", "damping", "--exponent", "8",
                               "--allow-unstable", "--output-dir", "a", "--quiet"});
    EXPECT_NE(anyway.err.find("warning: with exponent 8 damping cube 1"), std::string::npos) << anyway.err;
    EXPECT_TRUE(fs::exists(dir + "/a/far.txt"));
}

// A field that leaves the numbers where no sensor looks is found by the look at the whole field:
// the run stops at the batch where it is found, keeps what it wrote and says so, also in the JSON.
TEST_F(Program, NonFiniteFieldWhereNoSensorLooksEndsTheRun)
{
    // Without sensors: only the field itself and the dump at step 100 could tell.
    std::string damped = barWithDamping(dir, 6, "1");
    {
        std::ifstream in(damped);
        std::stringstream text;
        text << in.rdbuf();
        std::string model = text.str();
        for (auto at = model.find("SENSOR"); at != std::string::npos; at = model.find("SENSOR")) {
            const auto end = model.find("END", at) + 3;
            model.erase(at, end - at);
        }
        damped = dir + "/blind.txt";
        std::ofstream(damped) << model;
    }
    const std::string json = dir + "/blind.json";
    const auto r = Zemra({"run", damped, "--steps", "100", "--solver", "damping", "--exponent", "10",
                          "--allow-unstable", "--dump", "2@100", "--json", json, "--quiet"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("the solution blew up: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" displacement values are not finite at step "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir + "/field.txt")) << "a dump of values that are not finite";
    const auto f = jsonFields(json, "print('step=%s' % d['firstNonFiniteStep'])\n"
                                    "print('context=%s' % d['error']['context'])\nprint('exit=%d' % d['exitCode'])");
    EXPECT_EQ(f.at("context"), "the solution blew up");
    EXPECT_EQ(f.at("exit"), "1");
    const int step = std::stoi(f.at("step"));
    EXPECT_GT(step, 0);
    EXPECT_LE(step, 100);
    EXPECT_NE(r.err.find("not finite at step " + std::to_string(step)), std::string::npos) << r.err;
}

// The examples are written in the analysis units: nothing to warn about.
TEST_F(Program, ExamplesCheckWithoutWarnings)
{
    for (const char* name : {"plate/plate.txt", "piezo/piezo.txt", "sets/sets.txt", "damping/damping.txt"}) {
        const auto r = Zemra({"check", std::string(ZEMRA_EXAMPLES) + "/" + name});
        EXPECT_EQ(r.exitCode, 0) << name << r.err;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_NE(r.out.find("Warnings:       none\n"), std::string::npos) << name << r.out;
    }
}

// The limit the check reports separates runs of the program that stay bounded from runs that blow up.
TEST_F(Program, RunsJustBelowTheReportedLimitStayBoundedAndJustAboveGrow)
{
    const auto check = Zemra({"check", bar});
    ASSERT_EQ(check.exitCode, 0) << check.err;
    const double limit = reportedLimit(check.out);
    const auto largestU = [&](double factor, const std::string& out) {
        char step[32];
        std::snprintf(step, sizeof step, "%.6f", factor * limit);
        const auto r = Zemra(
            {"run", barWithTimeStep(dir, step), "--steps", "1500", "--output-dir", out, "--quiet", "--allow-unstable"});
        // Above the limit the program refuses without --allow-unstable and may stop at a blow-up.
        EXPECT_TRUE(r.exitCode == 0 || (factor > 1 && r.err.find("the solution blew up") != std::string::npos))
            << r.err;
        double largest = 0.0;
        const auto rows = table(dir + "/" + out + "/far.txt");
        for (std::size_t row = 1; row < rows.size(); ++row) {
            const double u = std::fabs(std::stod(rows[row][3]));
            largest = std::isfinite(u) ? std::max(largest, u) : INFINITY;
        }
        return largest;
    };
    const double below = largestU(0.99, "below");
    const double above = largestU(1.01, "above");
    EXPECT_LT(below, 1e3 * largestU(0.5, "half"));
    EXPECT_GT(above, 1e6 * below);
}

// The README's main job: the plate example's tone burst reaches the three sensors, 10, 25 and 40 cells
// from the source, one after the other.
TEST_F(Program, PlateExampleBurstArrivesAtTheSensorsInOrderOfDistance)
{
    const auto r = Zemra({"run", std::string(ZEMRA_EXAMPLES) + "/plate/plate.txt", "--steps", "600", "--output-dir",
                          "plate", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int previous = 0;
    for (const char* name : {"plate_sensor1.txt", "plate_sensor2.txt", "plate_sensor3.txt"}) {
        const auto rows = table(dir + "/plate/" + name);
        ASSERT_EQ(rows.size(), 601u) << name;
        std::vector<double> w;
        for (std::size_t row = 1; row < rows.size(); ++row)
            w.push_back(std::fabs(std::stod(rows[row].at(1))));
        const double peak = *std::max_element(w.begin(), w.end());
        ASSERT_GT(peak, 0.0) << name;
        const int arrival =
            static_cast<int>(std::find_if(w.begin(), w.end(), [&](double v) { return v >= peak / 10; }) - w.begin());
        EXPECT_GT(arrival, previous) << name;
        previous = arrival;
    }
}

TEST_F(Program, GpuRunFollowsTheCpuRunAndCheckWeighsDeviceMemory)
{
    const auto gpu = Zemra({"run", bar, "--steps", "60", "--solver", "gpu", "--output-dir", "gpu", "--quiet"});
    ASSERT_EQ(gpu.exitCode, 0) << gpu.err;
    const auto cpu = Zemra({"run", bar, "--steps", "60", "--threads", "1", "--output-dir", "cpu", "--quiet"});
    ASSERT_EQ(cpu.exitCode, 0) << cpu.err;
    const auto g = table(dir + "/gpu/far.txt"), c = table(dir + "/cpu/far.txt");
    ASSERT_EQ(g.size(), 61u);
    ASSERT_EQ(c.size(), 61u);
    double peak = 0;
    for (std::size_t row = 1; row < c.size(); ++row)
        peak = std::max(peak, std::fabs(std::stod(c[row][0])));
    ASSERT_GT(peak, 0.0);
    // The device rounds a few intermediates to float: single-precision agreement.
    for (std::size_t row = 1; row < c.size(); ++row)
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(std::stod(g[row][k]), std::stod(c[row][k]), 1e-5 * peak) << "row " << row;

    const auto fits = Zemra({"check", bar});
    ASSERT_EQ(fits.exitCode, 0) << fits.err;
    EXPECT_NE(fits.out.find("MiB on the device (gpu solver)\n"), std::string::npos) << fits.out;
    EXPECT_NE(fits.out.find("device #0 Host CPU: "), std::string::npos) << fits.out;
    EXPECT_NE(fits.out.find(" MiB, fits\n"), std::string::npos) << fits.out;

    environment.push_back({"ZEMRA3D_HOST_DEVICES", "Tiny:7.5:1:1000000:1:65536:1024"});
    const auto tiny = Zemra({"check", bar});
    ASSERT_EQ(tiny.exitCode, 0) << tiny.err;
    EXPECT_NE(tiny.out.find("device #0 Tiny: 1 MiB, does not fit\n"), std::string::npos) << tiny.out;
    const auto refused = Zemra({"run", bar, "--steps", "5", "--solver", "gpu", "--quiet"});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("CUDA memory allocation error."), std::string::npos) << refused.err;
}

TEST_F(Program, MultiDeviceRunRecordsWhatTheGpuRunRecords)
{
    environment.push_back({"ZEMRA3D_HOST_DEVICES", "A:3.5:1:1000000:1024:65536:1024;B:3.5:1:1000000:1024:65536:1024"});
    const auto gpu = Zemra({"run", bar, "--steps", "40", "--solver", "gpu", "--output-dir", "gpu", "--quiet"});
    ASSERT_EQ(gpu.exitCode, 0) << gpu.err;
    const auto multi = Zemra({"run", bar, "--steps", "40", "--solver", "multi", "--devices", "2", "--parts", "3",
                              "--output-dir", "multi", "--quiet"});
    ASSERT_EQ(multi.exitCode, 0) << multi.err;
    const auto g = table(dir + "/gpu/far.txt"), m = table(dir + "/multi/far.txt");
    ASSERT_EQ(g.size(), 41u);
    // The same arithmetic on every entry: the same text, digit for digit.
    EXPECT_EQ(m, g);
    const auto refused = Zemra({"run", bar, "--steps", "5", "--solver", "multi", "--devices", "3", "--quiet"});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("Not enough CUDA devices ready to use."), std::string::npos) << refused.err;
}

TEST_F(Program, DevicesListsWhatTheLibraryReports)
{
    const auto r = Zemra({"devices"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("usable CUDA device"), std::string::npos) << r.out;
}

// A plate 40 x 30 x 10 cells of 0.1 mm aluminium with a 250 kHz burst: A0 at 250 kHz has a
// wavelength of 5.76 mm there, 57.6 cells.
std::string plateWithLayer(const std::string& dir, const std::string& layer)
{
    std::string text = "ANALYSIS\n  CellSize = 0.1\n  TimeStep = 0.011\nEND\nMATERIALS\n"
                       "  1 0 \"aluminium\" 2.7e-3 6.32e6 3.13e6\nEND\nCUBES\n  Count 12000\n  Format 0\n  DATA\n";
    for (int z = 0; z < 10; ++z)
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                text += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " 1\n";
    text += "  END\nEND\nACTUATOR\n  Shape point\n  Position 5 15 9\n  Input definition\n  Method force\n"
            "  Direction w\n  Type continuouswave\n  Waveform sine\n  Envelope hannwindow\n  Frequency 250\n"
            "  Duration 20\n  Phase 0\nEND\nSENSOR\n  ID 1\n  Shape point\n  Position 20 15 9\n  Output w\n"
            "  FileName \"w.txt\"\nEND\n"
            + layer;
    const std::string path = dir + "/plate-layer.txt";
    std::ofstream(path) << text;
    return path;
}

TEST_F(Program, CheckPrintsTheLayerInWavelengthsOfA0)
{
    const auto r = Zemra({"check", plateWithLayer(dir, "ABSORBING\n  Faces = x- x+\n  Width = 12\nEND\n")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Absorbing:      x- x+, 12 cells (1.2 mm), design frequency 250 kHz; 0.21 wavelengths of A0 "
                         "(5.76"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("warning: the absorbing layer is 0.208"), std::string::npos) << r.err;
    // Wider than the plate is thick: the library refuses it, with the face.
    const auto wide = Zemra({"check", plateWithLayer(dir, "ABSORBING\n  Faces = z+ x-\n  Width = 12\nEND\n")});
    EXPECT_EQ(wide.exitCode, 1);
    EXPECT_NE(
        wide.err.find("ABSORBING Width of 12 cells is not less than the model's 10 cells along the axis of face z+."),
        std::string::npos)
        << wide.err;
    const auto none = Zemra({"check", plateWithLayer(dir, "")});
    EXPECT_EQ(none.out.find("Absorbing:"), std::string::npos) << none.out;
    // The JSON summary says the same.
    const auto json =
        Zemra({"check", plateWithLayer(dir, "ABSORBING\n  Faces = x- x+\n  Width = 12\nEND\n"), "--json", "-"});
    EXPECT_NE(json.out.find("\"absorbing\": \"x- x+, 12 cells (1.2 mm), design frequency 250 kHz; 0.21 wavelengths"),
              std::string::npos)
        << json.out;
}

TEST_F(Program, RunAddsTheLayerOfTheCommandLine)
{
    const std::string plate = plateWithLayer(dir, "");
    const auto plain = Zemra({"run", plate, "--steps", "400", "--threads", "1", "--output-dir", "a", "--quiet"});
    const auto layered = Zemra({"run", plate, "--steps", "400", "--threads", "1", "--output-dir", "b", "--quiet",
                                "--absorbing", "x+,y-,y+:15"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(layered.exitCode, 0) << layered.err;
    std::ifstream a(dir + "/a/w.txt"), b(dir + "/b/w.txt");
    const std::string ta((std::istreambuf_iterator<char>(a)), {}), tb((std::istreambuf_iterator<char>(b)), {});
    EXPECT_FALSE(ta.empty());
    EXPECT_NE(ta, tb) << "the layer changed nothing";
    // Given a second time, the section is refused.
    const auto twice = Zemra({"run", plateWithLayer(dir, "ABSORBING\n  Faces = x-\n  Width = 3\nEND\n"), "--steps", "1",
                              "--output-dir", "c", "--absorbing", "x+:3"});
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_NE(twice.err.find("--absorbing: the analysis has an ABSORBING section of its own"), std::string::npos)
        << twice.err;
}
