// A careless user's mistakes, each in a small analysis file of data/bad/ (they share the cube list,
// the source and the sensor of ok.txt through includes): every one must end in a clear message and
// the right exit status, never in a result that looks like success.
#include <gtest/gtest.h>

#include <unistd.h>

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
    std::vector<std::string> arguments; // FILE stands for the case's analysis file
    int exitCode;
    std::string fragment; // in standard error
};

class BadInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/zemra3d-bad-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::copy(std::string(ZEMRA_HOST_TEST_DATA) + "/bad", dir);
        environment = {{"ZEMRA3D_SHM_SUFFIX", "_bad" + std::to_string(getpid())}};
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(dir + "/locked", fs::perms::owner_all, ignored);
        fs::remove_all(dir);
    }

    Subprocess::Result zemra(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), program);
        return Subprocess::run(arguments, environment, dir);
    }

    void expect(const std::vector<Case>& cases)
    {
        for (const auto& c : cases) {
            const auto r = zemra(c.arguments);
            EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
            EXPECT_NE(r.err.find(c.fragment), std::string::npos) << c.name << ": no '" << c.fragment << "' in\n" << r.err;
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

} // namespace

TEST_F(BadInput, ImpossibleInputIsRefusedByCheckAndRun)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"density0.txt", "material #1 aluminium: no solid has this material: its density 0 is not positive"},
        {"slowcl.txt", "material #1 aluminium: no solid has this material: its bulk modulus lambda + 2 mu / 3 = -1.097e+10 is not positive (cL 3e+06 must exceed 1.1547 cT"},
        {"negativecl.txt", "material #1 aluminium: no solid has this material: its longitudinal velocity cL -6.32e+06 is not positive"},
        {"negativect.txt", "material #1 aluminium: no solid has this material: its transverse velocity cT -3.13e+06 is negative"},
        {"poisson.txt", "material #1 rubber: no solid has this material: its values are not finite"},
        {"hugecell.txt", "the cell size inf is not a finite number"},
        {"hugeamplitude.txt", "actuator 1 at (0, 1, 1): its amplitude inf is not a finite number"},
    };
    std::vector<Case> cases;
    for (const auto& [file, fragment] : files) {
        cases.push_back({"check " + file, {"check", file}, 1, "zemra3d: " + fragment});
        cases.push_back({"run " + file, run(file), 1, "zemra3d: cannot run the analysis: " + fragment});
    }
    expect(cases);
    EXPECT_FALSE(fs::exists(dir + "/out/far.txt")) << "nothing may run";
}

TEST_F(BadInput, UnstableTimeStepIsRefusedAndABlowUpStopsTheRun)
{
    expect({
        {"check warns", {"check", "unstable.txt"}, 0, "warning: the time step 0.5 us exceeds the largest stable time step"},
        {"run refuses", run("unstable.txt"), 1, "cannot run the analysis: the time step 0.5 us exceeds the largest stable time step"},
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
