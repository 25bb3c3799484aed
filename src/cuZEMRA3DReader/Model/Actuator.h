#pragma once
#include <cstdint>

#include "cuZEMRA3DReader/Model/SharedProperties.h"
#include "cuZEMRA3DReader/ReaderExport.h"

class Table;

// A point excitation. Actuators have no ID, so id stays -1.
class READER_API Actuator : public SharedProperties {
public:
    // Parameters of a generated waveform, as read from the file.
    struct Definition {
        int32_t type = 0;        // 1 full pulse, 2 half pulse, 3 continuous wave
        int32_t waveform = 0;    // 1 square, 2 sine, 3 gaussian
        int32_t envelope = 0;    // 0 none, 1 Hann window
        double frequency = 0.0;  // kHz
        double duration = 0.0;   // microseconds
        double phase = 0.0;      // degrees
    };

    int32_t startStep = 0;  // minus the number of steps before the excitation begins
    int32_t input = 0;      // 0 definition (generated), 1 wave (table)
    int32_t method = 0;     // 1 force, 2 absolute
    Definition definition;
    double amplitude = 1.0;
    int32_t processing = 0;  // 0 none, 1 invert
    bool directionU = false;
    bool directionV = false;
    bool directionW = false;
    double factorU = 1.0;
    double factorV = 1.0;
    double factorW = 1.0;
    int32_t tableId = 0;     // 0 none; a TABLE ID; or the negative ID of a generated table
    Table* table = nullptr;  // bound after reading; owned by the model
};
