/*
 * Moves set values between host and device in chunks, through one host buffer with the entry
 * indices in front and the values behind them. Prepare has to run before a read or write, since it
 * creates that buffer and the device area. Reads load a chunk once the previous one is used up;
 * writes stage slots and send them when the chunk is full or FlushWrite is called. Both directions
 * overwrite the same buffer, so they can't be interleaved.
 */
#include "cuZEMRA3DSolver/Solver/Multi/MultiSetPartRuntime.h"

#include <algorithm>
#include <cstring>

#include "cuZEMRA3DSolver/Solver/Common/HostMemory.h"
#include "cuZEMRA3DSolver/Solver/Multi/ModelPart.h"

// A point takes one 4-byte index and twelve values, the larger read case: 100 bytes in double
// precision, hence 41943 points a chunk.
MultiSetPartRuntime::MultiSetPartRuntime(ModelPart& part_, const int32_t wholeOffset[3])
    : part(part_), elementSize(part_.ElementSize()), capacity(uint32_t(BufferBytes / (12 * elementSize + 4)))
{
    for (int a = 0; a < 3; ++a)
        toModel[a] = part.Start()[a] - wholeOffset[a];
}

uint8_t MultiSetPartRuntime::Part() const
{
    return part.Number();
}

void MultiSetPartRuntime::Prepare()
{
    buffer = AllocHostArray<uint8_t>(BufferBytes, 0);
    device = part.PrepareSetTransfer();
}

const uint8_t* MultiSetPartRuntime::NextRecord()
{
    // BeginRead zeroes the chunk bounds, so the first call loads.
    if (readCursor >= chunkFirst + chunkLength) {
        chunkFirst = readCursor;
        chunkLength = std::min<uint64_t>(capacity, readEntries.size() - chunkFirst);
        auto* indices = reinterpret_cast<int32_t*>(buffer.get());
        std::memcpy(indices, readEntries.data() + chunkFirst, chunkLength * 4);
        part.ReadSetValues(device, capacity, indices, uint32_t(chunkLength),
                           buffer.get() + ModelPart::SetValuesOffset(capacity));
    }
    const uint64_t at = readCursor++ - chunkFirst;
    return buffer.get() + ModelPart::SetValuesOffset(capacity) + at * 12 * elementSize;
}

int32_t MultiSetPartRuntime::ModelCoordinate(int axis, int32_t entry) const
{
    const uint16_t* c = axis == 0 ? part.Entries().X() : axis == 1 ? part.Entries().Y() : part.Entries().Z();
    return int32_t(c[entry]) + toModel[axis];
}

void MultiSetPartRuntime::BeginWrite(const bool present_[6])
{
    writeCursor = 0;
    pending = 0;
    std::copy(present_, present_ + 6, present);
}

uint8_t* MultiSetPartRuntime::NextWriteSlot()
{
    // A full chunk waits until another slot is asked for, because the caller fills a slot only
    // after it is returned.
    if (pending == capacity)
        FlushWrite();
    auto* indices = reinterpret_cast<int32_t*>(buffer.get());
    indices[pending] = writeEntries[writeCursor++];
    return buffer.get() + ModelPart::SetValuesOffset(capacity) + uint64_t(pending++) * 6 * elementSize;
}

void MultiSetPartRuntime::FlushWrite()
{
    if (pending == 0)
        return;
    const uint32_t count = pending;
    // Cleared first, so a chunk whose transfer throws isn't sent again by a later flush.
    pending = 0;
    part.WriteSetValues(device, capacity, reinterpret_cast<const int32_t*>(buffer.get()), count,
                        buffer.get() + ModelPart::SetValuesOffset(capacity), present);
}
