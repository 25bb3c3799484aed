#include <gtest/gtest.h>

#include "viewer/CommandLine.h"

namespace {
struct Case {
    std::vector<std::string> words;
    bool valid;
};
}  // namespace

TEST(CommandLine, AcceptsAndRejectsTheDocumentedForms)
{
    const Case cases[] = {
        {{"model.txt"}, true},
        {{"my model.txt", "-d:my dump.txt"}, true},
        {{"m.txt", "-D:d.txt", "-C:3,4,5", "-T:s.state", "-S", "-Q"}, true},
        {{"m.txt", "-c:,,"}, true},
        {{"m.txt", "-c:1,2,3 and more"}, true},
        {{}, false},
        {{""}, false},
        {{"-s"}, false},  // no model file
        {{"m.txt", "extra"}, false},
        {{"m.txt", "-x"}, false},
        {{"m.txt", "-d"}, false},
        {{"m.txt", "-d:"}, false},
        {{"m.txt", "-dd.txt"}, false},
        {{"m.txt", "-sq"}, false},
        {{"m.txt", "-s:"}, false},
        {{"m.txt", "-c:1,2"}, false},
        {{"m.txt", "-c:1;2;3"}, false},
        {{"m.txt", "-c:a,2,3"}, false},
        {{"m.txt", "-c:-1,2,3"}, false},
        {{"m.txt", "-c:99999999999,2,3"}, false},
        {{"m.txt", "-"}, false},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& w : c.words)
            joined += "[" + w + "]";
        EXPECT_EQ(CommandLine::Parse(c.words).has_value(), c.valid) << joined;
    }
}

TEST(CommandLine, FillsTheRecord)
{
    const auto o = CommandLine::Parse({"my model.txt", "-d:dump 1.txt", "-c:7,,12xyz", "-t:a.state", "-s", "-q"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->modelPath, "my model.txt");
    EXPECT_TRUE(o->dumpGiven);
    EXPECT_EQ(o->dumpPath, "dump 1.txt");
    EXPECT_TRUE(o->columnsGiven);
    EXPECT_EQ(o->columnU, 7u);
    EXPECT_EQ(o->columnV, 0u);
    EXPECT_EQ(o->columnW, 12u);
    EXPECT_TRUE(o->stateGiven);
    EXPECT_EQ(o->statePath, "a.state");
    EXPECT_TRUE(o->screenshotAtStart);
    EXPECT_TRUE(o->quitAfterStart);

    const auto plain = CommandLine::Parse({"m.txt"});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->dumpGiven);
    EXPECT_FALSE(plain->stateGiven);
    EXPECT_FALSE(plain->columnsGiven);
    EXPECT_EQ(plain->columnU, 0u);
    EXPECT_EQ(plain->columnV, 1u);
    EXPECT_EQ(plain->columnW, 2u);
    EXPECT_FALSE(plain->screenshotAtStart);
    EXPECT_FALSE(plain->quitAfterStart);
}
