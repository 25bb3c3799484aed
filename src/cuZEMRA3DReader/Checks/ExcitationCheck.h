#pragma once
#include <string>
#include <vector>

#include "cuZEMRA3DReader/ReaderExport.h"

class Model;

// What the generated waveforms tell before a run. A waveform whose frequency reaches the Nyquist
// frequency of the time step (half the sampling rate) cannot be sampled: a sine at a whole
// multiple of the sampling rate is sampled at the same phase every step, and the actuator pushes
// with almost nothing (1e-12) while the run looks like any other.
class READER_API ExcitationCheck {
public:
    // The frequency in Hz of an actuator's generated waveform (0 for a table).
    static double Frequency(const Model& model, std::size_t actuator);
    // One line per actuator whose waveform cannot be sampled, naming it, the value the file gave
    // and the unit that value likely has.
    static std::vector<std::string> Warnings(const Model& model);
};
