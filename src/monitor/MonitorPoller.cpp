#include "monitor/MonitorPoller.h"

MonitorPoller::MonitorPoller(MirrorNames names, std::chrono::milliseconds wait)
    : names(names), reader(std::move(names)), wait(wait)
{
}

Readout MonitorPoller::Poll()
{
    if (reader.Poll(copy, stopPending, wait) == StateMirrorReader::PollResult::Copied)
        stopPending = false;
    return RefreshTable::Display(reader.Connected(), MirrorSnapshot::Decode(copy));
}
