#pragma once
#include <cstdint>

#include "cuZEMRA3DSolver/Solver/Common/FieldShare.h"

class MaterialRepository;

// The operations of a single-model solver that touch its field arrays or its placement tables;
// the frame calls them and the concrete solver implements them for its memory. Slot order.
class SingleSolverInterface {
public:
    virtual ~SingleSolverInterface() = default;

    // Host structures, host buffers, device structures, device buffers (bytes).
    virtual void MemoryUsage(uint64_t usage[4]) = 0;
    // Fills the writers' DumpView at `view`.
    virtual void DescribeFields(void* view) = 0;
    virtual void NoOperation() {}
    // Gathers one record per entry of `entries` (the set runtime's chunk).
    virtual void ReadSetValues(const int32_t* entries, uint32_t count, void* records) = 0;
    // Scatters the flagged values of one record per entry.
    virtual void WriteSetValues(const int32_t* entries, uint32_t count, const void* records, const bool present[6]) = 0;
    virtual void ComputeSizes() = 0;
    virtual void PlaceActuators() = 0;
    virtual void PlaceSensors() = 0;
    virtual void AllocSensorBuffer() = 0;
    virtual void BuildIndexMapAndMaterials(MaterialRepository& materials) = 0;
    virtual void PlaceSets() = 0;
    virtual void AllocSetBuffer() = 0;
    virtual void AllocDeviceMemory() = 0;
    virtual void AllocFields() = 0;
    virtual void PreparePiezos() = 0;
    virtual void ApplyPiezos(int32_t actuatorCount) = 0;
    virtual void StartThreads() = 0;
    // One update of every calculated entry.
    virtual void IterateFields() = 0;
    virtual void RotateLevels() = 0;
    virtual void ApplyPointExcitation(int32_t actuator, double value) = 0;
    // The current level of the calculated entries looked at for values that are not finite.
    virtual FieldShare LookAtField() = 0;
};
