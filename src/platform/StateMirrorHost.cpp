#include "platform/StateMirrorHost.h"

#ifdef _WIN32
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <sys/file.h>
#  include <sys/mman.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>

StateMirrorHost::StateMirrorHost(MirrorNames names, NamedMutex mutex, SharedMemoryObject mapping)
    : names(std::move(names)), mutex(std::move(mutex)), mapping(std::move(mapping))
{
}

namespace {

#ifdef _WIN32
// Held while a host creates or removes the pair, so that two hosts never interleave those steps. A
// named mutex: the system releases it (abandoned) when its holder dies, and removes it with its
// last handle.
class CreationLock {
public:
    explicit CreationLock(const MirrorNames& names) : name(names.mutex + ".lock")
    {
        handle = CreateMutexA(nullptr, FALSE, name.c_str());
        const DWORD waited = handle ? WaitForSingleObject(handle, INFINITE) : WAIT_FAILED;
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
            return;
        error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        if (handle)
            CloseHandle(handle);
        handle = nullptr;
    }
    ~CreationLock()
    {
        if (handle) {
            ReleaseMutex(handle);
            CloseHandle(handle);
        }
    }
    CreationLock(const CreationLock&) = delete;
    CreationLock& operator=(const CreationLock&) = delete;

    bool Held() const { return handle != nullptr; }
    void RemoveName() const {}

    const std::string name;
    std::error_code error;

private:
    HANDLE handle = nullptr;
};
#else
// Held while a host creates or removes the pair, so that two hosts never interleave those steps
// (one removing or replacing the mapping the other has just made). The kernel drops the lock when
// its holder dies. The host that ends removes the lock object while holding it; whoever waited on
// that removed object finds it no longer under the name and locks the current one instead.
class CreationLock {
public:
    explicit CreationLock(const MirrorNames& names) : name(names.mutex + ".lock")
    {
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                break;
            int locked;
            while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
            }
            if (locked == 0 && Current())
                return;
            if (locked != 0)
                error = std::error_code(errno, std::generic_category());
            close(fd);
            fd = -1;
            if (locked != 0)
                return;
        }
        if (fd < 0 && !error)
            error = std::error_code(errno ? errno : EAGAIN, std::generic_category());
    }
    ~CreationLock()
    {
        if (fd >= 0)
            close(fd);  // releases the lock
    }
    CreationLock(const CreationLock&) = delete;
    CreationLock& operator=(const CreationLock&) = delete;

    bool Held() const { return fd >= 0; }
    void RemoveName() const
    {
        if (Held())
            SharedMemoryObject::Remove(name);
    }

    const std::string name;
    std::error_code error;

private:
    // The locked object is still the one the name leads to.
    bool Current() const
    {
        const int again = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (again < 0)
            return false;
        struct stat mine {
        }, named{};
        const bool same = fstat(fd, &mine) == 0 && fstat(again, &named) == 0 && mine.st_dev == named.st_dev
                          && mine.st_ino == named.st_ino;
        close(again);
        return same;
    }

    int fd = -1;
};
#endif

}  // namespace

std::unique_ptr<StateMirrorHost> StateMirrorHost::Create(const MirrorNames& names, std::string& why)
{
    CreationLock lock(names);
    if (!lock.Held()) {
        why = "cannot lock " + lock.name + ": " + lock.error.message();
        return nullptr;
    }
    // The mapping must exist before the mutex appears, since monitors take the mutex as the sign to
    // look. A mapping without a live mutex is a leftover of a dead host.
    std::error_code error;
    auto probe = NamedMutex::Open(names.mutex);
    if (probe) {
        why = "another solver host (process " + std::to_string(probe->Creator()) + ") keeps " + names.mutex;
        return nullptr;
    }
    SharedMemoryObject::Remove(names.mapping);
    auto mapping = SharedMemoryObject::Create(names.mapping, mappingSize, error);
    if (!mapping) {
        why = "cannot create " + names.mapping + ": " + error.message();
        return nullptr;
    }
    auto mutex = NamedMutex::Create(names.mutex, error);
    if (!mutex) {
        SharedMemoryObject::Remove(names.mapping);
        why = error == std::errc::file_exists ? "another solver host keeps " + names.mutex
                                              : "cannot create " + names.mutex + ": " + error.message();
        return nullptr;
    }
    return std::unique_ptr<StateMirrorHost>(new StateMirrorHost(names, std::move(*mutex), std::move(*mapping)));
}

StateMirrorHost::~StateMirrorHost()
{
    CreationLock lock(names);  // not held only when the system refuses it; removing is right anyway
    SharedMemoryObject::Remove(names.mutex);
    SharedMemoryObject::Remove(names.mapping);
    lock.RemoveName();
}

bool StateMirrorHost::Publish(const void* record)
{
    constexpr auto patience = std::chrono::milliseconds(100);
    LockResult result = mutex.Lock(patience);
    if (result == LockResult::Abandoned)  // a reader died holding it; it has been repaired
        result = mutex.Lock(patience);
    if (result != LockResult::Acquired)
        return false;

    auto* bytes = static_cast<unsigned char*>(mapping.Data());
    int32_t word;
    std::memcpy(&word, bytes + stopOffset, sizeof word);
    // A 1 that we put there ourselves is an old request, not a new one.
    const bool stopRequested = word == 1 && lastStopWritten != 1;
    std::memcpy(bytes, record, recordSize);
    if (stopRequested) {
        const int32_t one = 1;
        std::memcpy(bytes + stopOffset, &one, sizeof one);
    }
    std::memcpy(&lastStopWritten, bytes + stopOffset, sizeof lastStopWritten);
    mutex.Unlock();
    return stopRequested;
}
