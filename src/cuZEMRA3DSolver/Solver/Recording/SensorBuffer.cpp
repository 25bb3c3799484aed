/*
 * Stores samples as packed bytes of one element size, chosen in Init and built into the append
 * routine that Append calls through a pointer. A full block is replaced by one twice as large, so
 * pointers from Data() end with the next growth or Init. Truncate and Clear only move the length
 * back and keep the block.
 */
#include "cuZEMRA3DSolver/Solver/Recording/SensorBuffer.h"

#include <cstdlib>
#include <cstring>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

SensorBuffer::SensorBuffer(uint32_t limit) : maxCapacity(limit)
{
    Init(true);
}

SensorBuffer::~SensorBuffer()
{
    std::free(data);
}

void SensorBuffer::Init(bool precision)
{
    doublePrecision = precision;
    std::free(data);
    data = nullptr;
    capacity = 0;
    length = 0;
    append = precision ? &AppendElement<8> : &AppendElement<4>;
}

void SensorBuffer::Truncate(uint32_t newLength)
{
    if (newLength < length)
        length = newLength;
}

void SensorBuffer::Grow()
{
    uint32_t newCapacity = FirstBlock;
    if (capacity != 0) {
        // The next doubling would pass the 32-bit byte count.
        if (capacity > maxCapacity / 2)
            ZEMRA_THROW(SolverMessages::OutOfMemory);
        newCapacity = capacity * 2;
    }
    if (newCapacity > maxCapacity)
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    // The old block is released only after the new one exists and holds the data, so a failed
    // allocation loses nothing.
    auto* block = static_cast<uint8_t*>(std::malloc(newCapacity));
    if (!block)
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    if (length)
        std::memcpy(block, data, length);
    std::free(data);
    data = block;
    capacity = newCapacity;
}

template <uint32_t Size>
void SensorBuffer::AppendElement(SensorBuffer& buffer, const void* element)
{
    // Testing for equality is enough because block sizes are multiples of 8 and the length moves
    // in whole elements; a Truncate to a length inside an element would break this.
    if (buffer.length == buffer.capacity)
        buffer.Grow();
    std::memcpy(buffer.data + buffer.length, element, Size);
    buffer.length += Size;
}

double SensorBuffer::ValueAt(const uint8_t* values, std::size_t index, bool precision)
{
    if (precision) {
        double v;
        std::memcpy(&v, values + 8 * index, 8);
        return v;
    }
    float v;
    std::memcpy(&v, values + 4 * index, 4);
    return v;
}
