#include "cudahost/DeviceQueue.h"

#include <algorithm>
#include <utility>

#include "cudahost/FlushSubnormals.h"
#include "cudahost/WorkerPool.h"

namespace zdev {

namespace {

// Launches with fewer threads run on the calling thread when the queue is idle.
constexpr uint64_t inlineThreads = 1 << 14;
// Launches queued ahead of the device before the host thread has to wait.
constexpr std::size_t queueLimit = 1024;

}  // namespace

DeviceQueue::DeviceQueue(unsigned workers_) : workers(std::max(1u, workers_)) {}

bool DeviceQueue::Stop(bool unloading_)
{
    if (unloading_)
        dispatcher.MarkUnloading();
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        unloading = unloading_;
    }
    wake.notify_all();
    return dispatcher.End();
}

void DeviceQueue::Launch(uint64_t blocks, uint64_t threadsPerBlock, Range run, std::shared_ptr<const void> context)
{
    std::unique_lock<std::mutex> guard(lock);
    const bool small = blocks == 1 || blocks * threadsPerBlock < inlineThreads;
    if (small && tasks.empty() && !running) {
        running = true;
        ++submitted;
        guard.unlock();
        {
            // The device's arithmetic, on the host's thread.
            const FlushSubnormals flush;
            run(context.get(), 0, blocks);
        }
        guard.lock();
        running = false;
        ++completed;
        guard.unlock();
        // Work queued meanwhile by other host threads waited for this one.
        wake.notify_one();
        progress.notify_all();
        return;
    }
    progress.wait(guard, [&] { return tasks.size() < queueLimit; });
    tasks.push_back(Task{blocks, run, std::move(context)});
    ++submitted;
    if (!dispatcher.Started())
        dispatcher.Start([this] { Dispatch(); });
    guard.unlock();
    wake.notify_one();
}

void DeviceQueue::Fail(Error error)
{
    std::lock_guard<std::mutex> guard(lock);
    if (pending == Error::Success)
        pending = error;
}

void DeviceQueue::Wait()
{
    std::unique_lock<std::mutex> guard(lock);
    const uint64_t target = submitted;
    progress.wait(guard, [&] { return completed >= target; });
}

Error DeviceQueue::TakeError()
{
    std::lock_guard<std::mutex> guard(lock);
    return std::exchange(pending, Error::Success);
}

void DeviceQueue::Dispatch()
{
    // The dispatcher is one of the workers; the pool adds the others.
    WorkerPool pool(workers);
    std::unique_lock<std::mutex> guard(lock);
    while (true) {
        wake.wait(guard, [&] { return (!tasks.empty() && !running) || (stopping && tasks.empty()); });
        if (tasks.empty()) {
            const bool unload = unloading;
            guard.unlock();
            pool.Stop(unload);
            return;
        }
        Task task = std::move(tasks.front());
        tasks.pop_front();
        running = true;
        guard.unlock();
        // Many ranges per worker even out blocks of unequal cost and threads that the system
        // runs late: the others take over their share.
        const uint64_t chunk = std::max<uint64_t>(1, task.blocks / (uint64_t(workers) * 64));
        pool.Run(task.blocks, chunk, task.run, task.context.get());
        task.context.reset();
        guard.lock();
        running = false;
        ++completed;
        progress.notify_all();
    }
}

}  // namespace zdev
