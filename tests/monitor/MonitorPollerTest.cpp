#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

#include "monitor/MonitorPoller.h"
#include "platform/StateMirrorHost.h"

using namespace std::chrono_literals;

namespace {

MirrorNames uniqueNames()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return MirrorNames::WithSuffix("_m" + std::to_string(getpid()) + "_" + test->name());
}

// A progress record's wire bytes, written by hand at the offsets monitors rely on.
std::array<unsigned char, StateMirrorHost::recordSize> record(int32_t state, int32_t step = 0, int32_t total = 0,
                                                              double averageMs = 0.0, const char* file = "",
                                                              int32_t stop = 0)
{
    std::array<unsigned char, StateMirrorHost::recordSize> r{};
    std::memcpy(r.data() + 0, &state, 4);
    std::memcpy(r.data() + 4, &stop, 4);
    std::memcpy(r.data() + 8, &step, 4);
    std::memcpy(r.data() + 12, &total, 4);
    std::memcpy(r.data() + 16, &averageMs, 8);
    std::strncpy(reinterpret_cast<char*>(r.data() + 24), file, 255);
    return r;
}

std::unique_ptr<StateMirrorHost> createHost(const MirrorNames& names)
{
    std::string why;
    auto host = StateMirrorHost::Create(names, why);
    EXPECT_TRUE(host) << why;
    return host;
}

// The stop word as it is in the mapping now, seen from outside both host and monitor.
int32_t stopWordInMapping(const MirrorNames& names)
{
    std::error_code error;
    auto mapping = SharedMemoryObject::Open(names.mapping, StateMirrorHost::mappingSize, error);
    EXPECT_TRUE(mapping) << error.message();
    int32_t word = -1;
    if (mapping)
        std::memcpy(&word, static_cast<const char*>(mapping->Data()) + 4, 4);
    return word;
}

void clearStopWordInMapping(const MirrorNames& names)
{
    std::error_code error;
    auto mapping = SharedMemoryObject::Open(names.mapping, StateMirrorHost::mappingSize, error);
    ASSERT_TRUE(mapping) << error.message();
    std::memset(static_cast<char*>(mapping->Data()) + 4, 0, 4);
}

// A host of its own for each test, publishing a given record.
class Poller : public ::testing::Test {
protected:
    void StartHost(const std::array<unsigned char, StateMirrorHost::recordSize>& published)
    {
        host = createHost(names);
        ASSERT_TRUE(host);
        host->Publish(published.data());
    }

    const MirrorNames names = uniqueNames();
    std::unique_ptr<StateMirrorHost> host;
};

}  // namespace

TEST_F(Poller, ShowsNotRunningWithoutAHostAndTheRecordOnceOneRuns)
{
    MonitorPoller poller(names, 50ms);
    EXPECT_EQ(poller.Poll().status, "Not running.");
    EXPECT_FALSE(poller.Connected());

    StartHost(record(3, 250, 1000, 40.0, "/runs/plate.txt"));
    const Readout d = poller.Poll();
    EXPECT_TRUE(poller.Connected());
    EXPECT_EQ(d.status, "Iterating...");
    EXPECT_EQ(d.analysisFile, "/runs/plate.txt");
    EXPECT_EQ(d.stepText, "Step 250 of 1000");
    EXPECT_EQ(d.estimate, "Estimated time left: about 30 seconds");
    EXPECT_EQ(d.tooltip, "Step 250 of 1000 (average step time = 40 ms)");

    host.reset();
    EXPECT_EQ(poller.Poll().status, "Not running.");
    EXPECT_FALSE(poller.Connected());
}

TEST_F(Poller, ConfirmedStopIsWrittenOnceAtTheNextPollWhateverTheState)
{
    StartHost(record(1, 0, 0, 0.0, "plate.txt"));  // idle: the button is disabled, yet it goes out
    MonitorPoller poller(names, 50ms);
    ASSERT_EQ(poller.Poll().status, "Idle.");

    poller.RequestStop();
    poller.RequestStop();  // confirmed twice before the poll
    EXPECT_EQ(stopWordInMapping(names), 0);
    EXPECT_TRUE(poller.StopRequestPending());
    poller.Poll();
    EXPECT_FALSE(poller.StopRequestPending());
    EXPECT_EQ(stopWordInMapping(names), 1);

    clearStopWordInMapping(names);
    for (int i = 0; i < 3; ++i)
        poller.Poll();
    EXPECT_EQ(stopWordInMapping(names), 0) << "the request went out a second time";
}

