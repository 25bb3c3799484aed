#pragma once
#include <condition_variable>
#include <mutex>

// One post at a time from one thread to another: the stepping thread starts a worker, the worker
// says it is done. On a mutex and a condition variable rather than std::binary_semaphore, whose
// wait loses wake-ups in the mingw-w64 runtime (no futex there): workers then sleep forever.
class StepSignal {
public:
    void Release()
    {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            posted = true;
        }
        wake.notify_one();
    }

    void Acquire()
    {
        std::unique_lock<std::mutex> guard(mutex);
        wake.wait(guard, [this] { return posted; });
        posted = false;
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool posted = false;
};
