#include <gtest/gtest.h>

#include <functional>

#include "host/CommandLine.h"
#include "host/Hdf5Results.h"

namespace {
Command parse(std::initializer_list<const char*> words)
{
    return CommandLine::Parse(std::vector<std::string>(words.begin(), words.end()));
}
}  // namespace

TEST(CommandLine, RunDefaults)
{
    const auto c = parse({"run", "a.txt", "--steps", "10"});
    ASSERT_EQ(c.kind, Command::Kind::Run);
    EXPECT_EQ(c.run.file, "a.txt");
    EXPECT_EQ(c.run.steps, 10);
    EXPECT_EQ(c.run.batch, 100);
    EXPECT_EQ(c.run.solver, SolverKind::Cpu);
    EXPECT_EQ(c.run.threads, 0);
    EXPECT_TRUE(c.run.doublePrecision);
    EXPECT_EQ(c.run.neighbourhood, 0);
    EXPECT_EQ(c.run.outputDir, ".");
    EXPECT_TRUE(c.run.json.empty());
    EXPECT_FALSE(c.run.quiet);
    EXPECT_TRUE(c.run.dumps.empty());
}

TEST(CommandLine, RunWithEveryOption)
{
    const auto c =
        parse({"run",      "--steps=500",     "--batch", "7",         "--solver",  "cpu",        "--threads",    "3",
               "--single", "--neighbourhood", "2",       "--dump",    "4@20:y:-3", "--dump=1@0", "--output-dir", "out",
               "--json",   "s.json",          "--quiet", "--sensors", "2,9",       "model.txt"});
    EXPECT_EQ(c.run.file, "model.txt");
    EXPECT_EQ(c.run.steps, 500);
    EXPECT_EQ(c.run.batch, 7);
    EXPECT_EQ(c.run.threads, 3);
    EXPECT_FALSE(c.run.doublePrecision);
    EXPECT_EQ(c.run.neighbourhood, 2);
    ASSERT_EQ(c.run.dumps.size(), 2u);
    EXPECT_EQ(c.run.dumps[0].id, 4);
    EXPECT_EQ(c.run.dumps[0].step, 20);
    EXPECT_EQ(c.run.dumps[0].axis, 2);
    EXPECT_EQ(c.run.dumps[0].coordinate, -3);
    EXPECT_EQ(c.run.dumps[1].id, 1);
    EXPECT_EQ(c.run.dumps[1].step, 0);
    EXPECT_EQ(c.run.dumps[1].axis, 0);
    EXPECT_EQ(c.run.outputDir, "out");
    EXPECT_EQ(c.run.json, "s.json");
    EXPECT_TRUE(c.run.quiet);
    EXPECT_EQ(c.run.sensors, (std::vector<int>{2, 9}));
}

TEST(CommandLine, SolverSpecificOptions)
{
    auto c = parse({"run", "a", "--steps", "1", "--solver", "multi", "--devices", "2", "--parts", "5"});
    EXPECT_EQ(c.run.solver, SolverKind::Multi);
    EXPECT_EQ(c.run.devices, 2);
    EXPECT_EQ(c.run.parts, 5);
    c = parse({"run", "a", "--steps", "1", "--solver", "damping", "--exponent", "-40"});
    EXPECT_EQ(c.run.solver, SolverKind::Damping);
    EXPECT_EQ(c.run.exponent, -40);
    c = parse({"run", "a", "--steps", "1", "--solver", "gpu", "--double"});
    EXPECT_EQ(c.run.solver, SolverKind::Gpu);
    EXPECT_TRUE(c.run.doublePrecision);
}

TEST(CommandLine, CheckAndDevices)
{
    auto c = parse({"check", "m.txt", "--single"});
    ASSERT_EQ(c.kind, Command::Kind::Check);
    EXPECT_EQ(c.check.file, "m.txt");
    EXPECT_FALSE(c.check.doublePrecision);
    EXPECT_EQ(parse({"devices"}).kind, Command::Kind::Devices);
    EXPECT_EQ(parse({"--help"}).kind, Command::Kind::Help);
    EXPECT_EQ(parse({"--version"}).kind, Command::Kind::Version);
    EXPECT_THROW(parse({"--version", "x"}), UsageError);
    EXPECT_EQ(parse({"check", "m.txt", "--json", "-"}).check.json, "-");
    EXPECT_EQ(parse({"check", "--json=c.json", "m.txt"}).check.json, "c.json");
    EXPECT_EQ(parse({"devices", "--json", "d.json"}).devices.json, "d.json");
    EXPECT_EQ(parse({"run", "a", "--steps", "1", "--json", "-"}).run.json, "-");
}

