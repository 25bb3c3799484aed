#include "platform/StateMirrorReader.h"

#include <cstdint>
#include <cstring>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolverState.h"
#include "platform/SharedMemoryObject.h"

StateMirrorReader::StateMirrorReader(MirrorNames names) : names(std::move(names))
{
}

StateMirrorReader::Poll StateMirrorReader::poll(Copy& copy, bool deliverStop, std::chrono::milliseconds timeout)
{
    if (!mutex)
        mutex = NamedMutex::open(names.mutex);
    // A host killed outright leaves its objects behind; its death ends the connection too.
    if (mutex && !mutex->creatorAlive())
        mutex.reset();
    if (!mutex)
        return Poll::NotRunning;

    switch (mutex->lock(timeout)) {
    case LockResult::Acquired:
        break;
    case LockResult::TimedOut:
        return Poll::TimedOut;
    case LockResult::Abandoned:
    case LockResult::Failed:
        mutex.reset();
        return Poll::NotRunning;
    }

    std::error_code error;
    auto mapping = SharedMemoryObject::open(names.mapping, mappingSize, error);
    if (mapping) {
        auto* bytes = static_cast<unsigned char*>(mapping->data());
        std::memcpy(copy.data(), bytes, mappingSize);
        if (deliverStop) {
            const std::int32_t one = 1;
            std::memcpy(bytes + CUZEMRA3DSOLVER_STATE_STOP_OFFSET, &one, sizeof one);
        }
    }
    const bool released = mutex->unlock();
    if (!mapping || !released) {
        mutex.reset();
        return Poll::NotRunning;
    }
    return Poll::Copied;
}
