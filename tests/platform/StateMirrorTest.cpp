#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <signal.h>
#include <thread>

#include "platform/StateMirrorHost.h"
#include "platform/StateMirrorReader.h"

using namespace std::chrono_literals;

namespace {

MirrorNames uniqueNames()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return MirrorNames::WithSuffix("_t" + std::to_string(getpid()) + "_" + test->name());
}

bool objectExists(const std::string& name)
{
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

mode_t objectMode(const std::string& name)
{
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    EXPECT_GE(fd, 0) << name;
    struct stat status {};
    fstat(fd, &status);
    close(fd);
    return status.st_mode & 0777;
}

// A record of the wire size with a recognisable pattern and the given stop word.
std::array<unsigned char, StateMirrorHost::recordSize> record(unsigned char seed, int32_t stop = 0)
{
    std::array<unsigned char, StateMirrorHost::recordSize> r{};
    std::iota(r.begin(), r.end(), seed);
    std::memcpy(r.data() + 4, &stop, 4);
    return r;
}

int32_t stopWord(const StateMirrorReader::Copy& copy)
{
    int32_t word;
    std::memcpy(&word, copy.data() + 4, 4);
    return word;
}

std::unique_ptr<StateMirrorHost> createHost(const MirrorNames& names)
{
    std::string why;
    auto host = StateMirrorHost::Create(names, why);
    EXPECT_TRUE(host) << why;
    return host;
}

void waitForChild(pid_t child)
{
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

TEST(StateMirror, ObjectsAreOwnerOnlyWhateverTheUmask)
{
    const auto names = uniqueNames();
    const mode_t old = umask(0);
    auto host = createHost(names);
    umask(old);
    ASSERT_TRUE(host);
    EXPECT_EQ(objectMode(names.mutex), 0600u);
    EXPECT_EQ(objectMode(names.mapping), 0600u);
}

TEST(StateMirror, ReaderCopiesThePublishedRecordAndTheHostRemovesTheObjects)
{
    const auto names = uniqueNames();
    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy;
    copy.fill(0xEE);
    EXPECT_EQ(reader.Poll(copy, false, 10ms), StateMirrorReader::PollResult::NotRunning);
    EXPECT_EQ(copy[0], 0xEE);

    {
        auto host = createHost(names);
        ASSERT_TRUE(host);
        const auto published = record(7);
        EXPECT_FALSE(host->Publish(published.data()));
        ASSERT_EQ(reader.Poll(copy, false), StateMirrorReader::PollResult::Copied);
        EXPECT_TRUE(reader.Connected());
        EXPECT_EQ(0, std::memcmp(copy.data(), published.data(), published.size()));
        for (std::size_t i = published.size(); i < copy.size(); ++i)
            ASSERT_EQ(copy[i], 0) << "byte " << i;
    }
    EXPECT_FALSE(objectExists(names.mutex));
    EXPECT_FALSE(objectExists(names.mapping));
    EXPECT_EQ(reader.Poll(copy, false, 10ms), StateMirrorReader::PollResult::NotRunning);
    EXPECT_FALSE(reader.Connected());
}

TEST(StateMirror, StopRequestIsReportedOnceAndAgainAfterTheRecordClearedIt)
{
    const auto names = uniqueNames();
    auto host = createHost(names);
    ASSERT_TRUE(host);
    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy;

    EXPECT_FALSE(host->Publish(record(1).data()));
    ASSERT_EQ(reader.Poll(copy, true), StateMirrorReader::PollResult::Copied);
    EXPECT_EQ(stopWord(copy), 0);  // copied before the request was written

    EXPECT_TRUE(host->Publish(record(2).data()));
    // The host carried the request into its record: the word it publishes now is its own.
    EXPECT_FALSE(host->Publish(record(3, 1).data()));
    ASSERT_EQ(reader.Poll(copy, false), StateMirrorReader::PollResult::Copied);
    EXPECT_EQ(stopWord(copy), 1);

    // A new batch clears the flag; a later request counts again.
    EXPECT_FALSE(host->Publish(record(4, 0).data()));
    ASSERT_EQ(reader.Poll(copy, false), StateMirrorReader::PollResult::Copied);
    EXPECT_EQ(stopWord(copy), 0);
    ASSERT_EQ(reader.Poll(copy, true), StateMirrorReader::PollResult::Copied);
    EXPECT_TRUE(host->Publish(record(5, 0).data()));
}

TEST(StateMirror, HolderDyingWithTheMutexShowsAsAbandonedOnceThenTheMirrorWorks)
{
    const auto names = uniqueNames();
    auto host = createHost(names);
    ASSERT_TRUE(host);
    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy;
    ASSERT_EQ(reader.Poll(copy, false), StateMirrorReader::PollResult::Copied);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto mutex = NamedMutex::Open(names.mutex);
        _exit(mutex && mutex->Lock(1000ms) == LockResult::Acquired ? 0 : 1);
    }
    waitForChild(child);

    EXPECT_EQ(reader.Poll(copy, false), StateMirrorReader::PollResult::NotRunning);
    EXPECT_FALSE(reader.Connected());
    const auto published = record(9);
    host->Publish(published.data());
    ASSERT_EQ(reader.Poll(copy, false), StateMirrorReader::PollResult::Copied);
    EXPECT_EQ(0, std::memcmp(copy.data(), published.data(), published.size()));
}

TEST(StateMirror, HostSurvivesAReaderThatDiedHoldingTheMutex)
{
    const auto names = uniqueNames();
    auto host = createHost(names);
    ASSERT_TRUE(host);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto mutex = NamedMutex::Open(names.mutex);
        _exit(mutex && mutex->Lock(1000ms) == LockResult::Acquired ? 0 : 1);
    }
    waitForChild(child);

    const auto published = record(11);
    host->Publish(published.data());
    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy;
    ASSERT_EQ(reader.Poll(copy, false), StateMirrorReader::PollResult::Copied);
    EXPECT_EQ(0, std::memcmp(copy.data(), published.data(), published.size()));
}

