#pragma once
// The default stream of one host device: launches run one after the other, in the order they were
// queued, on the device's own threads, while the host thread goes on. Different devices have
// different queues and so compute at the same time.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "cudahost/DeviceRuntime.h"
#include "cudahost/LibraryThread.h"

namespace zdev {

class DeviceQueue {
public:
    using Range = void (*)(const void* context, uint64_t first, uint64_t end);

    // `workers` threads share the blocks of a launch (at least 1). They start with the first
    // launch that is queued.
    explicit DeviceQueue(unsigned workers);
    ~DeviceQueue() { Stop(false); }
    DeviceQueue(const DeviceQueue&) = delete;
    DeviceQueue& operator=(const DeviceQueue&) = delete;

    // Runs what is still queued, then ends the threads; `unloading` as for LibraryThread::MarkUnloading.
    // False when the system ended the dispatcher first (process exit): the queue must then be
    // left undestroyed.
    bool Stop(bool unloading);

    unsigned Workers() const { return workers; }

    // Runs blocks [0, blocks) through `run` after all earlier work of the queue; `context` lives
    // until then. A small launch on an idle queue runs at once on the calling thread: handing it
    // over would cost more than running it. Blocks while the queue is full, as a real launch
    // queue does.
    void Launch(uint64_t blocks, uint64_t threadsPerBlock, Range run, std::shared_ptr<const void> context);
    // A launch that failed while running: the next synchronising call reports `error`.
    void Fail(Error error);
    // Returns when everything queued before the call has run.
    void Wait();
    // The error of failed work since the last call, then Success.
    Error TakeError();

private:
    struct Task {
        uint64_t blocks;
        Range run;
        std::shared_ptr<const void> context;
    };

    void Dispatch();

    const unsigned workers;
    std::mutex lock;
    std::condition_variable wake;      // the dispatcher: work queued, or stop
    std::condition_variable progress;  // waiters and full-queue launchers: work done
    std::deque<Task> tasks;
    bool running = false;  // a task is being run, by the dispatcher or inline
    bool stopping = false;
    bool unloading = false;
    uint64_t submitted = 0;  // tasks ever queued or run inline
    uint64_t completed = 0;
    Error pending = Error::Success;
    LibraryThread dispatcher;
};

}  // namespace zdev
