#include "cuZEMRA3DReader/Model/Table.h"

#include <cstdlib>
#include <limits>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/ReaderMessages.h"

Table::Table(int tableId, uint64_t sampleCount) : id(tableId), count(sampleCount) {}

Table::~Table()
{
    std::free(samples);
}

double Table::Get(uint64_t i) const
{
    if (doublePrecision)
        return static_cast<const double*>(samples)[i];
    return static_cast<const float*>(samples)[i];
}

void Table::Allocate(bool useDoublePrecision)
{
    std::free(samples);
    samples = nullptr;
    doublePrecision = useDoublePrecision;
    elementSize = useDoublePrecision ? sizeof(double) : sizeof(float);
    if (count == 0)
        return;
    if (count > std::numeric_limits<std::size_t>::max() / elementSize)
        ZEMRA_THROW(ReaderMessages::OutOfMemory);
    samples = std::malloc(static_cast<std::size_t>(count * elementSize));
    if (!samples)
        ZEMRA_THROW(ReaderMessages::OutOfMemory);
}
