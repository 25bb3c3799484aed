#include <gtest/gtest.h>

#include <filesystem>

#include "../cuZEMRA3DReader/ReaderFixture.h"
#include "viewer/StateFile.h"

namespace {
ViewState Changed()
{
    ViewState s = ViewState::Defaults(800, 600);
    s.width = 640;
    s.height = 480;
    s.x = 1.5f;
    s.y = -2.25f;
    s.z = 0.125f;
    s.xr = 30;
    s.yr = -45.5f;
    s.zd = -144.75f;
    s.mode = 'W';
    s.origin = -0.001;
    s.step = 2.5e-6;
    s.present[1] = s.present[7] = s.present[200] = true;
    s.colours[1] = {1, 2, 3};
    s.colours[200] = {127, 0, 90};
    return s;
}

// A valid file's data lines, to be cut or changed by the rejection cases.
std::string Lines(const std::string& mode = "C", const std::string& origin = "0.5", const std::string& step = "0.25",
                  const std::string& materials = "-1\n")
{
    return "100\n80\n1\n2\n3\n4\n5\n-6\n" + mode + "\n" + origin + "\n" + step + "\n" + materials;
}
}  // namespace

TEST(StateFile, TextHasTheFixedLayout)
{
    ViewState s = ViewState::Defaults(800, 600);
    s.width = 10;
    s.height = 20;
    s.present[1] = true;
    EXPECT_EQ(StateFile::Text(s),
              "; Blockview current state file\n\n"
              "; Viewport width\n10\n\n"
              "; Viewport height\n20\n\n"
              "; Camera coordinates matrix (x, y, z, xr, yr, zd)\n"
              "0.000000000000\n0.000000000000\n0.000000000000\n0.000000000000\n0.000000000000\n-30.000000000000\n\n"
              "; Coloring mode\nM\n\n"
              "; Displacement values scaling\n0.000000000000\n0.000000000000\n\n"
              "; Materials colors\n1\n64\n64\n0\n-1\n\n");
}

TEST(StateFile, RoundTrip)
{
    const ViewState s = Changed();
    const auto back = StateFile::Parse(StateFile::Text(s), ViewState::Defaults(800, 600));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->loaded);
    EXPECT_EQ(back->width, 640);
    EXPECT_EQ(back->height, 480);
    EXPECT_EQ(back->x, s.x);
    EXPECT_EQ(back->y, s.y);
    EXPECT_EQ(back->z, s.z);
    EXPECT_EQ(back->xr, s.xr);
    EXPECT_EQ(back->yr, s.yr);
    EXPECT_EQ(back->zd, s.zd);
    EXPECT_EQ(back->mode, 'W');
    EXPECT_FALSE(back->autoScale);  // a saved scale is fixed when read back
    EXPECT_DOUBLE_EQ(back->origin, -0.001);
    EXPECT_NEAR(back->step, 2.5e-6, 1e-12);  // 12 decimals
    EXPECT_EQ(back->colours[1], (ViewState::Colour{1, 2, 3}));
    EXPECT_EQ(back->colours[7], (ViewState::Colour{64, 64, 64}));
    EXPECT_EQ(back->colours[200], (ViewState::Colour{127, 0, 90}));
}

// A state file is small: input beyond the bound (a device that never ends, a wrong file) is refused
// with a message instead of being read whole.
TEST(StateFile, LongInputIsRefusedWithAMessage)
{
    TempDir dir;
    const ViewState defaults = ViewState::Defaults(800, 600);
    std::string problem;
    EXPECT_FALSE(StateFile::Read("/dev/zero", defaults, &problem));
    EXPECT_EQ(problem, "State file '/dev/zero' is longer than 1024 KiB: it is not a Blockview state file.");
    // At the bound a file is still read (and here rejected for its content, silently).
    const std::string text = StateFile::Text(defaults);
    std::string padded = text;
    padded.append(StateFile::MaxBytes - text.size(), ';');
    problem.clear();
    EXPECT_TRUE(StateFile::Read(dir.Write("full.state", padded), defaults, &problem));
    EXPECT_EQ(problem, "");
    padded.push_back(';');
    EXPECT_FALSE(StateFile::Read(dir.Write("over.state", padded), defaults, &problem));
    EXPECT_NE(problem.find("over.state' is longer than 1024 KiB"), std::string::npos) << problem;
}

