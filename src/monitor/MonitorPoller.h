#pragma once
#include <chrono>

#include "monitor/RefreshTable.h"
#include "platform/StateMirrorReader.h"

// One timer tick of the monitor without any window: reads the mirror, delivers a confirmed stop
// request once, and says what to show.
class MonitorPoller {
public:
    explicit MonitorPoller(MirrorNames names, std::chrono::milliseconds wait = std::chrono::milliseconds(1000));

    // A mutex that stays taken for `wait` keeps the previous copy; any failure shows as not running.
    Readout Poll();
    // The user confirmed a stop: it is written at the next poll that holds the mutex, whatever is shown.
    void RequestStop() { stopPending = true; }
    bool StopRequestPending() const { return stopPending; }
    bool Connected() const { return reader.Connected(); }
    // Lets go of the host's objects (on exit); the next poll would look for them anew.
    void Disconnect() { reader = StateMirrorReader(names); }

private:
    MirrorNames names;
    StateMirrorReader reader;
    std::chrono::milliseconds wait;
    StateMirrorReader::Copy copy{};
    bool stopPending = false;
};
