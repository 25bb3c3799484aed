#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ReaderFixture.h"

namespace {

std::string CompleteFile()
{
    return std::string(CoreSections()) + MinimalExcitationAndSensor()
           + "TABLE id 2 count 2 data 1 2 end end\n"
             "PIEZO id 1 position 0 0 0 direction 0 0 1 method force count 1 data 0 0 t 1 1 1 end\n"
             "  table id 1 count 3 data 0 1 0 end end END\n"
             "DUMP id 1 output all filename \"d\" END\n"
             "SET id 1 count 1 data 1 0 0 end end\n"
             "DAMPING count 1 data 0 0 0 1 0.5 end end\n";
}

// A reading either succeeds or fails with one of the reader's own errors.
void ExpectReaderOutcome(const std::string& path, bool cubesOnly, const std::string& what)
{
    for (bool dp : {true, false}) {
        Model model;
        try {
            Reader reader(path, cubesOnly);
            reader.Execute(&model, dp);
        } catch (const Exception& e) {
            EXPECT_GE(e.code(), 102) << what;
            EXPECT_LE(e.code(), 185) << what;
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << ": foreign exception " << e.what();
        }
    }
}

uint64_t SeedFromEnvironment()
{
    const char* s = std::getenv("ZEMRA_SEED");
    return s ? std::strtoull(s, nullptr, 10) : std::random_device{}();
}

}  // namespace

TEST(Robustness, CompleteFileLoads)
{
    TempDir dir;
    Model model;
    const ReadResult r = ReadInto(model, dir.Write("main.txt", CompleteFile()));
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(model.piezos.size(), 1u);
    EXPECT_EQ(model.cubes.DampingCubesCount(), 1u);
}

TEST(Robustness, EveryTruncationFailsCleanly)
{
    TempDir dir;
    const std::string full = CompleteFile();
    int failures = 0;
    for (std::size_t n = 0; n < full.size(); ++n) {
        Model model;
        const ReadResult r = ReadInto(model, dir.Write("main.txt", full.substr(0, n)));
        if (r.code != 0) {
            ++failures;
            EXPECT_EQ(r.message.rfind("Error in file \"main.txt\", line ", 0), 0u) << n << ": " << r.message;
        }
    }
    // Cuts inside the trailing sections can still leave a complete analysis; most cannot.
    EXPECT_GT(failures, static_cast<int>(full.size() * 3 / 4));
}

TEST(Robustness, NulByteEndsTheFile)
{
    TempDir dir;
    std::string text = CompleteFile();
    const std::size_t cut = text.find("CUBES");
    text.insert(cut, 1, '\0');
    Model model;
    const ReadResult r = ReadInto(model, dir.Write("main.txt", text));
    EXPECT_EQ(r.code, 142);
    EXPECT_EQ(r.message.substr(r.message.find(":\n") + 2), "CUBES section not defined.");
}

TEST(Robustness, RandomBytesAndMutatedFiles)
{
    const uint64_t seed = SeedFromEnvironment();
    SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);
    TempDir dir;
    const std::string full = CompleteFile();
    const std::string alphabet = "0123456789 \t\n\r.,-+=eE\"$;%abcdefghijklmnopqrstuvwxyz_#\\/\x01\x7f\xff";
    for (int round = 0; round < 300; ++round) {
        std::string text;
        if (round % 3 == 0) {
            std::uniform_int_distribution<int> byte(0, 255);
            text.resize(rng() % 400);
            for (char& c : text)
                c = static_cast<char>(byte(rng));
        } else {
            text = full;
            const int edits = 1 + static_cast<int>(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = rng() % (text.size() + 1);
                switch (rng() % 3) {
                case 0:
                    text.insert(at, 1, alphabet[rng() % alphabet.size()]);
                    break;
                case 1:
                    if (at < text.size())
                        text.erase(at, 1);
                    break;
                default:
                    if (at < text.size())
                        text[at] = alphabet[rng() % alphabet.size()];
                    break;
                }
            }
        }
        const std::string path = dir.Write("main.txt", text);
        ExpectReaderOutcome(path, false, "round " + std::to_string(round));
        ExpectReaderOutcome(path, true, "cubes-only round " + std::to_string(round));
    }
}

