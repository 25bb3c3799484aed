#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cuZEMRA3DReader/Model/Model.h"
#include "host/InputFiles.h"
#include "host/OutputPlan.h"

namespace fs = std::filesystem;

namespace {

class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        std::string pattern = (fs::temp_directory_path() / "zemra-plan-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TemporaryDirectory() { fs::remove_all(path); }
    std::string path;
};

Sensor sensor(const std::string& name, int writeMode = 0)
{
    Sensor s;
    s.file.name = name;
    s.file.writeMode = writeMode;
    return s;
}

}  // namespace

// Three saves in create mode of "s.txt" write s.txt, s.001.txt and s.002.txt.
TEST(OutputPlan, CreateModeNameNumbersLikeTheLibrary)
{
    TemporaryDirectory dir;
    const std::string base = dir.path + "/s.txt";
    EXPECT_EQ(OutputPlan::CreateModeName(base), base);
    std::ofstream(base) << "x";
    EXPECT_EQ(OutputPlan::CreateModeName(base), dir.path + "/s.001.txt");
    std::ofstream(dir.path + "/s.001.txt") << "x";
    EXPECT_EQ(OutputPlan::CreateModeName(base), dir.path + "/s.002.txt");
    std::ofstream(dir.path + "/results") << "x";
    EXPECT_EQ(OutputPlan::CreateModeName(dir.path + "/results"), dir.path + "/results.001");
}

TEST(OutputPlan, ClashesBetweenOutputsAndWithInputs)
{
    TemporaryDirectory dir;
    Model model;
    model.sensors[1] = sensor("a.txt");
    model.sensors[2] = sensor("a.txt", 1);  // create mode still collides with an overwriting one
    model.sensors[3] = sensor("b.txt", 1);
    model.sensors[4] = sensor("b.txt", 1);   // two numbering sensors never collide
    model.sensors[5] = sensor("in.txt", 1);  // numbering never replaces the input
    model.sensors[6] = sensor("in.txt", 2);
    model.dumps[1].file.name = "a.txt";
    const OutputPlan plan(model, {1, 2, 3, 4, 5, 6}, {1, 1}, dir.path, dir.path + "/b.txt");
    EXPECT_EQ(plan.Outputs().size(), 8u) << "each dump once";
    const auto problems = plan.Problems({dir.path + "/in.txt"});
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0].what, "SENSOR 2");
    EXPECT_EQ(problems[0].text, "SENSOR 2: the file name 'a.txt' is also the file of SENSOR 1 ('" + dir.path
                                    + "/a.txt'): one would overwrite or mix into the other");
    EXPECT_EQ(problems[1].text, "SENSOR 6: the file name 'in.txt' is the analysis's input '" + dir.path
                                    + "/in.txt', which the run would append to");
    EXPECT_EQ(problems[2].what, "DUMP 1");
    EXPECT_EQ(problems[3].what, "--json");
    EXPECT_NE(problems[3].text.find("is also the file of SENSOR 3"), std::string::npos) << problems[3].text;
}

TEST(OutputPlan, NamesTheFileSystemCannotTake)
{
    TemporaryDirectory dir;
    fs::create_directories(dir.path + "/sub");
    std::ofstream(dir.path + "/plain") << "x";
    const struct {
        std::string name;
        std::string fragment;
    } cases[] = {
        {"..", "names a directory, not a file"},
        {".", "names a directory, not a file"},
        {"", "names a directory, not a file"},
        {std::string(256, 'a'), "is 256 characters long; a file name can have at most 255"},
        {std::string(255, 'a'), ""},
        {"sub", "names the directory '" + dir.path + "/sub'"},
        {"plain/x.txt", "lies in '" + dir.path + "/plain', which is not a directory"},
        {"fine.txt", ""},
    };
    for (const auto& c : cases) {
        Model model;
        model.sensors[1] = sensor(c.name);
        const auto problems = OutputPlan(model, {1}, {}, dir.path, "").Problems({});
        if (c.fragment.empty())
            EXPECT_TRUE(problems.empty()) << c.name << ": " << (problems.empty() ? "" : problems[0].text);
        else {
            ASSERT_EQ(problems.size(), 1u) << c.name;
            EXPECT_NE(problems[0].text.find(c.fragment), std::string::npos) << problems[0].text;
        }
    }
}

TEST(InputFiles, IncludesOutsideCommentsAndNested)
{
    EXPECT_EQ(InputFiles::Includes("include \"a.txt\"\n% include \"b.txt\"\nx 1 ;include \"c.txt\"\nINCLUDE \"D.TXT\"\n"
                                   "filename \"include\" include=\"e.txt\"\n"),
              (std::vector<std::string>{"a.txt", "d.txt", "e.txt"}));
    // Fed in pieces (a pipe copied block by block), every cut finds the same names.
    const std::string text = "include \"a.txt\" % include \"b.txt\"\n$x\ninclude=\"Cut.txt\"";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        InputFiles::IncludeScan scan;
        scan.Feed(text.data(), cut);
        scan.Feed(text.data() + cut, text.size() - cut);
        EXPECT_EQ(scan.Names(), (std::vector<std::string>{"a.txt", "cut.txt"})) << "cut at " << cut;
    }
    TemporaryDirectory dir;
    std::ofstream(dir.path + "/main.txt") << "include \"one.txt\"\n";
    std::ofstream(dir.path + "/one.txt") << "include \"two.txt\" include \"main.txt\"\n";
    EXPECT_EQ(InputFiles::Of(dir.path + "/main.txt"),
              (std::vector<std::string>{dir.path + "/main.txt", dir.path + "/one.txt", dir.path + "/two.txt"}));
}
