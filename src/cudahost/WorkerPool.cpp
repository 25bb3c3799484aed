#include "cudahost/WorkerPool.h"

#include <algorithm>

namespace zdev {

WorkerPool::WorkerPool(unsigned participants)
{
    for (unsigned i = 1; i < participants; ++i) {
        threads.push_back(std::make_unique<LibraryThread>());
        threads.back()->Start([this] { Work(); });
    }
}

void WorkerPool::Stop(bool unloading)
{
    if (unloading)
        for (auto& thread : threads)
            thread->MarkUnloading();
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_all();
    for (auto& thread : threads)
        if (!thread->End())
            (void)thread.release();  // the process is ending
    threads.clear();
}

void WorkerPool::Drain()
{
    while (true) {
        const uint64_t first = next.fetch_add(chunk, std::memory_order_relaxed);
        if (first >= count)
            return;
        range(context, first, std::min(count, first + chunk));
    }
}

void WorkerPool::Work()
{
    uint64_t seen = 0;
    while (true) {
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [&] { return stopping || generation != seen; });
            if (stopping)
                return;
            seen = generation;
        }
        Drain();
        {
            std::lock_guard<std::mutex> guard(lock);
            --busy;
        }
        finished.notify_one();
    }
}

void WorkerPool::Run(uint64_t count_, uint64_t chunk_, Range range_, const void* context_)
{
    std::lock_guard<std::mutex> serial(runLock);
    {
        std::lock_guard<std::mutex> guard(lock);
        range = range_;
        context = context_;
        count = count_;
        chunk = std::max<uint64_t>(1, chunk_);
        next.store(0, std::memory_order_relaxed);
        busy = unsigned(threads.size());
        ++generation;
    }
    wake.notify_all();
    Drain();
    std::unique_lock<std::mutex> guard(lock);
    finished.wait(guard, [&] { return busy == 0; });
}

}  // namespace zdev