TEST(CommandLine, HelpTopics)
{
    const struct {
        std::vector<const char*> words;
        std::string topic;
    } cases[] = {
        {{"help"}, ""},
        {{"help", "run"}, "run"},
        {{"run", "--help"}, "run"},
        {{"check", "-h"}, "check"},
        {{"export", "x", "--help"}, "export"},
        {{"devices", "--help"}, "devices"},
        {{"help", "analysis"}, "analysis"},
        // Help wins over what else is wrong.
        {{"run", "--steps", "ten", "--help"}, "run"},
    };
    for (const auto& c : cases) {
        const auto command = CommandLine::Parse(std::vector<std::string>(c.words.begin(), c.words.end()));
        EXPECT_EQ(command.kind, Command::Kind::Help) << c.topic;
        EXPECT_EQ(command.topic, c.topic);
    }
    EXPECT_THROW(parse({"help", "nothing"}), UsageError);
    EXPECT_THROW(parse({"help", "run", "check"}), UsageError);
    EXPECT_THROW(parse({"devices", "--json"}), UsageError);
    EXPECT_EQ(CommandLine::Help(""), CommandLine::Usage());
    EXPECT_EQ(CommandLine::Help("analysis"), CommandLine::AnalysisHelp());
    const std::string devices = CommandLine::Help("devices");
    EXPECT_EQ(devices, "usage: zemra3d devices [--json FILE]\n\n"
                       "devices   lists the CUDA devices the solver library can use (--json as for check).\n\n"
                       "Exit codes: 0 success, 1 analysis or runtime error, 2 usage error, 130 stopped.\n");
}

TEST(CommandLine, Snapshots)
{
    auto c = parse({"run", "a", "--steps", "500"});
    EXPECT_EQ(c.run.snapshots.every, 0);
    c = parse({"run", "a", "--steps", "500", "--snapshots", "100"});
    EXPECT_EQ(c.run.snapshots.every, 100);
    EXPECT_EQ(c.run.snapshots.axis, 0);
    EXPECT_EQ(c.run.snapshots.output, "u0v0w0");
    EXPECT_EQ(c.run.snapshots.directory, "snapshots");
    c = parse({"run", "a", "--steps", "500", "--snapshots=25:z:-4", "--snapshot-output", "w,u1,v2", "--snapshot-dir",
               "field"});
    EXPECT_EQ(c.run.snapshots.every, 25);
    EXPECT_EQ(c.run.snapshots.axis, 3);
    EXPECT_EQ(c.run.snapshots.coordinate, -4);
    EXPECT_EQ(c.run.snapshots.output, "w0u1v2");
    EXPECT_EQ(c.run.snapshots.directory, "field");
}

