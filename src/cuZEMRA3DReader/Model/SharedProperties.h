#pragma once
#include <cstdint>

#include "cuZEMRA3DReader/ReaderExport.h"

// The common head of the excitation and output records.
class READER_API SharedProperties {
public:
    int32_t id = -1;
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
};
