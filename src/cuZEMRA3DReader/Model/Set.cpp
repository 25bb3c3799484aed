#include "cuZEMRA3DReader/Model/Set.h"

#include <cstdlib>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/ReaderMessages.h"

Set::Set(int setId, unsigned cellCount) : id(setId), count(cellCount)
{
    if (count == 0)
        return;
    cells = static_cast<Cell*>(std::malloc(sizeof(Cell) * static_cast<std::size_t>(count)));
    if (!cells)
        ZEMRA_THROW(ReaderMessages::OutOfMemory);
}

Set::~Set()
{
    std::free(cells);
}
