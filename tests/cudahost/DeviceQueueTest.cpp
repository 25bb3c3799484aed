#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cudahost/DeviceQueue.h"

using zdev::DeviceQueue;
using zdev::Error;

namespace {

// Appends its number once a launch (by block 0) to a shared log.
struct Entry {
    int number;
    std::mutex* guard;
    std::vector<int>* log;
    std::vector<std::thread::id>* runners;
};

void Append(const void* context, uint64_t first, uint64_t)
{
    const Entry& entry = *static_cast<const Entry*>(context);
    if (first != 0)
        return;
    std::lock_guard<std::mutex> lock(*entry.guard);
    entry.log->push_back(entry.number);
    entry.runners->push_back(std::this_thread::get_id());
}

// Large launches are queued; single blocks run at once on an idle queue.
constexpr uint64_t queuedBlocks = 64, queuedThreads = 1024;

TEST(DeviceQueue, RunsLaunchesInOrderOnItsOwnThreadAndFinishesThemWhenDestroyed)
{
    std::mutex guard;
    std::vector<int> log;
    std::vector<std::thread::id> runners;
    {
        DeviceQueue queue(1);
        EXPECT_EQ(queue.Workers(), 1u);
        for (int i = 0; i < 200; ++i)
            queue.Launch(queuedBlocks, queuedThreads, &Append,
                         std::make_shared<const Entry>(Entry{i, &guard, &log, &runners}));
        queue.Wait();
        std::lock_guard<std::mutex> lock(guard);
        ASSERT_EQ(log.size(), 200u);
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(log[i], i);
        for (std::thread::id runner : runners)
            EXPECT_NE(runner, std::this_thread::get_id());
        log.clear();
        for (int i = 0; i < 50; ++i)
            queue.Launch(queuedBlocks, queuedThreads, &Append,
                         std::make_shared<const Entry>(Entry{i, &guard, &log, &runners}));
    }
    ASSERT_EQ(log.size(), 50u) << "queued work ends before the queue does";
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(log[i], i);
}

TEST(DeviceQueue, ASmallLaunchOnAnIdleQueueRunsOnTheCallingThread)
{
    std::mutex guard;
    std::vector<int> log;
    std::vector<std::thread::id> runners;
    DeviceQueue queue(2);
    queue.Launch(1, 1024, &Append, std::make_shared<const Entry>(Entry{1, &guard, &log, &runners}));
    ASSERT_EQ(log, std::vector<int>({1})) << "done when the launch returns";
    EXPECT_EQ(runners[0], std::this_thread::get_id());
}

TEST(DeviceQueue, AFailureIsTakenOnceAndTheFirstOneCounts)
{
    DeviceQueue queue(1);
    EXPECT_EQ(queue.TakeError(), Error::Success);
    queue.Fail(Error::LaunchFailure);
    queue.Fail(Error::Unknown);
    EXPECT_EQ(queue.TakeError(), Error::LaunchFailure);
    EXPECT_EQ(queue.TakeError(), Error::Success);
}

}  // namespace
