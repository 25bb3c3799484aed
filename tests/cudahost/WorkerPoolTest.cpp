#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cudahost/WorkerPool.h"

using zdev::WorkerPool;

namespace {

struct Tally {
    std::vector<std::atomic<int>> hits;
    std::atomic<int> calls{0};
    std::atomic<int> longest{0};
    explicit Tally(std::size_t n) : hits(n) {}
};

void Count(const void* context, uint64_t first, uint64_t end)
{
    Tally& tally = *const_cast<Tally*>(static_cast<const Tally*>(context));
    ++tally.calls;
    int length = int(end - first);
    int seen = tally.longest.load();
    while (length > seen && !tally.longest.compare_exchange_weak(seen, length)) {
    }
    for (uint64_t i = first; i < end; ++i)
        ++tally.hits[i];
}

TEST(WorkerPool, EveryIndexIsHandedOutOnceInRangesOfAtMostTheChunk)
{
    struct Case {
        unsigned participants;
        uint64_t count, chunk;
    };
    const Case cases[] = {{1, 1000, 7}, {3, 1000, 7}, {3, 1001, 1000}, {4, 5, 1}, {2, 33, 64}, {3, 0, 4}};
    for (const Case& c : cases) {
        WorkerPool pool(c.participants);
        EXPECT_EQ(pool.Participants(), c.participants);
        // Several runs on one pool: each must see the whole range again.
        for (int run = 0; run < 3; ++run) {
            Tally tally(c.count);
            pool.Run(c.count, c.chunk, &Count, &tally);
            for (uint64_t i = 0; i < c.count; ++i)
                ASSERT_EQ(tally.hits[i].load(), 1) << i;
            EXPECT_LE(tally.longest.load(), int(c.chunk));
            EXPECT_EQ(tally.calls.load(), int((c.count + c.chunk - 1) / c.chunk));
        }
    }
}

TEST(WorkerPool, RunsFromSeveralHostThreadsDoNotMix)
{
    WorkerPool pool(3);
    std::vector<Tally*> tallies;
    for (int i = 0; i < 4; ++i)
        tallies.push_back(new Tally(5000));
    std::vector<std::thread> callers;
    for (Tally* tally : tallies)
        callers.emplace_back([&pool, tally] {
            for (int run = 0; run < 20; ++run)
                pool.Run(5000, 37, &Count, tally);
        });
    for (std::thread& t : callers)
        t.join();
    for (Tally* tally : tallies) {
        for (std::size_t i = 0; i < 5000; ++i)
            ASSERT_EQ(tally->hits[i].load(), 20) << i;
        delete tally;
    }
}

}  // namespace
