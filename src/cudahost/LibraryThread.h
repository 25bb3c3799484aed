#pragma once
// A thread of code that lives in a loadable library (the device layer's, the CPU solver's). A
// library that is unloaded on Windows stops its threads under the loader lock, which a thread
// needs to end: a join there would wait forever. So an unloading owner marks its threads first;
// each then leaves our code for good through the system's thread exit, and the owner waits only
// for that.
#include <atomic>
#include <thread>
#include <utility>

namespace zdev {

class LibraryThread {
public:
    LibraryThread() = default;
    ~LibraryThread() { End(); }
    LibraryThread(const LibraryThread&) = delete;
    LibraryThread& operator=(const LibraryThread&) = delete;

    // Returns once the thread runs our code. A thread that has not got that far cannot start
    // while its library is being unloaded on Windows (it waits for the loader lock the unload
    // holds), and an unload soon after a start would wait for it forever.
    template <class Body>
    void Start(Body body)
    {
        unloading.store(false, std::memory_order_relaxed);
        left.store(false, std::memory_order_relaxed);
        entered.store(false, std::memory_order_relaxed);
        thread = std::thread([this, body = std::move(body)]() mutable {
            entered.store(true, std::memory_order_release);
            body();
            Leave();
        });
        while (!entered.load(std::memory_order_acquire))
            std::this_thread::yield();
    }

    bool Started() const { return thread.joinable(); }

    // Before the body is told to return, when the library is being unloaded.
    void MarkUnloading() { unloading.store(true, std::memory_order_release); }

    // Returns once the thread has ended, or once a marked thread has left our code. The body must
    // be returning by then. False when the system ended the thread first, as it ends every other
    // thread at process exit: what the thread waited on may still count it as a waiter (destroying
    // such a condition variable never returns there), so the owner leaves those objects alone.
    bool End();

private:
    void Leave();

    std::thread thread;
    std::atomic<bool> unloading{false};
    std::atomic<bool> left{false};
    std::atomic<bool> entered{false};
};

}  // namespace zdev
