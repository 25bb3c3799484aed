// A careless user's mistakes, each in a small analysis file of data/bad/ (they share the cube list,
// the source and the sensor of ok.txt through includes): every one must end in a clear message and
// the right exit status, never in a result that looks like success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Subprocess.h"

namespace fs = std::filesystem;

namespace {

const std::string program = std::string(ZEMRA_BIN_DIR) + "/zemra3d";

struct Case {
    std::string name;
    std::vector<std::string> arguments;  // FILE stands for the case's analysis file
    int exitCode;
    std::string fragment;  // in standard error
};

class BadInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/zemra3d-bad-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::copy(std::string(ZEMRA_HOST_TEST_DATA) + "/bad", dir);
        // Some cases make the reader ask for impossible allocations; under AddressSanitizer they
        // must fail as the C allocator does instead of aborting the program.
        const char* asan = std::getenv("ASAN_OPTIONS");
        environment = {
            {"ZEMRA3D_SHM_SUFFIX", "_bad" + std::to_string(getpid())},
            {"ASAN_OPTIONS", std::string(asan ? std::string(asan) + ":" : "") + "allocator_may_return_null=1"}};
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(dir + "/locked", fs::perms::owner_all, ignored);
        fs::remove_all(dir);
    }

    Subprocess::Result Zemra(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), program);
        return Subprocess::Run(arguments, environment, dir);
    }

    void Expect(const std::vector<Case>& cases)
    {
        for (const auto& c : cases) {
            const auto r = Zemra(c.arguments);
            EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
            EXPECT_NE(r.err.find(c.fragment), std::string::npos) << c.name << ": no '" << c.fragment << "' in\n"
                                                                 << r.err;
        }
    }

    std::string dir;
    Subprocess::Environment environment;
};

std::vector<std::string> run(const std::string& file, std::vector<std::string> more = {})
{
    std::vector<std::string> arguments = {"run", file, "--steps", "300", "--quiet", "--output-dir", "out"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

}  // namespace

TEST_F(BadInput, ImpossibleInputIsRefusedByCheckAndRun)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"density0.txt", "material #1 aluminium: no solid has this material: its density 0 is not positive"},
        {"slowcl.txt",
         "material #1 aluminium: no solid has this material: its bulk modulus lambda + 2 mu / 3 = -1.097e+10 is not positive (cL 3e+06 must exceed 1.1547 cT"},
        {"negativecl.txt",
         "material #1 aluminium: no solid has this material: its longitudinal velocity cL -6.32e+06 is not positive"},
        {"negativect.txt",
         "material #1 aluminium: no solid has this material: its transverse velocity cT -3.13e+06 is negative"},
        {"poisson.txt", "material #1 rubber: no solid has this material: its values are not finite"},
        {"hugecell.txt", "the cell size inf is not a finite number"},
        {"hugeamplitude.txt", "actuator 1 at (0, 1, 1): its amplitude inf is not a finite number"},
    };
    std::vector<Case> cases;
    for (const auto& [file, fragment] : files) {
        cases.push_back({"check " + file, {"check", file}, 1, "zemra3d: " + fragment});
        cases.push_back({"run " + file, run(file), 1, "zemra3d: cannot run the analysis: " + fragment});
    }
    Expect(cases);
    EXPECT_FALSE(fs::exists(dir + "/out/far.txt")) << "nothing may run";
}

TEST_F(BadInput, UnstableTimeStepIsRefusedAndABlowUpStopsTheRun)
{
    Expect({
        {"check warns",
         {"check", "unstable.txt"},
         0,
         "warning: the time step 0.5 us exceeds the largest stable time step"},
        {"run refuses", run("unstable.txt"), 1,
         "cannot run the analysis: the time step 0.5 us exceeds the largest stable time step"},
        {"run anyway", run("unstable.txt", {"--steps", "3000", "--json", "s.json", "--allow-unstable"}), 1,
         "the solution blew up: sensor 1 recorded"},
        {"huge source", run("bigamplitude.txt"), 1, "the strongest source, actuator 1, peaks at 1e+300"},
    });
    // What was recorded up to the blow-up is saved, and the summary carries the error.
    std::ifstream summary(dir + "/s.json");
    std::stringstream text;
    text << summary.rdbuf();
    EXPECT_NE(text.str().find("\"context\": \"the solution blew up\""), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\"exitCode\": 1"), std::string::npos) << text.str();
    std::ifstream far(dir + "/out/far.txt");
    int rows = 0;
    for (std::string line; std::getline(far, line);)
        ++rows;
    EXPECT_GT(rows, 1);
    EXPECT_LE(rows, 3001);
}

