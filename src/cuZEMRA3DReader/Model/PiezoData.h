#pragma once
#include <cstdint>
#include <map>

#include "cuZEMRA3DReader/ReaderExport.h"

class ReaderCore;

// The points of a piezo patch, keyed by their two in-plane coordinates.
class READER_API PiezoData {
public:
    struct Cell {
        int16_t a;
        int16_t b;
        uint16_t tableU;  // table IDs; all 0 for an interpolated point
        uint16_t tableV;
        uint16_t tableW;
    };

    PiezoData() = default;
    ~PiezoData();
    PiezoData(const PiezoData&) = delete;
    PiezoData& operator=(const PiezoData&) = delete;

    uint64_t Count() const { return count; }
    const std::map<uint32_t, Cell*>& Cells() const { return cells; }
    static uint32_t Key(int16_t a, int16_t b)
    {
        return (static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16) | (static_cast<uint32_t>(a) & 0xFFFFu);
    }

private:
    friend class ReaderCore;

    void Add(int16_t a, int16_t b, uint16_t tableU, uint16_t tableV, uint16_t tableW);

    std::map<uint32_t, Cell*> cells;
    uint64_t count = 0;  // declared by the file; the points added may still be fewer
};
