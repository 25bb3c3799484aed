#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolverState.h"
#include "platform/MirrorNames.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemoryObject.h"

// The solver host's side of the progress mirror: owns the named mutex and the mapping, copies the
// progress record into the mapping and notices stop requests a monitor writes there.
class StateMirrorHost {
public:
    static constexpr std::size_t mappingSize = 1024;
    // The part of the progress record monitors read.
    static constexpr std::size_t recordSize = CUZEMRA3DSOLVER_STATE_WIRE_SIZE;
    static constexpr std::size_t stopOffset = CUZEMRA3DSOLVER_STATE_STOP_OFFSET;

    // Creates both objects; null with the reason in `why` when another running host holds the names
    // or the system refuses them.
    static std::unique_ptr<StateMirrorHost> Create(const MirrorNames& names, std::string& why);
    // Removes both names: the mutex first, so monitors see the host gone before the mapping goes.
    ~StateMirrorHost();
    StateMirrorHost(const StateMirrorHost&) = delete;
    StateMirrorHost& operator=(const StateMirrorHost&) = delete;

    // Copies `record` (recordSize bytes) into the mapping. Returns true when a reader has written a
    // stop request (1 at stopOffset) since the last copy; the caller carries it into the record.
    // Never waits long: a reader that keeps the mutex only delays the copy to the next call.
    bool Publish(const void* record);
    const MirrorNames& ObjectNames() const { return names; }

private:
    StateMirrorHost(MirrorNames names, NamedMutex mutex, SharedMemoryObject mapping);

    MirrorNames names;
    NamedMutex mutex;
    SharedMemoryObject mapping;
    int32_t lastStopWritten = 0;
};
