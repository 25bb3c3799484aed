#pragma once
// Threads that share the blocks of a host-device launch. The calling thread works too, so a pool
// of n participants keeps n - 1 threads waiting.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <memory>
#include <vector>

#include "cudahost/LibraryThread.h"

namespace zdev {

class WorkerPool {
public:
    using Range = void (*)(const void* context, uint64_t first, uint64_t end);

    explicit WorkerPool(unsigned participants);
    ~WorkerPool() { Stop(false); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned Participants() const { return unsigned(threads.size()) + 1; }

    // Ends the threads; `unloading` as for LibraryThread::MarkUnloading. The pool runs nothing more.
    void Stop(bool unloading);

    // Calls `range` over [0, count) in pieces of at most `chunk`; returns when all are done.
    void Run(uint64_t count, uint64_t chunk, Range range, const void* context);

private:
    void Work();
    void Drain();

    std::mutex runLock;  // one launch at a time
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable finished;
    uint64_t generation = 0;
    unsigned busy = 0;
    bool stopping = false;

    Range range = nullptr;
    const void* context = nullptr;
    uint64_t count = 0;
    uint64_t chunk = 1;
    std::atomic<uint64_t> next{0};

    std::vector<std::unique_ptr<LibraryThread>> threads;
};

}  // namespace zdev
