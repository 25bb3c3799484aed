// Blockview in a real window on a private X server: screenshots, exit codes, error boxes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <thread>

#include "../cuZEMRA3DReader/ReaderFixture.h"
#include "../host/Subprocess.h"
#include "support/XvfbServer.h"

namespace {
constexpr int ScreenWidth = 640, ScreenHeight = 480;
// The window's client area is the screen less 8 pixels; the picture leaves out its lowest 16 rows.
constexpr int ShotWidth = ScreenWidth - 8, ShotHeight = ScreenHeight - 8 - 16;

const std::string Blockview = std::string(ZEMRA_BIN_DIR) + "/Blockview";
const std::string Zemra3d = std::string(ZEMRA_BIN_DIR) + "/zemra3d";
const std::string Plate = std::string(ZEMRA_EXAMPLES) + "/plate/plate.txt";

struct Rgb {
    int r, g, b;
};

// A 24-bit BMP read back by hand, rows top first.
struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;

    explicit Picture(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        const std::vector<unsigned char> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
            return;
        const auto le32 = [&](std::size_t at) {
            return int(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
        };
        const int offset = le32(10), w = le32(18), h = le32(22), bits = b[28] | b[29] << 8;
        const std::size_t row = (std::size_t(w) * 3 + 3) & ~std::size_t(3);
        if (bits != 24 || w <= 0 || h <= 0 || b.size() < offset + row * h)
            return;
        width = w;
        height = h;
        pixels.resize(std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = &b[offset + row * (h - 1 - y) + std::size_t(x) * 3];
                pixels[std::size_t(y) * w + x] = {p[2], p[1], p[0]};
            }
    }
    const Rgb& At(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
    static bool Black(const Rgb& c) { return c.r == 0 && c.g == 0 && c.b == 0; }
};

// ZEMRA_TEST_DATA names tests/data, which need not exist: resolve the way up by hand.
std::string Suppressions()
{
    const auto path = (std::filesystem::path(ZEMRA_TEST_DATA) / "../viewer/data/lsan.supp").lexically_normal();
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    return path.string();
}

class BlockviewWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<XvfbServer>(ScreenWidth, ScreenHeight); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override
    {
        if (!server->Available())
            GTEST_SKIP() << server->Problem();
    }

    static Subprocess::Environment Env(const std::string& display = server->Display())
    {
        Subprocess::Environment env = {{"DISPLAY", display},
                                       {"LSAN_OPTIONS", "suppressions=" + Suppressions() + ":print_suppressions=0"}};
#ifdef ZEMRA_SANITIZER_PRELOAD
        env.push_back({"LD_PRELOAD", ZEMRA_SANITIZER_PRELOAD});
#endif
        return env;
    }
    Subprocess::Result Run(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> all = {Blockview};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return Subprocess::Run(all, Env(), dir.dir.string());
    }
    // The one screenshot a run left, kept beside the build for a look.
    Picture OnlyScreenshot(const std::string& keepAs) const
    {
        std::vector<std::filesystem::path> shots;
        for (const auto& e : std::filesystem::directory_iterator(dir.dir))
            if (e.path().filename().string().rfind("screenshot_", 0) == 0)
                shots.push_back(e.path());
        EXPECT_EQ(shots.size(), 1u);
        if (shots.empty())
            return Picture("");
        EXPECT_EQ(shots[0].filename(), "screenshot_0001.bmp");
        const auto keep = std::filesystem::path(ZEMRA_BIN_DIR) / "viewer_screenshots";
        std::filesystem::create_directories(keep);
        std::filesystem::copy_file(shots[0], keep / (keepAs + ".bmp"),
                                   std::filesystem::copy_options::overwrite_existing);
        return Picture(shots[0].string());
    }
    // A dump of the plate after `steps` steps, as a user makes one.
    std::string PlateDump(int steps) const
    {
        const auto r = Subprocess::Run({Zemra3d, "run", Plate, "--steps", std::to_string(steps), "--dump",
                                        "1@" + std::to_string(steps), "--output-dir", dir.Path("run"), "--quiet"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return dir.Path("run/plate_dump.txt");
    }

    static std::unique_ptr<XvfbServer> server;
    TempDir dir;
};
std::unique_ptr<XvfbServer> BlockviewWindow::server;

// No part of the model touches the picture's border: `width` pixels all round are black.
void ExpectBlackBorder(const Picture& p, int width)
{
    int lit = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if ((x < width || y < width || x >= p.width - width || y >= p.height - width)
                && !Picture::Black(p.At(x, y)))
                ++lit;
    EXPECT_EQ(lit, 0);
}

void ExpectBlackCorners(const Picture& p)
{
    for (const auto& [x, y] : {std::pair{0, 0}, {p.width - 1, 0}, {0, p.height - 1}, {p.width - 1, p.height - 1}})
        EXPECT_TRUE(Picture::Black(p.At(x, y))) << x << "," << y;
}
}  // namespace

TEST_F(BlockviewWindow, PlateScreenshot)
{
    const auto r = Run({Plate, "-s", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Picture p = OnlyScreenshot("plate");
    ASSERT_EQ(p.width, ShotWidth);
    ASSERT_EQ(p.height, ShotHeight);
    ExpectBlackCorners(p);
    // The plate fills the middle in its material's colour (64, 64, 0), lit: yellow, no blue.
    const Rgb c = p.At(p.width / 2, p.height / 2);
    EXPECT_GT(c.r, 100);
    EXPECT_GT(c.g, 100);
    EXPECT_LT(c.b, 10);
    // Square plate, camera fitted to it: left and right of it black.
    EXPECT_TRUE(Picture::Black(p.At(10, p.height / 2)));
    EXPECT_TRUE(Picture::Black(p.At(p.width - 10, p.height / 2)));
}

TEST_F(BlockviewWindow, ServerThatResetsBetweenClients)
{
    // Such a server refuses connections while it resets after its last client left: the
    // program's first look at the display must not leave it without clients.
    XvfbServer resetting(ScreenWidth, ScreenHeight, true);
    ASSERT_TRUE(resetting.Available()) << resetting.Problem();
    for (int run = 0; run < 4; ++run) {
        const auto r = Subprocess::Run({Blockview, Plate, "-q"}, Env(resetting.Display()), dir.dir.string());
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
}

TEST_F(BlockviewWindow, KeysShowHelpAndTakeScreenshots)
{
    Subprocess program({Blockview, Plate, "-s"}, Env(), dir.dir.string());
    // The start-up screenshot tells that the model is shown and keys count.
    const auto first = dir.Path("screenshot_0001.bmp");
    for (int i = 0; i < 600 && !std::filesystem::exists(first) && program.Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(std::filesystem::exists(first)) << program.ErrSoFar();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(server->PressKey("Blockview", 'h', 400)) << program.ErrSoFar();
    EXPECT_TRUE(server->PressKey("Blockview", 's', 400)) << program.ErrSoFar();
    const auto second = dir.Path("screenshot_0002.bmp");
    for (int i = 0; i < 300 && !std::filesystem::exists(second); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(server->PressKey("Blockview", 0xff1b, 100));  // Escape
    const auto r = program.Wait(std::chrono::seconds(60));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(std::filesystem::exists(second));
    // The help text is white (entries) and yellow (headings) on the left; the first picture has no
    // white at all.
    const auto white = [](const Picture& p) {
        int n = 0;
        for (const Rgb& c : p.pixels)
            n += c.r > 240 && c.g > 240 && c.b > 240;
        return n;
    };
    const Picture before(first), help(second);
    EXPECT_EQ(white(before), 0);
    EXPECT_GT(white(help), 500);
    int heading = 0;
    for (int y = 30; y < 60; ++y)
        for (int x = 18; x < 80; ++x) {
            const Rgb& c = help.At(x, y);
            heading += c.r > 240 && c.g > 200 && c.g < 230 && c.b < 80;
        }
    EXPECT_GT(heading, 20);  // "HELP:" at the top left
    const auto keep = std::filesystem::path(ZEMRA_BIN_DIR) / "viewer_screenshots" / "plate_help.bmp";
    std::filesystem::create_directories(keep.parent_path());
    std::filesystem::copy_file(second, keep, std::filesystem::copy_options::overwrite_existing);
}

TEST_F(BlockviewWindow, PlateColouredByADump)
{
    const std::string dump = PlateDump(200);
    const auto r = Run({Plate, "-d:" + dump, "-s", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Picture p = OnlyScreenshot("plate_dump");
    ASSERT_EQ(p.width, ShotWidth);
    ASSERT_EQ(p.height, ShotHeight);
    ExpectBlackCorners(p);
    // The wave around the source: the low end of the scale (blue) far from it, the high end
    // (red or yellow) at the source in the middle, and cyan between.
    int blue = 0, warm = 0, cyan = 0;
    for (const Rgb& c : p.pixels) {
        blue += c.b > 100 && c.r < 30 && c.g < 30;
        warm += c.r > 100 && c.b < 60;
        cyan += c.g > 100 && c.b > 100 && c.r < 60;
    }
    EXPECT_GT(blue, p.width * p.height / 4);
    EXPECT_GT(warm, 0);
    EXPECT_GT(cyan, 0);
    const Rgb centre = p.At(p.width / 2, p.height / 2);
    EXPECT_GT(centre.r, 100) << centre.g << " " << centre.b;
}

TEST_F(BlockviewWindow, StateFileSetsViewportCameraAndColouring)
{
    const std::string dump = PlateDump(100);
    // Coloured by materials despite the dump, from the side, in a 400 x 300 window.
    std::ofstream(dir.Path("view.state")) << "400\n300\n0\n0\n0\n-60\n30\n-150\nC\nauto\nauto\n1\n0\n100\n100\n-1\n";
    const auto r = Run({Plate, "-d:" + dump, "-t:view.state", "-s", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Picture p = OnlyScreenshot("plate_state");
    ASSERT_EQ(p.width, 400);
    ASSERT_EQ(p.height, 300 - 16);
    ExpectBlackCorners(p);
    // Material 1 in cyan (0, 100, 100): tilted, so lit less than full, but never red or blue alone.
    int cyan = 0, other = 0;
    for (const Rgb& c : p.pixels) {
        if (Picture::Black(c))
            continue;
        (c.r == 0 && c.g > 20 && std::abs(c.g - c.b) <= 2 ? cyan : other)++;
    }
    EXPECT_GT(cyan, 1000);
    EXPECT_EQ(other, 0);
}

TEST_F(BlockviewWindow, MillionCubes)
{
    // A block of 100 x 100 x 100 cubes in two materials.
    {
        std::ofstream out(dir.Path("block.txt"));
        out << "CUBES\nCount 1000000\nFormat 0\nDATA\n";
        for (int x = 0; x < 100; ++x)
            for (int y = 0; y < 100; ++y)
                for (int z = 0; z < 100; ++z)
                    out << x << ' ' << y << ' ' << z << ' ' << (x < 50 ? 1 : 2) << '\n';
        out << "END\nEND\n";
    }
    const auto r = Run({"block.txt", "-s", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Picture p = OnlyScreenshot("block");
    ASSERT_EQ(p.width, ShotWidth);
    // Seen from +z, the whole block is in view: black all round it, the left half of its top face
    // in material 1 (64, 64, 0), the right in material 2 (20, 20, 64).
    ExpectBlackBorder(p, 4);
    const Rgb left = p.At(p.width / 2 - 40, p.height / 2), right = p.At(p.width / 2 + 40, p.height / 2);
    EXPECT_GT(left.r, 100);
    EXPECT_LT(left.b, 10);
    EXPECT_GT(right.b, 150);
    EXPECT_GT(right.b, 2 * right.r);
}

// The damping example's plate and the frame of damping cubes along its edges are in view whole.
TEST_F(BlockviewWindow, DampingExampleIsInViewWhole)
{
    const auto r = Run({std::string(ZEMRA_EXAMPLES) + "/damping/damping.txt", "-s", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Picture p = OnlyScreenshot("damping");
    ASSERT_EQ(p.width, ShotWidth);
    ExpectBlackBorder(p, 4);
    // The model spans most of the picture's height: nothing of it is far off.
    int top = p.height, bottom = -1;
    for (int y = 0; y < p.height; ++y)
        if (!Picture::Black(p.At(p.width / 2, y))) {
            top = std::min(top, y);
            bottom = y;
        }
    EXPECT_GT(bottom - top, p.height * 7 / 10) << top << " " << bottom;
}

TEST_F(BlockviewWindow, LoadingFailureShowsTheErrorBox)
{
    const std::string dump = dir.Write("other.txt", "x\ty\tz\tf\tU0\tV0\tW0\n500\t500\t500\t0\t1\t2\t3\n");
    Subprocess program({Blockview, Plate, "-d:" + dump, "-s", "-q"}, Env(), dir.dir.string());
    EXPECT_TRUE(server->CloseWindow("Blockview error", 60)) << program.ErrSoFar();
    const auto r = program.Wait(std::chrono::seconds(60));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Blockview error: Dump file '" + dump + "' holds no point of the model.\n");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("screenshot_0001.bmp")));
}

TEST_F(BlockviewWindow, ReaderErrorIsShownWithItsDescription)
{
    const std::string model = dir.Write("bad.txt", "CUBES\nCount 2\nFormat 0\nDATA\n0 0 0 1\nEND\nEND\n");
    Subprocess program({Blockview, model, "-s", "-q"}, Env(), dir.dir.string());
    EXPECT_TRUE(server->CloseWindow("Blockview error", 60)) << program.ErrSoFar();
    const auto r = program.Wait(std::chrono::seconds(60));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(
        r.err.find(
            "Blockview error: Error in file \"bad.txt\", line 6, column 1:\nNot enough cubes defined (1 missing)"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("[Exception thrown in source file '"), std::string::npos) << r.err;
}

// Start-up failures need no display: without one the texts go to standard error alone.
TEST(BlockviewStartup, BadInputGivesItsTextAndStatus)
{
    TempDir dir;
    const std::string usage =
        "Usage: Blockview.exe <cuzemra_file> [-d:<dump_file>] [-c:<U_column>,<V_column>,<W_column>] [-t:<state_file>] [-s] [-q]";
    const std::string state = dir.Write("ok.state", "; nothing\n");
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string text;
    } cases[] = {
        {{}, 2, usage},
        {{Plate, "-x"}, 2, usage},
        {{Plate, "-c:1,2"}, 2, usage},
        {{Plate, "-d:"}, 2, usage},
        {{Plate, "stray"}, 2, usage},
        {{dir.Path("missing.txt")}, 1, "Input file '" + dir.Path("missing.txt") + "' not found or not readable."},
        {{Plate, "-d:" + dir.Path("missing_dump.txt")},
         1,
         "Dump file '" + dir.Path("missing_dump.txt") + "' not found or not readable."},
        {{Plate, "-t:" + dir.Path("missing.state")},
         1,
         "State file '" + dir.Path("missing.state") + "' not found or not readable."},
        {{dir.dir.string()}, 1, "Input file '" + dir.dir.string() + "' not found or not readable."},
        // A state file without end is refused before any window.
        {{Plate, "-t:/dev/zero"},
         1,
         "State file '/dev/zero' is longer than 1024 KiB: it is not a Blockview state file."},
        // Everything readable but no display to open a window on.
        {{Plate, "-t:" + state}, 1, "Window Creation Error.\nNo X display could be opened (is DISPLAY set?)."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> all = {Blockview};
        all.insert(all.end(), c.arguments.begin(), c.arguments.end());
        const auto r = Subprocess::Run(all, {{"DISPLAY", ""}}, dir.dir.string());
        EXPECT_EQ(r.exitCode, c.exitCode) << c.text;
        EXPECT_EQ(r.err, "Blockview error: " + c.text + "\n");
        EXPECT_EQ(r.out, "");
    }
}