TEST(Robustness, HundredLevelIncludeChain)
{
    TempDir dir;
    const int depth = 100;
    for (int i = 0; i < depth; ++i)
        dir.Write("level" + std::to_string(i) + ".txt",
                  "% level " + std::to_string(i) + "\ninclude \"level" + std::to_string(i + 1) + ".txt\"\n");
    dir.Write("level" + std::to_string(depth) + ".txt", "CUBES count 2 format 0 data 0 0 0 1 1 0 0 2 end end\n");
    std::string main = CoreSections();
    main = main.substr(0, main.find("CUBES")) + "include \"level0.txt\"\n" + MinimalExcitationAndSensor();
    Model model;
    ReadResult r = ReadInto(model, dir.Write("main.txt", main));
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(model.cubes.CubesCount(), 2u);

    // An error at the bottom names the deepest file; a loop back to the top is a recursive include.
    dir.Write("level" + std::to_string(depth) + ".txt", "CUBES count 2 format 0 data 0 0 0 1 1 0 0 9 end end\n");
    Model failing;
    r = ReadInto(failing, dir.Path("main.txt"));
    EXPECT_EQ(r.message, At("level100.txt", 1, 24, "Material no.9 is not defined."));
    dir.Write("level" + std::to_string(depth) + ".txt", "include \"level3.txt\"");
    Model looping;
    r = ReadInto(looping, dir.Path("main.txt"));
    EXPECT_EQ(r.code, 111);
    EXPECT_EQ(r.message, At("level100.txt", 1, 9, "Recursive include found."));
}

TEST(Robustness, HugeCountsFailAsOutOfMemory)
{
    const std::string core = CoreSections();
    const std::string head = core.substr(0, core.find("CUBES"));
    const std::string rest = MinimalExcitationAndSensor();
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"cubes", head + "CUBES count 1e13 format 1 data"},
        {"table", core + "TABLE id 1 count 1e14 data"},
        {"damping", core + "DAMPING count 9e15 data"},
        {"generated table", core
                                + "ACTUATOR shape point position 0 0 0 input definition method force direction u "
                                  "type fullpulse waveform sine envelope none frequency 0 duration 1e18 phase 0 END "
                                + rest},
        {"generated table, zero time step",
         std::string(core).replace(core.find("TimeStep = 1"), 12, "TimeStep = 0") + rest},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Model model;
        const ReadResult r = ReadInto(model, dir.Write("main.txt", c.text));
        EXPECT_EQ(r.code, 102) << c.name << ": " << r.message;
        EXPECT_EQ(r.message.substr(r.message.find(":\n") + 2), "Out of memory.") << c.name;
    }
}

// A line of more than 2 GiB, streamed through a named pipe so that nothing that size touches the
// disk: positions beyond the 32-bit range are reported at the largest column instead of wrapping.
TEST(Robustness, TwoGigabyteLineThroughAPipe)
{
    TempDir dir;
    const std::string fifo = dir.Path("stream.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);

    const std::string core = CoreSections();
    const std::string head = core.substr(0, core.find("CUBES")) + "CUBES count 2 format 0 data 0 0 0 1";
    const std::string tail = "\tend end\n";
    const uint64_t blanks = (uint64_t{1} << 31) + 4096;
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        auto put = [fd](const char* p, std::size_t n) {
            while (n > 0) {
                const ssize_t w = write(fd, p, n);
                if (w <= 0)
                    return false;
                p += w;
                n -= static_cast<std::size_t>(w);
            }
            return true;
        };
        const std::string chunk(1 << 20, ' ');
        bool ok = put(head.data(), head.size());
        for (uint64_t left = blanks; ok && left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, chunk.size()));
            ok = put(chunk.data(), n);
            left -= n;
        }
        if (ok)
            put(tail.data(), tail.size());
        close(fd);
    });
    Model model;
    const ReadResult r = ReadInto(model, fifo);
    writer.join();
    EXPECT_EQ(r.code, 155);
    EXPECT_EQ(r.message, At("stream.txt", 9, 2147483647, "Not enough cubes defined (1 missing)"));
    EXPECT_EQ(model.cubes.CubesCount(), 2u);
    EXPECT_EQ(model.cubes.GetCube(0)->material, 1);
}
