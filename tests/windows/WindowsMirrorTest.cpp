// The progress mirror on named Windows objects: the names monitors of the Windows system look for,
// abandoned mutexes, and a stop request delivered to a running zemra3d.exe.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <thread>

#include "WindowsProcess.h"
#include "platform/StateMirrorHost.h"
#include "platform/StateMirrorReader.h"

using namespace std::chrono_literals;

namespace {

MirrorNames uniqueNames()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return MirrorNames::WithSuffix("_t" + std::to_string(GetCurrentProcessId()) + "_" + test->name());
}

std::array<unsigned char, StateMirrorHost::recordSize> record(unsigned char seed, int32_t stop = 0)
{
    std::array<unsigned char, StateMirrorHost::recordSize> r{};
    std::iota(r.begin(), r.end(), seed);
    std::memcpy(r.data() + 4, &stop, 4);
    return r;
}

int32_t word(const StateMirrorReader::Copy& copy, std::size_t offset)
{
    int32_t value;
    std::memcpy(&value, copy.data() + offset, 4);
    return value;
}

bool mappingExists(const std::string& name)
{
    HANDLE handle = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    if (handle)
        CloseHandle(handle);
    return handle != nullptr;
}

}  // namespace

TEST(WindowsMirror, StandardNamesAreTheSystemsOwn)
{
    EXPECT_EQ(MirrorNames::WithSuffix("").mutex, "ZEMRA3DSOLVER");
    EXPECT_EQ(MirrorNames::WithSuffix("").mapping, "Local\\Zemra3DSolverStateInfo");
}

TEST(WindowsMirror, HostCreatesAWindowsMutexAndA1024ByteMappingThatGoWithIt)
{
    const auto names = uniqueNames();
    std::string why;
    auto host = StateMirrorHost::Create(names, why);
    ASSERT_TRUE(host) << why;

    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, names.mutex.c_str());
    ASSERT_NE(mutex, nullptr) << "no Windows mutex " << names.mutex;
    CloseHandle(mutex);
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, names.mapping.c_str());
    ASSERT_NE(mapping, nullptr) << "no Windows file mapping " << names.mapping;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    MEMORY_BASIC_INFORMATION region{};
    ASSERT_NE(VirtualQuery(view, &region, sizeof region), 0u);
    EXPECT_GE(region.RegionSize, 1024u);
    UnmapViewOfFile(view);
    CloseHandle(mapping);

    host.reset();
    EXPECT_FALSE(mappingExists(names.mapping));
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, names.mutex.c_str()), nullptr);
}

TEST(WindowsMirror, ReaderCopiesTheRecordAndAStopIsReportedOnce)
{
    const auto names = uniqueNames();
    std::string why;
    auto host = StateMirrorHost::Create(names, why);
    ASSERT_TRUE(host) << why;
    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy{};
    const auto first = record(7);
    EXPECT_FALSE(host->Publish(first.data()));
    ASSERT_EQ(reader.Poll(copy, false), StateMirrorReader::PollResult::Copied);
    EXPECT_EQ(std::memcmp(copy.data(), first.data(), first.size()), 0);

    ASSERT_EQ(reader.Poll(copy, true), StateMirrorReader::PollResult::Copied);
    EXPECT_TRUE(host->Publish(first.data()));
    ASSERT_EQ(reader.Poll(copy, false), StateMirrorReader::PollResult::Copied);
    EXPECT_EQ(word(copy, 4), 1) << "the host keeps the request visible until its record carries it";
    EXPECT_FALSE(host->Publish(first.data())) << "the same request again";
    const auto carried = record(7, 1);
    EXPECT_FALSE(host->Publish(carried.data()));
    const auto cleared = record(7, 0);
    EXPECT_FALSE(host->Publish(cleared.data()));
    ASSERT_EQ(reader.Poll(copy, true), StateMirrorReader::PollResult::Copied);
    EXPECT_TRUE(host->Publish(cleared.data())) << "a new request after the record cleared the old one";

    host.reset();
    EXPECT_EQ(reader.Poll(copy, false), StateMirrorReader::PollResult::NotRunning);
}

TEST(WindowsMirror, SecondHostIsRefusedWhileTheFirstRunsAndWelcomeAfter)
{
    const auto names = uniqueNames();
    std::string why;
    auto first = StateMirrorHost::Create(names, why);
    ASSERT_TRUE(first) << why;
    EXPECT_FALSE(StateMirrorHost::Create(names, why));
    EXPECT_NE(why.find("another solver host"), std::string::npos) << why;
    first.reset();
    auto second = StateMirrorHost::Create(names, why);
    EXPECT_TRUE(second) << why;
}

