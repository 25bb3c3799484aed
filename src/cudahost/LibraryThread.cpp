#include "cudahost/LibraryThread.h"

#ifdef _WIN32
#  include <pthread.h>
#  include <windows.h>
#endif

namespace zdev {

void LibraryThread::Leave()
{
#ifdef _WIN32
    if (unloading.load(std::memory_order_acquire)) {
        left.store(true, std::memory_order_release);
        // No return into code that the unload is about to unmap: the thread's own state leaks.
        ExitThread(0);
    }
#endif
    left.store(true, std::memory_order_release);
}

bool LibraryThread::End()
{
    if (!thread.joinable())
        return true;
#ifdef _WIN32
    if (unloading.load(std::memory_order_relaxed)) {
        const HANDLE handle = pthread_gethandle(thread.native_handle());
        while (!left.load(std::memory_order_acquire) && WaitForSingleObject(handle, 0) == WAIT_TIMEOUT)
            std::this_thread::yield();
        thread.detach();
        return left.load(std::memory_order_acquire);
    }
#endif
    thread.join();
    return true;
}

}  // namespace zdev
