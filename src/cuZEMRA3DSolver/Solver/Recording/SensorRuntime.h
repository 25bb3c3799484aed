#pragma once
#include <cstdint>
#include <string>

#include "cuZEMRA3DReader/Model/FileProperties.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorBuffer.h"

struct SolverState;

// The recorder of one sensor: one row a recorded step, one value a requested component, kept
// in the solver precision until the host reads, saves or clears them.
class SensorRuntime {
public:
    // `outputLetters`: `u`, `v`, `w`, `m` in the order the SENSOR section lists them (repeats
    // kept). Any other letter raises 15. An empty list records nothing and reports 0 rows.
    // `bufferLimit` lowers the buffer's growth limit (for tests).
    SensorRuntime(bool doublePrecision, uint32_t entryIndex, const FileProperties& file,
                  const std::string& outputLetters, uint32_t bufferLimit = SensorBuffer::MaxCapacity);

    // Appends one row from a sample record of four values (U, V, W, M) in the solver precision.
    // On failure (12) the row is not recorded and earlier rows stay as they were.
    void Record(const void* sample);

    // The recorded values (null until the first value arrives), row after row.
    const uint8_t* Data() const { return buffer.Data(); }
    bool DoublePrecision() const { return doublePrecision; }
    uint32_t ComponentCount() const { return static_cast<uint32_t>(codes.size()); }
    uint32_t RowCount() const;
    // Number of values held (rows x components).
    uint32_t ValueCount() const { return buffer.Length() / elementSize; }

    // Moves the buffer's growth limit (for tests: growth past it fails as when memory runs out).
    void LimitBuffer(uint32_t bytes) { buffer.SetLimit(bytes); }

    // Forgets the rows, keeps the block for the next ones.
    void Clear() { buffer.Clear(); }

    // Publishes the saving state and the file name, then writes every recorded row to the
    // sensor's file (MAT or text). Does not clear; the caller's guard publishes the idle state.
    void Save(SolverState& state) const;

    uint32_t EntryIndex() const { return entryIndex; }
    uint32_t ElementSize() const { return elementSize; }
    // One character '0'..'3' a component.
    const std::string& Codes() const { return codes; }
    const FileProperties& File() const { return file; }

private:
    uint32_t elementSize;
    std::string codes;
    SensorBuffer buffer;
    FileProperties file;
    uint32_t entryIndex;
    bool doublePrecision;
};
