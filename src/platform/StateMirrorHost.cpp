#include "platform/StateMirrorHost.h"

#include <chrono>
#include <cstring>

StateMirrorHost::StateMirrorHost(MirrorNames names, NamedMutex mutex, SharedMemoryObject mapping)
    : names(std::move(names)), mutex(std::move(mutex)), mapping(std::move(mapping))
{
}

std::unique_ptr<StateMirrorHost> StateMirrorHost::create(const MirrorNames& names, std::string& why)
{
    // The mapping must exist before the mutex appears, since monitors take the mutex as the sign to
    // look. A mapping without a live mutex is a leftover of a dead host.
    std::error_code error;
    auto probe = NamedMutex::open(names.mutex);
    if (probe) {
        why = "another solver host (process " + std::to_string(probe->creator()) + ") keeps " + names.mutex;
        return nullptr;
    }
    SharedMemoryObject::remove(names.mapping);
    auto mapping = SharedMemoryObject::create(names.mapping, mappingSize, error);
    if (!mapping) {
        why = "cannot create " + names.mapping + ": " + error.message();
        return nullptr;
    }
    auto mutex = NamedMutex::create(names.mutex, error);
    if (!mutex) {
        SharedMemoryObject::remove(names.mapping);
        why = error == std::errc::file_exists ? "another solver host keeps " + names.mutex
                                              : "cannot create " + names.mutex + ": " + error.message();
        return nullptr;
    }
    return std::unique_ptr<StateMirrorHost>(new StateMirrorHost(names, std::move(*mutex), std::move(*mapping)));
}

StateMirrorHost::~StateMirrorHost()
{
    SharedMemoryObject::remove(names.mutex);
    SharedMemoryObject::remove(names.mapping);
}

bool StateMirrorHost::publish(const void* record)
{
    constexpr auto patience = std::chrono::milliseconds(100);
    LockResult result = mutex.lock(patience);
    if (result == LockResult::Abandoned) // a reader died holding it; it has been repaired
        result = mutex.lock(patience);
    if (result != LockResult::Acquired)
        return false;

    auto* bytes = static_cast<unsigned char*>(mapping.data());
    std::int32_t word;
    std::memcpy(&word, bytes + stopOffset, sizeof word);
    // A 1 that we put there ourselves is an old request, not a new one.
    const bool stopRequested = word == 1 && lastStopWritten != 1;
    std::memcpy(bytes, record, recordSize);
    if (stopRequested) {
        const std::int32_t one = 1;
        std::memcpy(bytes + stopOffset, &one, sizeof one);
    }
    std::memcpy(&lastStopWritten, bytes + stopOffset, sizeof lastStopWritten);
    mutex.unlock();
    return stopRequested;
}
