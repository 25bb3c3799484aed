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

#include "platform/StateMirrorHost.h"
#include "platform/StateMirrorReader.h"

using namespace std::chrono_literals;

namespace {

MirrorNames uniqueNames()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return MirrorNames::withSuffix("_t" + std::to_string(getpid()) + "_" + test->name());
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
std::array<unsigned char, StateMirrorHost::recordSize> record(unsigned char seed, std::int32_t stop = 0)
{
    std::array<unsigned char, StateMirrorHost::recordSize> r {};
    std::iota(r.begin(), r.end(), seed);
    std::memcpy(r.data() + 4, &stop, 4);
    return r;
}

std::int32_t stopWord(const StateMirrorReader::Copy& copy)
{
    std::int32_t word;
    std::memcpy(&word, copy.data() + 4, 4);
    return word;
}

std::unique_ptr<StateMirrorHost> createHost(const MirrorNames& names)
{
    std::string why;
    auto host = StateMirrorHost::create(names, why);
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

} // namespace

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
    EXPECT_EQ(reader.poll(copy, false, 10ms), StateMirrorReader::Poll::NotRunning);
    EXPECT_EQ(copy[0], 0xEE);

    {
        auto host = createHost(names);
        ASSERT_TRUE(host);
        const auto published = record(7);
        EXPECT_FALSE(host->publish(published.data()));
        ASSERT_EQ(reader.poll(copy, false), StateMirrorReader::Poll::Copied);
        EXPECT_TRUE(reader.connected());
        EXPECT_EQ(0, std::memcmp(copy.data(), published.data(), published.size()));
        for (std::size_t i = published.size(); i < copy.size(); ++i)
            ASSERT_EQ(copy[i], 0) << "byte " << i;
    }
    EXPECT_FALSE(objectExists(names.mutex));
    EXPECT_FALSE(objectExists(names.mapping));
    EXPECT_EQ(reader.poll(copy, false, 10ms), StateMirrorReader::Poll::NotRunning);
    EXPECT_FALSE(reader.connected());
}

TEST(StateMirror, StopRequestIsReportedOnceAndAgainAfterTheRecordClearedIt)
{
    const auto names = uniqueNames();
    auto host = createHost(names);
    ASSERT_TRUE(host);
    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy;

    EXPECT_FALSE(host->publish(record(1).data()));
    ASSERT_EQ(reader.poll(copy, true), StateMirrorReader::Poll::Copied);
    EXPECT_EQ(stopWord(copy), 0); // copied before the request was written

    EXPECT_TRUE(host->publish(record(2).data()));
    // The host carried the request into its record: the word it publishes now is its own.
    EXPECT_FALSE(host->publish(record(3, 1).data()));
    ASSERT_EQ(reader.poll(copy, false), StateMirrorReader::Poll::Copied);
    EXPECT_EQ(stopWord(copy), 1);

    // A new batch clears the flag; a later request counts again.
    EXPECT_FALSE(host->publish(record(4, 0).data()));
    ASSERT_EQ(reader.poll(copy, false), StateMirrorReader::Poll::Copied);
    EXPECT_EQ(stopWord(copy), 0);
    ASSERT_EQ(reader.poll(copy, true), StateMirrorReader::Poll::Copied);
    EXPECT_TRUE(host->publish(record(5, 0).data()));
}

TEST(StateMirror, HolderDyingWithTheMutexShowsAsAbandonedOnceThenTheMirrorWorks)
{
    const auto names = uniqueNames();
    auto host = createHost(names);
    ASSERT_TRUE(host);
    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy;
    ASSERT_EQ(reader.poll(copy, false), StateMirrorReader::Poll::Copied);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto mutex = NamedMutex::open(names.mutex);
        _exit(mutex && mutex->lock(1000ms) == LockResult::Acquired ? 0 : 1);
    }
    waitForChild(child);

    EXPECT_EQ(reader.poll(copy, false), StateMirrorReader::Poll::NotRunning);
    EXPECT_FALSE(reader.connected());
    const auto published = record(9);
    host->publish(published.data());
    ASSERT_EQ(reader.poll(copy, false), StateMirrorReader::Poll::Copied);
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
        auto mutex = NamedMutex::open(names.mutex);
        _exit(mutex && mutex->lock(1000ms) == LockResult::Acquired ? 0 : 1);
    }
    waitForChild(child);

    const auto published = record(11);
    host->publish(published.data());
    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy;
    ASSERT_EQ(reader.poll(copy, false), StateMirrorReader::Poll::Copied);
    EXPECT_EQ(0, std::memcmp(copy.data(), published.data(), published.size()));
}

TEST(StateMirror, HostKilledOutrightLeavesObjectsThatReadersSeeAsNotRunningAndANewHostReplaces)
{
    const auto names = uniqueNames();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string why;
        auto host = StateMirrorHost::create(names, why);
        if (!host)
            _exit(1);
        host->publish(record(3).data());
        _exit(0); // no destructor: the names stay behind
    }
    waitForChild(child);
    ASSERT_TRUE(objectExists(names.mutex));

    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy;
    EXPECT_EQ(reader.poll(copy, false, 10ms), StateMirrorReader::Poll::NotRunning);

    auto host = createHost(names);
    ASSERT_TRUE(host);
    const auto published = record(21);
    host->publish(published.data());
    ASSERT_EQ(reader.poll(copy, false), StateMirrorReader::Poll::Copied);
    EXPECT_EQ(0, std::memcmp(copy.data(), published.data(), published.size()));
}

TEST(StateMirror, SecondHostIsRefusedWhileTheFirstRuns)
{
    const auto names = uniqueNames();
    auto first = createHost(names);
    ASSERT_TRUE(first);
    std::string why;
    EXPECT_FALSE(StateMirrorHost::create(names, why));
    EXPECT_NE(why.find("another solver host"), std::string::npos) << why;
    // The refused attempt must not have taken the running host's objects away.
    EXPECT_TRUE(objectExists(names.mutex));
    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy;
    first->publish(record(5).data());
    EXPECT_EQ(reader.poll(copy, false), StateMirrorReader::Poll::Copied);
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
        auto mutex = NamedMutex::open(names.mutex);
        const bool held = mutex && mutex->lock(1000ms) == LockResult::Acquired;
        char c = held ? 'y' : 'n';
        (void)!write(toParent[1], &c, 1);
        (void)!read(toChild[0], &c, 1);
        if (held)
            mutex->unlock();
        _exit(held ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    StateMirrorReader reader(names);
    StateMirrorReader::Copy copy;
    EXPECT_EQ(reader.poll(copy, false, 50ms), StateMirrorReader::Poll::TimedOut);
    EXPECT_FALSE(host->publish(record(1).data()));

    c = 'x';
    ASSERT_EQ(write(toChild[1], &c, 1), 1);
    waitForChild(child);
    EXPECT_EQ(reader.poll(copy, false), StateMirrorReader::Poll::Copied);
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
    EXPECT_EQ(reader.poll(copy, false, 10ms), StateMirrorReader::Poll::NotRunning);
    shm_unlink(names.mutex.c_str());
}
