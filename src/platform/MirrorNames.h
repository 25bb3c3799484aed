#pragma once
#include <string>

// Names of the two shared-memory objects a solver host keeps for the monitor.
struct MirrorNames {
    std::string mutex;    // holds the robust mutex; its existence means a host is running
    std::string mapping;  // holds the copy of the progress record

    // The standard names, each followed by the value of ZEMRA3D_SHM_SUFFIX when that is set, so that
    // several hosts (or test runs) can live side by side with monitors that set the same suffix.
    static MirrorNames Standard();
    static MirrorNames WithSuffix(const std::string& suffix);
};