TEST_F(BadInput, OutputClashesAndUncreatableNamesAreFoundBeforeTheFirstStep)
{
    const std::string analysis = dir + "/ok.txt";
    std::vector<Case> cases = {
        {"two sensors, one file", run("samename.txt"), 1,
         "SENSOR 2: the file name 'far.txt' is also the file of SENSOR 1"},
        {"sensor file is the analysis",
         {"run", "selfname.txt", "--steps", "5"},
         1,
         "SENSOR 1: the file name 'selfname.txt' is the analysis's input '" + dir
             + "/selfname.txt', which the run would overwrite"},
        {"sensor file is an include",
         {"run", "includename.txt", "--steps", "5"},
         1,
         "SENSOR 1: the file name 'cubes.txt' is the analysis's input '" + dir
             + "/cubes.txt', which the run would append to"},
        {"json is the analysis",
         {"run", "ok.txt", "--steps", "5", "--json", "ok.txt"},
         1,
         "--json: the file name '" + analysis + "' is the analysis's input"},
        {"json is the analysis, which is refused anyway",
         {"run", "density0.txt", "--steps", "5", "--json", "density0.txt"},
         1,
         "--json: the file name '" + dir + "/density0.txt' is the analysis's input"},
        {"json is an include of a file that does not load",
         {"run", "hugecell.txt", "--steps", "5", "--json", "cubes.txt"},
         1,
         "is the analysis's input '" + dir + "/cubes.txt'"},
        {"json is a sensor file", run("ok.txt", {"--json", "out/far.txt"}), 1,
         "--json: the file name '" + dir + "/out/far.txt' is also the file of SENSOR 1"},
        {"directory as name", run("dotdot.txt"), 1, "SENSOR 1: the file name '..' names a directory, not a file"},
        {"long name", run("longname.txt"), 1, "is 300 characters long; a file name can have at most 255"},
        {"a directory has the name", run("ok.txt", {"--output-dir", "taken"}), 1,
         "SENSOR 1: the file name 'far.txt' names the directory '" + dir + "/taken/far.txt'"},
        {"check sees the clash",
         {"check", "samename.txt"},
         1,
         "SENSOR 2: the file name 'far.txt' is also the file of SENSOR 1"},
        {"check sees the input", {"check", "selfname.txt"}, 1, "is the analysis's input"},
    };
    fs::create_directories(dir + "/taken/far.txt");
    if (geteuid() != 0) {  // root may write anywhere
        fs::create_directories(dir + "/locked");
        fs::permissions(dir + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"unwritable directory",
                         {"run", "ok.txt", "--steps", "5", "--output-dir", "locked"},
                         1,
                         "where this user cannot create files"});
    }
    Expect(cases);
    // The inputs are intact and nothing ran.
    for (const char* input : {"/selfname.txt", "/ok.txt", "/cubes.txt", "/density0.txt"})
        EXPECT_EQ(std::ifstream(dir + input).get(), '$') << input;
    EXPECT_FALSE(fs::exists(dir + "/out/far.txt"));
}

