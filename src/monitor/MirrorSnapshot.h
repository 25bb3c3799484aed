#pragma once
#include <cstdint>
#include <string>

#include "platform/StateMirrorReader.h"

// The fields of the progress record that the monitor shows, read from a copy of the mirror.
struct MirrorSnapshot {
    int32_t state = 0;
    int32_t step = 0;
    int32_t totalSteps = 0;
    double averageStepMs = 0.0;
    std::string analysisFile;

    static MirrorSnapshot Decode(const StateMirrorReader::Copy& copy);
};