TEST(CommandLine, Hdf5FileOfTheRun)
{
    EXPECT_TRUE(parse({"run", "a", "--steps", "5"}).run.hdf5.empty());
    if (Hdf5Results::Available()) {
        EXPECT_EQ(parse({"run", "a", "--steps", "5", "--hdf5", "out/run.h5"}).run.hdf5, "out/run.h5");
        EXPECT_EQ(parse({"run", "a", "--steps", "5", "--hdf5=r.h5"}).run.hdf5, "r.h5");
        EXPECT_THROW(parse({"run", "a", "--steps", "5", "--hdf5="}), UsageError);
    } else {
        try {
            parse({"run", "a", "--steps", "5", "--hdf5", "r.h5"});
            ADD_FAILURE() << "a build without HDF5 takes --hdf5";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find("built without HDF5"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(parse({"run", "a", "--steps", "5", "--hdf5"}), UsageError);
}

TEST(CommandLine, Export)
{
    auto c = parse({"export", "m.txt", "a.txt", "b.mat", "--steps", "100,200", "--output-dir", "vtk"});
    ASSERT_EQ(c.kind, Command::Kind::Export);
    EXPECT_EQ(c.exportFiles.file, "m.txt");
    EXPECT_EQ(c.exportFiles.dumps, (std::vector<std::string>{"a.txt", "b.mat"}));
    EXPECT_EQ(c.exportFiles.steps, (std::vector<int64_t>{100, 200}));
    EXPECT_EQ(c.exportFiles.outputDir, "vtk");
    c = parse({"export", "m.txt", "a.txt"});
    EXPECT_TRUE(c.exportFiles.steps.empty());
    EXPECT_EQ(c.exportFiles.outputDir, ".");
}

TEST(CommandLine, UsageErrorsNameTheProblem)
{
    const struct {
        std::vector<std::string> words;
        const char* expected;
    } cases[] = {
        {{}, "no command"},
        {{"fly"}, "unknown command 'fly'"},
        {{"run", "--steps", "5"}, "needs an analysis file"},
        {{"run", "a"}, "needs --steps"},
        {{"run", "a", "b", "--steps", "1"}, "second one: 'b'"},
        {{"run", "a", "--steps"}, "--steps needs a value"},
        {{"run", "a", "--steps", "-1"}, "--steps expects an integer"},
        {{"run", "a", "--steps", "12x"}, "got '12x'"},
        {{"run", "a", "--steps", "5", "--batch", "0"}, "--batch expects an integer from 1"},
        {{"run", "a", "--steps", "5", "--solver", "fpga"}, "cpu, gpu, damping or multi"},
        {{"run", "a", "--steps", "5", "--threads", "65"}, "from 1 to 64"},
        {{"run", "a", "--steps", "5", "--solver", "gpu", "--threads", "2"}, "--threads applies to --solver cpu"},
        {{"run", "a", "--steps", "5", "--devices", "2"}, "--devices applies to --solver multi"},
        {{"run", "a", "--steps", "5", "--solver", "multi", "--parts", "17"}, "from 0 to 16"},
        {{"run", "a", "--steps", "5", "--exponent", "1"}, "--exponent applies to --solver damping"},
        {{"run", "a", "--steps", "5", "--solver", "damping", "--exponent", "41"}, "from -40 to 40"},
        {{"run", "a", "--steps", "5", "--neighbourhood", "3"}, "from 0 to 2"},
        {{"run", "a", "--steps", "5", "--dump", "1"}, "no '@'"},
        {{"run", "a", "--steps", "5", "--dump", "0@1"}, "--dump ID"},
        {{"run", "a", "--steps", "5", "--dump", "1@6"}, "--dump STEP expects an integer from 0 to 5"},
        {{"run", "a", "--steps", "5", "--dump", "1@2:x"}, "both AXIS and COORD"},
        {{"run", "a", "--steps", "5", "--dump", "1@2:w:3"}, "AXIS is x, y or z"},
        {{"run", "a", "--steps", "5", "--dump", "1@2:z:40000"}, "--dump COORD"},
        {{"run", "a", "--steps", "5", "--sensors", "1,,2"}, "--sensors"},
        {{"run", "a", "--steps", "5", "--quiet=yes"}, "--quiet takes no value"},
        {{"run", "a", "--steps", "5", "--verbose"}, "unknown option '--verbose'"},
        {{"run", "a", "--steps", "5", "--output-dir", ""}, "needs a directory"},
        {{"run", "a", "--steps", "5", "--snapshots", "0"}, "--snapshots N expects an integer from 1"},
        {{"run", "a", "--steps", "5", "--snapshots", "2:z"}, "--snapshots expects N[:AXIS:COORD] (a plane needs both"},
        {{"run", "a", "--steps", "5", "--snapshots", "2:q:1"}, "AXIS is x, y or z"},
        {{"run", "a", "--steps", "5", "--snapshot-output", "u,m"}, "--snapshot-output expects components"},
        {{"run", "a", "--steps", "5", "--snapshot-output", "u3"}, "got 'u3'"},
        {{"run", "a", "--steps", "5", "--snapshot-output", ""}, "--snapshot-output"},
        {{"run", "a", "--steps", "5", "--snapshot-dir", ""}, "--snapshot-dir needs a directory"},
        {{"run", "a", "--steps", "5", "--absorbing", "x-"}, "--absorbing expects FACES:WIDTH"},
        {{"run", "a", "--steps", "5", "--absorbing", "x-,w+:4"}, "'w+' is no face"},
        {{"run", "a", "--steps", "5", "--absorbing", "x:4"}, "'x' is no face"},
        {{"run", "a", "--steps", "5", "--absorbing", "x-:0"}, "the width is a number of cells from 1 to 32767"},
        {{"run", "a", "--steps", "5", "--absorbing", "x-:99999"}, "from 1 to 32767"},
        {{"run", "a", "--steps", "5", "--absorbing", ":4"}, "faces and width"},
        {{"export", "a"}, "export needs at least one dump file"},
        {{"export"}, "export needs the analysis file"},
        {{"export", "a", "d1", "d2", "--steps", "5"}, "--steps names 1 step(s) for 2 dump file(s)"},
        {{"export", "a", "d1", "--format", "vtu"}, "unknown option '--format' for export"},
        {{"check"}, "check needs an analysis file"},
        {{"check", "a", "--steps", "3"}, "unknown option '--steps' for check"},
        {{"devices", "x"}, "devices takes no arguments"},
    };
    for (const auto& c : cases) {
        try {
            CommandLine::Parse(c.words);
            ADD_FAILURE() << "accepted: " << ::testing::PrintToString(c.words);
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
                << ::testing::PrintToString(c.words) << " gave: " << e.what();
        }
    }
}

TEST(CommandLine, AbsorbingBecomesTheSectionItNames)
{
    EXPECT_EQ(parse({"run", "a", "--steps", "1"}).run.absorbing, "");
    EXPECT_EQ(parse({"run", "a", "--steps", "1", "--absorbing", "x-,x+,y-:60"}).run.absorbing,
              "ABSORBING\n  Faces = x- x+ y-\n  Width = 60\nEND\n");
    EXPECT_EQ(parse({"run", "a", "--steps", "1", "--absorbing", "all:7"}).run.absorbing,
              "ABSORBING\n  Faces = all\n  Width = 7\nEND\n");
}