// Sensors come from the analysis, whatever their IDs; the summary names the files written, also the
// numbered ones of create mode.
TEST_F(BadInput, EverySensorIsSavedAndTheSummaryNamesTheFilesWritten)
{
    const auto big = Zemra({"run", "bigid.txt", "--steps", "5", "--output-dir", "out"});
    EXPECT_EQ(big.exitCode, 0) << big.err;
    EXPECT_NE(big.out.find("2 file(s) written"), std::string::npos) << big.out;
    EXPECT_TRUE(fs::exists(dir + "/out/big.txt"));
    EXPECT_TRUE(fs::exists(dir + "/out/small.txt"));

    for (int run = 0; run < 3; ++run) {
        const auto r =
            Zemra({"run", "create.txt", "--steps", "5", "--quiet", "--output-dir", "out", "--json", "s.json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    std::ifstream summary(dir + "/s.json");
    std::stringstream text;
    text << summary.rdbuf();
    EXPECT_NE(text.str().find("\"" + dir + "/out/s1.002.txt\""), std::string::npos) << text.str();
    EXPECT_TRUE(fs::exists(dir + "/out/s1.002.txt"));
}

TEST_F(BadInput, GridsTooLargeOrTooWideAreRefusedBeforeBuilding)
{
    const std::string apart =
        "the model's bounding box from (0, 1, 1) to (20000, 20001, 20001) makes a grid of 20005 x 20005 x "
        "20005 positions, more than the solver can number";
    const std::string spanned = "the box is spanned by cube 1 at (0, 1, 1), cube 2 at (20000, 20001, 20001)";
    const std::string wide =
        "the model spans 32765 cells along x (cubes from 0 to 32764); with the grid's margin of 2 cells a "
        "model can span at most 32764 cells along an axis";
    Expect({
        {"check apart", {"check", "apart.txt"}, 1, apart},
        {"check apart, cubes", {"check", "apart.txt"}, 1, spanned},
        {"run apart", run("apart.txt"), 1, "cannot run the analysis: " + apart},
        {"check wide", {"check", "wide.txt"}, 1, wide},
        {"run wide", run("wide.txt"), 1, "cannot run the analysis: " + wide},
        {"run wide, neighbourhood 2", run("wide.txt", {"--neighbourhood", "2"}), 1,
         "margin of 3 cells a model can span at most 32762"},
    });
}

// Standard output that cannot take the text is an error of the commands whose result it is; a run
// whose reader went away still finishes and saves its files, without dying of SIGPIPE.
TEST_F(BadInput, ExitStatusTellsWhetherStandardOutputTookTheText)
{
    // Runs the program with standard output on `fd` and standard error discarded; its exit status.
    const auto withStdout = [&](int fd, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), program);
        const pid_t child = fork();
        if (child == 0) {
            dup2(fd, STDOUT_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            setenv("ZEMRA3D_SHM_SUFFIX", environment[0].second.c_str(), 1);
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            std::vector<char*> argv;
            for (auto& a : arguments)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(withStdout(full, {"check", "ok.txt"}), 1);
    close(full);
    const auto zemraFull =
        Subprocess::Run({"/bin/sh", "-c", "\"$0\" check ok.txt > /dev/full", program}, environment, dir);
    EXPECT_NE(zemraFull.err.find("zemra3d: cannot write to standard output"), std::string::npos) << zemraFull.err;

    // A pipe whose read end is closed before the program starts.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    EXPECT_EQ(withStdout(ends[1], {"run", "ok.txt", "--steps", "50", "--output-dir", "out"}), 0);
    EXPECT_EQ(withStdout(ends[1], {"check", "ok.txt"}), 1);
    close(ends[1]);
    std::ifstream far(dir + "/out/far.txt");
    int rows = 0;
    for (std::string line; std::getline(far, line);)
        ++rows;
    EXPECT_EQ(rows, 51);
}

// Sizes that end in "Out of memory." or a number the lexer would have to cut say why.
TEST_F(BadInput, TablesTooLongAndNumbersTooLongSayWhy)
{
    std::ifstream in(dir + "/ok.txt");
    std::stringstream ok;
    ok << in.rdbuf();
    std::string longNumber = ok.str();
    longNumber.replace(longNumber.find("cellsize 1 "), 11, "cellsize 0." + std::string(2 << 20, '0') + "1 ");
    std::ofstream(dir + "/longnumber.txt") << longNumber;
    std::vector<Case> cases;
    for (
        const auto& [file, fragment] : std::vector<std::pair<std::string, std::string>>{
            {"dt0.txt",
             "Out of memory.\nactuator 1 needs a generated table of infinitely many samples: its duration 2 us at the time step 0 us"},
            {"dttiny.txt", "actuator 1 needs a generated table of 2e+300 samples"},
            {"longpulse.txt",
             "actuator 1 needs a generated table of 2e+10 samples (149 GiB): its duration 1e+09 us at the time step 0.05 us"},
            {"longnumber.txt", "line 3, column 12:\nToken longer than 1048576 characters."},
        }) {
        cases.push_back({"check " + file, {"check", file}, 1, fragment});
        cases.push_back({"run " + file, run(file), 1, fragment});
    }
    Expect(cases);
}

// The analysis is read once: from a pipe on standard input, and from a FIFO whose writer writes it
// once (a second reading would wait for a writer for ever).
TEST_F(BadInput, AnalysisFromAPipeOrAFifoIsReadOnce)
{
    // ok.txt with its includes written out, for standard input, where includes have no directory.
    std::string text;
    for (const char* name : {"ok.txt", "cubes.txt", "source.txt", "sensor.txt"}) {
        std::ifstream in(dir + "/" + name);
        std::stringstream part;
        part << in.rdbuf();
        text += name == std::string("ok.txt") ? part.str().substr(0, part.str().find("include")) : part.str();
    }
    std::ofstream(dir + "/whole.txt") << text;
    for (const std::string command : {"check /dev/stdin", "run /dev/stdin --steps 5 --quiet --output-dir out"}) {
        const auto r = Subprocess::Run({"/bin/bash", "-c", "\"$0\" " + command + " < <(cat whole.txt)", program},
                                       environment, dir);
        EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.err;
    }
    EXPECT_TRUE(fs::exists(dir + "/out/far.txt"));

    ASSERT_EQ(mkfifo((dir + "/fifo.txt").c_str(), 0600), 0);
    Subprocess check({program, "check", "fifo.txt"}, environment, dir);
    {
        std::ofstream writer(dir + "/fifo.txt");  // waits for the reader
        std::ifstream ok(dir + "/ok.txt");
        writer << ok.rdbuf();
    }
    const auto r = check.Wait(std::chrono::seconds(20));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Sensors:        1 (id 1)"), std::string::npos) << r.out;
}

// The copy of a pipe is checked write by write: with no room left for it (a file-size limit here,
// a nearly full temporary folder in use) the run refuses instead of reading the part that fitted,
// which would be a valid analysis without its last sensor.
TEST_F(BadInput, AnalysisFromAPipeThatCannotBeCopiedWholeIsRefused)
{
    std::string text;
    for (const char* name : {"ok.txt", "cubes.txt", "source.txt", "sensor.txt"}) {
        std::ifstream in(dir + "/" + name);
        std::stringstream part;
        part << in.rdbuf();
        text += name == std::string("ok.txt") ? part.str().substr(0, part.str().find("include")) : part.str();
    }
    // Sections end within the first 8 KiB; a second sensor lies beyond.
    text += "\n%" + std::string(9000, '-') + "\nSENSOR\n  id 2 shape point position 1 0 0 output u\n"
            + "  filename \"second.txt\"\nEND\n";
    std::ofstream(dir + "/whole.txt") << text;
    ASSERT_LT(text.find("\n%---"), 8192u);
    const auto r = Subprocess::Run(
        {"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 8; \"$0\" check /dev/stdin < <(cat whole.txt)", program},
        environment, dir);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot copy '/dev/"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Sensors:"), std::string::npos) << r.out;
    // Without the limit the same text checks with both sensors.
    const auto whole =
        Subprocess::Run({"/bin/bash", "-c", "\"$0\" check /dev/stdin < <(cat whole.txt)", program}, environment, dir);
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_NE(whole.out.find("Sensors:        2 (ids 1, 2)"), std::string::npos) << whole.out;
}
