#pragma once
#include <cstdint>

#include "cuZEMRA3DReader/ReaderExport.h"

class ReaderCore;

// Sampled excitation signal: count samples of 8 bytes (double) or 4 bytes (float).
class READER_API Table {
public:
    Table() = default;
    Table(int id, uint64_t count);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Sample i as a double; single-precision samples are widened.
    double Get(uint64_t i) const;

    int32_t id = -1;
    uint64_t elementSize = 8;
    uint64_t count = 0;
    void* samples = nullptr;
    bool doublePrecision = true;

private:
    friend class ReaderCore;

    void Allocate(bool doublePrecision);
};
