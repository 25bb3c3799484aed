#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Multi/MultiSetPartRuntime.h"
#include "cuZEMRA3DSolver/Solver/Sets/SetRuntime.h"

class ModelPart;
class Set;
class WholeModelGrid;

// A data set of the multi-device solver: which part serves each point, and the parts' shares.
// A read takes a point from the part that computes it. A write reaches every part holding the
// point, so a ghost copy never differs from the value its neighbours compute with.
class MultiSetRuntime {
public:
    // Assigns every point (29 for a point outside the grid or in no part) and creates the shares.
    MultiSetRuntime(int32_t id, const Set& set, const WholeModelGrid& whole,
                    const std::vector<std::unique_ptr<ModelPart>>& parts);

    // The parsed columns of every point, point-major, in the solver precision; valid until the
    // next read of this set.
    const void* Get(const char* columns, bool doublePrecision, int32_t* count);
    // `data` holds doubles when `dataDouble`, else floats.
    void Put(const char* columns, bool doublePrecision, bool dataDouble, int32_t count, const void* data);

    int32_t Id() const { return id; }
    uint32_t Count() const { return count; }
    // The part serving the reads of each point.
    const std::vector<uint8_t>& ReadParts() const { return readPart; }
    // Parts with a share (they alone are touched by reads and writes).
    std::vector<uint8_t> SharedParts() const;

private:
    template <typename T>
    void GetT();
    template <typename T, typename In>
    void PutT(const In* data);

    int32_t id;
    uint32_t count;
    SetRuntime columns;
    std::vector<uint8_t> readPart;
    // Per point: the parts receiving writes (second 0xFF when only one).
    std::vector<uint8_t> writeParts[2];
    std::vector<std::unique_ptr<MultiSetPartRuntime>> shares;  // by part number, null without points
};
