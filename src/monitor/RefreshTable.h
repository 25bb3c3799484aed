#pragma once
#include <cstdint>
#include <string>

#include "monitor/MirrorSnapshot.h"

// The tray icons, numbered as their resources.
enum class TrayIcon {
    NotRunning = 131,  // solver not running, or a state we do not know
    NoAnalysis = 132,  // no analysis loaded, or loading one
    Idle = 133,        // idle with an analysis loaded
    Busy = 134,        // iterating, writing files or transferring data
};

// Everything the window and the tray show at one moment.
struct Readout {
    std::string status;
    std::string analysisFile;
    std::string stepText;
    std::string estimate;
    int progressMaximum = 100;
    int progressValue = 0;
    bool stopEnabled = false;
    TrayIcon icon = TrayIcon::NotRunning;
    std::string tooltip;

    bool operator==(const Readout&) const = default;
};

// What to show for a connection state and the content of the mirror.
class RefreshTable {
public:
    static constexpr std::size_t tooltipLength = 127;

    static Readout NotConnected();
    static Readout Connected(const MirrorSnapshot& snapshot);
    static Readout Display(bool connected, const MirrorSnapshot& snapshot)
    {
        return connected ? RefreshTable::Connected(snapshot) : NotConnected();
    }
};
