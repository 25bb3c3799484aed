#include "cuZEMRA3DReader/Model/PiezoData.h"

#include <memory>
#include <new>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/ReaderMessages.h"

PiezoData::~PiezoData()
{
    for (auto& entry : cells)
        delete entry.second;
}

void PiezoData::Add(int16_t a, int16_t b, uint16_t tableU, uint16_t tableV, uint16_t tableW)
{
    const uint32_t key = Key(a, b);
    if (cells.count(key) != 0)
        ZEMRA_THROW(ReaderMessages::PiezoPointDuplicated, a, b);
    try {
        auto cell = std::make_unique<Cell>(Cell{a, b, tableU, tableV, tableW});
        cells.emplace(key, cell.get());
        cell.release();
    } catch (const std::bad_alloc&) {
        ZEMRA_THROW(ReaderMessages::OutOfMemory);
    }
}
