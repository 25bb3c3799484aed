#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include "platform/SharedMemoryObject.h"

enum class LockResult {
    Acquired,  // the caller holds the mutex
    Abandoned, // its holder died while holding it; the caller does not hold it, the mutex is usable again
    TimedOut,
    Failed,
};

// A process-shared robust mutex living in a named shared-memory object, together with the id and
// start time of the process that created it (so a pid reused by another process does not keep a
// dead creator's object alive). The creator is the solver host; readers open it by name.
class NamedMutex {
public:
    // Creates the object with a fresh mutex owned by this process. An object left behind by a dead
    // process is replaced; one whose creator still runs is kept and the call fails with EEXIST.
    static std::optional<NamedMutex> create(const std::string& name, std::error_code& error);
    // Opens the object when it exists, is fully set up and its creator is alive.
    static std::optional<NamedMutex> open(const std::string& name);

    LockResult lock(std::chrono::milliseconds timeout);
    bool unlock();

    pid_t creator() const;
    bool creatorAlive() const;

private:
    explicit NamedMutex(SharedMemoryObject memory) : memory(std::move(memory)) {}
    struct Block;
    Block& block() const;
    static bool isStale(const std::string& name);

    SharedMemoryObject memory;
};