TEST(StateMirror, HostKilledOutrightLeavesObjectsThatReadersSeeAsNotRunningAndANewHostReplaces)
{
    const auto names = uniqueNames();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string why;
        auto host = StateMirrorHost::Create(names, why);
        if (!host)
            _exit(1);
        host->Publish(record(3).data());
        _exit(0);  // no destructor: the names stay behind
    }
    waitForChild(child);
    ASSERT_TRUE(objectExists(names.mutex));

    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy;
    EXPECT_EQ(reader.Poll(copy, false, 10ms), StateMirrorReader::PollResult::NotRunning);

    auto host = createHost(names);
    ASSERT_TRUE(host);
    const auto published = record(21);
    host->Publish(published.data());
    ASSERT_EQ(reader.Poll(copy, false), StateMirrorReader::PollResult::Copied);
    EXPECT_EQ(0, std::memcmp(copy.data(), published.data(), published.size()));
}

TEST(StateMirror, SecondHostIsRefusedWhileTheFirstRuns)
{
    const auto names = uniqueNames();
    auto first = createHost(names);
    ASSERT_TRUE(first);
    std::string why;
    EXPECT_FALSE(StateMirrorHost::Create(names, why));
    EXPECT_NE(why.find("another solver host"), std::string::npos) << why;
    // The refused attempt must not have taken the running host's objects away.
    EXPECT_TRUE(objectExists(names.mutex));
    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy;
    first->Publish(record(5).data());
    EXPECT_EQ(reader.Poll(copy, false), StateMirrorReader::PollResult::Copied);
}

