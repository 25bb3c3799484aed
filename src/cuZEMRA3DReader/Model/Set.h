#pragma once
#include <cstdint>

#include "cuZEMRA3DReader/ReaderExport.h"

// A named list of cells whose data a host program reads or overwrites between steps.
class READER_API Set {
public:
    struct Cell {
        int16_t x;
        int16_t y;
        int16_t z;
    };

    Set(int id, unsigned count);
    ~Set();
    Set(const Set&) = delete;
    Set& operator=(const Set&) = delete;

    int32_t id;
    uint32_t count;
    Cell* cells = nullptr;
};

static_assert(sizeof(Set::Cell) == 6, "a set cell is 6 bytes");