TEST_F(Poller, StopWaitsWhileTheMutexIsTakenAndTheDisplayKeepsThePreviousCopy)
{
    StartHost(record(3, 10, 100, 5.0, "plate.txt"));
    MonitorPoller poller(names, 50ms);
    ASSERT_EQ(poller.Poll().stepText, "Step 10 of 100");

    std::promise<void> held, release;
    auto releaseSignal = release.get_future();
    std::thread holder([&] {
        auto mutex = NamedMutex::Open(names.mutex);
        ASSERT_TRUE(mutex);
        ASSERT_EQ(mutex->Lock(1000ms), LockResult::Acquired);
        held.set_value();
        releaseSignal.wait();
        mutex->Unlock();
    });
    held.get_future().wait();
    poller.RequestStop();
    const Readout stale = poller.Poll();
    EXPECT_TRUE(poller.Connected());
    EXPECT_EQ(stale.status, "Iterating...");
    EXPECT_EQ(stale.stepText, "Step 10 of 100");
    EXPECT_TRUE(stale.stopEnabled);  // a refresh while iterating enables the button again
    EXPECT_TRUE(poller.StopRequestPending());
    release.set_value();
    holder.join();

    EXPECT_EQ(stopWordInMapping(names), 0);
    poller.Poll();
    EXPECT_EQ(stopWordInMapping(names), 1);
    EXPECT_FALSE(poller.StopRequestPending());
}

TEST_F(Poller, HolderThatDiesWithTheMutexSwitchesTheDisplayToNotRunning)
{
    StartHost(record(3, 1, 10, 1.0, "plate.txt"));
    MonitorPoller poller(names, 200ms);
    ASSERT_EQ(poller.Poll().status, "Iterating...");

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto mutex = NamedMutex::Open(names.mutex);
        _exit(mutex && mutex->Lock(1000ms) == LockResult::Acquired ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const Readout d = poller.Poll();
    EXPECT_EQ(d.status, "Not running.");
    EXPECT_EQ(d.analysisFile, "<not loaded>");
    EXPECT_FALSE(d.stopEnabled);
    // The host still runs: the next tick finds it again.
    host->Publish(record(1, 1, 10, 1.0, "plate.txt").data());
    EXPECT_EQ(poller.Poll().status, "Idle.");
}

TEST_F(Poller, MappingOfTheWrongSizeOrModeIsNotRunning)
{
    const struct {
        const char* what;
        off_t size;
        mode_t mode;
    } cases[] = {
        {"too small", 512, 0600},
        {"readable by others", 1024, 0644},
        {"writable by the group", 1024, 0620},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto own = MirrorNames::WithSuffix(names.mutex.substr(names.mutex.find('_')) + "_"
                                                 + std::to_string(c.mode) + "_" + std::to_string(c.size));
        std::error_code error;
        auto mutex = NamedMutex::Create(own.mutex, error);  // a live host's mutex: ours
        ASSERT_TRUE(mutex) << error.message();
        const int fd = shm_open(own.mapping.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchmod(fd, c.mode), 0);
        ASSERT_EQ(ftruncate(fd, c.size), 0);
        const int32_t iterating = 3;
        ASSERT_EQ(pwrite(fd, &iterating, 4, 0), 4);
        close(fd);

        MonitorPoller poller(own, 50ms);
        poller.RequestStop();
        const Readout d = poller.Poll();
        EXPECT_EQ(d.status, "Not running.");
        EXPECT_FALSE(poller.Connected());
        EXPECT_TRUE(poller.StopRequestPending());  // not delivered: nothing was written
        SharedMemoryObject::Remove(own.mapping);
        SharedMemoryObject::Remove(own.mutex);
    }
}