// A Windows mutex whose owning thread ends without releasing it is abandoned: the next waiter gets
// it with that news, once, and it works normally afterwards.
TEST(WindowsMirror, MutexLeftByAnEndedThreadShowsAsAbandonedOnce)
{
    const auto names = uniqueNames();
    std::string why;
    auto host = StateMirrorHost::Create(names, why);
    ASSERT_TRUE(host) << why;
    std::thread([&] {
        auto mutex = NamedMutex::Open(names.mutex);
        ASSERT_TRUE(mutex);
        ASSERT_EQ(mutex->Lock(1000ms), LockResult::Acquired);
    }).join();

    auto mutex = NamedMutex::Open(names.mutex);
    ASSERT_TRUE(mutex);
    EXPECT_EQ(mutex->Lock(1000ms), LockResult::Abandoned);
    EXPECT_EQ(mutex->Lock(1000ms), LockResult::Acquired);
    EXPECT_TRUE(mutex->Unlock());
    const auto r = record(3);
    EXPECT_FALSE(host->Publish(r.data())) << "the host's copy still works";
}

TEST(WindowsMirror, ReaderWaitsNoLongerThanItsTimeoutForATakenMutex)
{
    const auto names = uniqueNames();
    std::string why;
    auto host = StateMirrorHost::Create(names, why);
    ASSERT_TRUE(host) << why;
    const auto r = record(1);
    host->Publish(r.data());

    auto holder = NamedMutex::Open(names.mutex);
    ASSERT_TRUE(holder);
    std::thread taker([&] { ASSERT_EQ(holder->Lock(1000ms), LockResult::Acquired); });
    taker.join();  // Windows mutexes belong to threads: this one now holds it for good
    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy{};
    const auto start = std::chrono::steady_clock::now();
    // The holder thread has ended, so Windows hands the mutex over as abandoned at once.
    const auto result = reader.Poll(copy, false, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(result, StateMirrorReader::PollResult::NotRunning);

    // A live holder makes the reader time out.
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    std::thread live([&] {
        auto mutex = NamedMutex::Open(names.mutex);
        ASSERT_TRUE(mutex);
        ASSERT_EQ(mutex->Lock(1000ms), LockResult::Acquired);
        held = true;
        while (!release)
            std::this_thread::sleep_for(5ms);
        mutex->Unlock();
    });
    while (!held)
        std::this_thread::sleep_for(5ms);
    StateMirrorReader second(names);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(second.Poll(copy, false, 200ms), StateMirrorReader::PollResult::TimedOut);
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, 150ms);
    EXPECT_LT(waited, 2s);
    release = true;
    live.join();
    EXPECT_EQ(second.Poll(copy, false, 1000ms), StateMirrorReader::PollResult::Copied);
}

// A monitor's side against a real zemra3d.exe: read its mapping while it runs, ask it to stop, and
// see it stop early with its sensor files written.
TEST(WindowsMirror, StopRequestReachesARunningZemra3d)
{
    const auto names = uniqueNames();
    const std::string suffix = names.mutex.substr(std::string("ZEMRA3DSOLVER").size());
    const auto out = std::filesystem::temp_directory_path() / ("zemra_stop_" + suffix);
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const std::string program = std::string(ZEMRA_BIN_DIR) + "/zemra3d.exe";
    const std::string analysis = std::string(ZEMRA_EXAMPLES) + "/plate/plate.txt";
    WindowsProcess run(program, {"run", analysis, "--steps", "200000", "--output-dir", out.string(), "--quiet"},
                       {"ZEMRA3D_SHM_SUFFIX=" + suffix});
    ASSERT_TRUE(run.Started()) << run.Error();

    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy{};
    bool iterating = false;
    for (int i = 0; i < 600 && !iterating && run.Running(); ++i) {
        if (reader.Poll(copy, false) == StateMirrorReader::PollResult::Copied && word(copy, 8) > 0)
            iterating = true;
        else
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(iterating) << "no step published within 30 s";
    EXPECT_GE(word(copy, 12), word(copy, 8)) << "steps of the batch, and steps done in it";
    ASSERT_EQ(reader.Poll(copy, true), StateMirrorReader::PollResult::Copied);

    const int code = run.Wait(60000);
    EXPECT_EQ(code, 130) << "zemra3d ends as stopped";
    const std::string errors = run.ErrorOutput();
    EXPECT_NE(errors.find("stopped by the monitor"), std::string::npos) << errors;
    for (int sensor = 1; sensor <= 3; ++sensor)
        EXPECT_TRUE(std::filesystem::exists(out / ("plate_sensor" + std::to_string(sensor) + ".txt"))) << sensor;
    std::error_code ignored;
    std::filesystem::remove_all(out, ignored);
}