TEST(StateMirror, ReaderWaitsNoLongerThanItsTimeoutForATakenMutex)
{
    const auto names = uniqueNames();
    auto host = createHost(names);
    ASSERT_TRUE(host);
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto mutex = NamedMutex::Open(names.mutex);
        const bool held = mutex && mutex->Lock(1000ms) == LockResult::Acquired;
        char c = held ? 'y' : 'n';
        (void)!write(toParent[1], &c, 1);
        (void)!read(toChild[0], &c, 1);
        if (held)
            mutex->Unlock();
        _exit(held ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy;
    EXPECT_EQ(reader.Poll(copy, false, 50ms), StateMirrorReader::PollResult::TimedOut);
    EXPECT_FALSE(host->Publish(record(1).data()));

    c = 'x';
    ASSERT_EQ(write(toChild[1], &c, 1), 1);
    waitForChild(child);
    EXPECT_EQ(reader.Poll(copy, false), StateMirrorReader::PollResult::Copied);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        close(fd);
}

TEST(StateMirror, ObjectsReadableByOthersAreNotTrusted)
{
    const auto names = uniqueNames();
    const int fd = shm_open(names.mutex.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, 0644), 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    close(fd);
    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy;
    EXPECT_EQ(reader.Poll(copy, false, 10ms), StateMirrorReader::PollResult::NotRunning);
    shm_unlink(names.mutex.c_str());
}

// Two hosts started at the same moment: one wins, and what it leaves is the whole pair, mutex and
// mapping, which a monitor reads; the loser takes nothing away. Repeated to give the race its chance.
TEST(StateMirror, HostsStartedTogetherLeaveOneWinnerWithTheWholePair)
{
    const auto names = uniqueNames();
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int go[2], report[2], done[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(report), 0);
        ASSERT_EQ(pipe(done), 0);
        pid_t children[2];
        for (pid_t& child : children) {
            child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(go[1]);
                char c;
                (void)!read(go[0], &c, 1);  // both wake when the parent closes its end
                std::string why;
                auto host = StateMirrorHost::Create(names, why);
                c = host ? 'y' : 'n';
                (void)!write(report[1], &c, 1);
                (void)!read(done[0], &c, 1);
                host.reset();
                _exit(0);
            }
        }
        close(go[0]);
        close(go[1]);
        int winners = 0;
        for (int i = 0; i < 2; ++i) {
            char c = 0;
            ASSERT_EQ(read(report[0], &c, 1), 1);
            winners += c == 'y';
        }
        EXPECT_EQ(winners, 1);
        auto mutex = NamedMutex::Open(names.mutex);
        ASSERT_TRUE(mutex);
        EXPECT_TRUE(mutex->Creator() == children[0] || mutex->Creator() == children[1]);
        StateMirrorReader reader(names);
        StateMirrorReader::Copy copy;
        EXPECT_EQ(reader.Poll(copy, false), StateMirrorReader::PollResult::Copied);

        const char quit[2] = {'q', 'q'};
        ASSERT_EQ(write(done[1], quit, 2), 2);
        for (pid_t child : children)
            waitForChild(child);
        for (int fd : {report[0], report[1], done[0], done[1]})
            close(fd);
        EXPECT_FALSE(objectExists(names.mutex));
        EXPECT_FALSE(objectExists(names.mapping));
        if (HasFailure())
            break;
    }
}

// A host that died without removing its objects, whose pid the system has since given to another
// running process, does not keep new hosts out.
TEST(StateMirror, DeadHostsPidReusedByAnotherProcessDoesNotLockOutANewHost)
{
    const auto names = uniqueNames();
    {
        std::error_code error;
        ASSERT_TRUE(NamedMutex::Create(names.mutex, error)) << error.message();
    }
    // Start times count in ticks of 10 ms: the stand-in must start in a later one than we did.
    std::this_thread::sleep_for(30ms);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        pause();
        _exit(0);
    }
    // Give the dead host's record the live stand-in's pid, as pid reuse would.
    const int fd = shm_open(names.mutex.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    void* block = mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(block, MAP_FAILED);
    pid_t recorded = 0;
    std::memcpy(&recorded, static_cast<char*>(block) + 4, sizeof recorded);
    EXPECT_EQ(recorded, getpid());  // the creator's pid sits behind the ready mark
    std::memcpy(static_cast<char*>(block) + 4, &other, sizeof other);
    munmap(block, 64);

    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy;
    EXPECT_EQ(reader.Poll(copy, false, 10ms), StateMirrorReader::PollResult::NotRunning);
    auto host = createHost(names);
    EXPECT_TRUE(host);
    if (host) {
        host->Publish(record(4).data());
        EXPECT_EQ(reader.Poll(copy, false), StateMirrorReader::PollResult::Copied);
    }
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}
