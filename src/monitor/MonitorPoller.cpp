#include "monitor/MonitorPoller.h"

MonitorPoller::MonitorPoller(MirrorNames names, std::chrono::milliseconds wait)
    : names(names), reader(std::move(names)), wait(wait)
{
}

Readout MonitorPoller::poll()
{
    if (reader.poll(copy, stopPending, wait) == StateMirrorReader::Poll::Copied)
        stopPending = false;
    return RefreshTable::display(reader.connected(), MirrorSnapshot::decode(copy));
}
