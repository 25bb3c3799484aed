#pragma once
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/SharedMemoryObject.h"

enum class LockResult {
    Acquired,   // the caller holds the mutex
    Abandoned,  // its holder died while holding it; the caller does not hold it, the mutex is usable again
    TimedOut,
    Failed,
};

// A process-shared robust mutex living in a named shared-memory object, together with the id and
// start time of the process that created it (so a pid reused by another process does not keep a
// dead creator's object alive). The creator is the solver host; readers open it by name.
// On Windows the mutex is a named Windows mutex (a holder's death shows as abandoned there too) and
// the creator's id and start time live in a small mapping beside it.
class NamedMutex {
public:
    // Creates the object with a fresh mutex owned by this process. An object left behind by a dead
    // process is replaced; one whose creator still runs is kept and the call fails with EEXIST.
    static std::optional<NamedMutex> Create(const std::string& name, std::error_code& error);
    // Opens the object when it exists, is fully set up and its creator is alive.
    static std::optional<NamedMutex> Open(const std::string& name);

    LockResult Lock(std::chrono::milliseconds timeout);
    bool Unlock();

    pid_t Creator() const;
    bool CreatorAlive() const;

private:
    struct Block;
    Block& SharedBlock() const;
#ifdef _WIN32
    struct HandleCloser {
        void operator()(void* handle) const;
    };
    using Handle = std::unique_ptr<void, HandleCloser>;
    NamedMutex(Handle mutex, SharedMemoryObject memory) : mutex(std::move(mutex)), memory(std::move(memory)) {}

    Handle mutex;
#else
    explicit NamedMutex(SharedMemoryObject memory) : memory(std::move(memory)) {}
    static bool IsStale(const std::string& name);
#endif

    SharedMemoryObject memory;
};
