#include "platform/StateMirrorReader.h"

#include <cstdint>
#include <cstring>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolverState.h"
#include "platform/SharedMemoryObject.h"

StateMirrorReader::StateMirrorReader(MirrorNames names) : names(std::move(names)) {}

StateMirrorReader::PollResult StateMirrorReader::Poll(Copy& copy, bool deliverStop, std::chrono::milliseconds timeout)
{
    if (!mutex)
        mutex = NamedMutex::Open(names.mutex);
    // A host killed outright leaves its objects behind; its death ends the connection too.
    if (mutex && !mutex->CreatorAlive())
        mutex.reset();
    if (!mutex)
        return PollResult::NotRunning;

    switch (mutex->Lock(timeout)) {
    case LockResult::Acquired:
        break;
    case LockResult::TimedOut:
        return PollResult::TimedOut;
    case LockResult::Abandoned:
    case LockResult::Failed:
        mutex.reset();
        return PollResult::NotRunning;
    }

    std::error_code error;
    auto mapping = SharedMemoryObject::Open(names.mapping, mappingSize, error);
    if (mapping) {
        auto* bytes = static_cast<unsigned char*>(mapping->Data());
        std::memcpy(copy.data(), bytes, mappingSize);
        if (deliverStop) {
            const int32_t one = 1;
            std::memcpy(bytes + CUZEMRA3DSOLVER_STATE_STOP_OFFSET, &one, sizeof one);
        }
    }
    const bool released = mutex->Unlock();
    if (!mapping || !released) {
        mutex.reset();
        return PollResult::NotRunning;
    }
    return PollResult::Copied;
}