TEST(StateFile, WriteAndRead)
{
    TempDir dir;
    const std::string path = dir.Path("Blockview.state");
    ASSERT_TRUE(StateFile::Write(path, Changed()));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    const auto back = StateFile::Read(path, ViewState::Defaults(800, 600));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->zd, Changed().zd);
    EXPECT_FALSE(StateFile::Read(dir.Path("missing.state"), ViewState::Defaults(800, 600)));
    // A directory that does not exist: the failure is reported and nothing is left.
    EXPECT_FALSE(StateFile::Write(dir.Path("no/such/dir/Blockview.state"), Changed()));
}

TEST(StateFile, AcceptedForms)
{
    const ViewState defaults = ViewState::Defaults(800, 600);
    // Comments and empty lines anywhere; Windows line ends.
    auto s =
        StateFile::Parse("; c\n\n100\r\n80\r\n; x\n1\n2\n3\n4\n5\n-6\nR\r\n0.5\n0.25\n3\n300\n-1\n130\n-1\n", defaults);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->mode, 'R');
    EXPECT_EQ(s->width, 100);
    EXPECT_EQ(s->zd, -6.0f);
    EXPECT_FALSE(s->autoScale);
    EXPECT_EQ(s->origin, 0.5);
    EXPECT_EQ(s->step, 0.25);
    // Colours keep their low 7 bits.
    EXPECT_EQ(s->colours[3], (ViewState::Colour{300 & 0x7F, 127, 130 & 0x7F}));
    EXPECT_EQ(s->colours[4], defaults.colours[4]);

    for (const auto& [origin, step] : {std::pair{"auto", "1.0"}, std::pair{"1.0", "auto"}, std::pair{"auto", "auto"}}) {
        const auto a = StateFile::Parse(Lines("M", origin, step), defaults);
        ASSERT_TRUE(a) << origin << " " << step;
        EXPECT_TRUE(a->autoScale);
    }
    // Exactly 11 entries, no material list.
    EXPECT_TRUE(StateFile::Parse(Lines("C", "0.5", "0.25", ""), defaults));
    // Every mode letter.
    for (const char* mode : {"C", "D", "M", "R", "U", "V", "W"})
        EXPECT_TRUE(StateFile::Parse(Lines(mode), defaults)) << mode;
}

TEST(StateFile, RejectedFiles)
{
    const ViewState defaults = ViewState::Defaults(800, 600);
    const std::string cases[] = {
        "100\n80\n1\n2\n3\n4\n5\n-6\nC\n0.5\n",  // 10 data lines
        "",
        "; only a comment\n",
        Lines("X"),
        Lines("c"),  // modes are upper case
        Lines("MM"),
        Lines("M", "auto ", "1.0"),  // not exactly "auto"
        Lines("M", "abc", "1.0"),
        Lines("M", "0.5", "0.25", "256\n1\n2\n3\n"),
        Lines("M", "0.5", "0.25", "-2\n"),
        Lines("M", "0.5", "0.25", "1\n2\n3\n"),  // colour cut short
        Lines("M", "0.5", "0.25", "1\n2\n"),
        Lines("M", "0.5", "0.25", "x\n"),
        "abc\n80\n1\n2\n3\n4\n5\n-6\nC\n0.5\n0.25\n",
        "0\n80\n1\n2\n3\n4\n5\n-6\nC\n0.5\n0.25\n",  // no window of width 0
        "100\n80\n1\nnan\n3\n4\n5\n-6\nC\n0.5\n0.25\n",
        "100\n80\n1\n2\n3\n4\n5\n1e40\nC\n0.5\n0.25\n",  // beyond a float
        "100\n80\n1\n2\n3\n4\n5\n-6\nC\ninf\n0.25\n",
    };
    for (const auto& text : cases)
        EXPECT_FALSE(StateFile::Parse(text, defaults)) << text;
}

TEST(StateFile, LongLinesComeInPieces)
{
    // A line of 8,191 characters or more is read in pieces of 8,191: here the mode line's
    // padding becomes entries of its own and the file no longer has a valid mode.
    const std::string padded = "100\n80\n1\n2\n3\n4\n5\n-6\nC" + std::string(8190, ' ') + "\n0.5\n0.25\n";
    EXPECT_FALSE(StateFile::Parse(padded, ViewState::Defaults(800, 600)));
    // A comment of any length is skipped only in its first piece; the rest is data.
    const std::string comment = ";" + std::string(8190, 'x') + "\n" + Lines();
    EXPECT_TRUE(StateFile::Parse(comment, ViewState::Defaults(800, 600)));  // the piece is exactly 8,191
    const std::string longer = ";" + std::string(8191, 'x') + "\n" + Lines();
    EXPECT_FALSE(StateFile::Parse(longer, ViewState::Defaults(800, 600)));  // "x" becomes the width
}
