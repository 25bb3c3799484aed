#pragma once
#include <array>
#include <chrono>
#include <optional>

#include "platform/MirrorNames.h"
#include "platform/NamedMutex.h"

// A monitor's side of the progress mirror: finds a running solver host, copies the mapping out and
// delivers a stop request.
class StateMirrorReader {
public:
    static constexpr std::size_t mappingSize = 1024;
    using Copy = std::array<unsigned char, mappingSize>;

    enum class PollResult {
        NotRunning,  // no host, its mutex was abandoned, or the mapping is gone: `copy` untouched
        Copied,      // `copy` holds the mapping; a requested stop has been written
        TimedOut,    // the mutex stayed taken: `copy` untouched
    };

    explicit StateMirrorReader(MirrorNames names = MirrorNames::Standard());

    // Holding the mutex (waiting at most `timeout`), copies the mapping into `copy` and, when
    // `deliverStop` is set, writes the int32 1 at offset 4.
    PollResult Poll(Copy& copy, bool deliverStop, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
    bool Connected() const { return mutex.has_value(); }

private:
    MirrorNames names;
    std::optional<NamedMutex> mutex;
};
