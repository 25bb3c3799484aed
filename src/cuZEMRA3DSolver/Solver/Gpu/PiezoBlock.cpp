/*
 * Flattens one piezo's point tables into a single host buffer and uploads it with one copy, so the
 * kernels reach all five areas through pointers into one allocation. The area sizes are computed
 * once and used twice, first for the host pointers that are filled and then for the device
 * pointers that are returned, which keeps both layouts equal. The block holds plain pointers and
 * does not free its memory.
 */
#include "cuZEMRA3DSolver/Solver/Gpu/PiezoBlock.h"

#include <cstring>
#include <memory>

#include "cuZEMRA3DSolver/Solver/Common/HostMemory.h"
#include "cuZEMRA3DSolver/Solver/Gpu/DeviceMemory.h"
#include "cuZEMRA3DSolver/Solver/Piezo/PiezoPointTables.h"

template <typename T>
PiezoBlock PiezoBlock::Pack(const PiezoPointTables<T>& tables, const std::function<int32_t(uint64_t p)>& index,
                            const std::function<void*(uint64_t bytes)>& alloc)
{
    const uint64_t n = tables.PointCount();
    // With n = 5 and T = float the areas take 20 -> 32, 10 -> 16, 120 -> 128 and 80 -> 80 bytes,
    // so the samples start at byte 256.
    const uint64_t idxBytes = RoundUp16(4 * n), modeBytes = RoundUp16(2 * n), tableBytes = RoundUp16(24 * n),
                   coeffBytes = RoundUp16(4 * n * sizeof(T)),
                   sampleBytes = uint64_t(tables.Samples().size()) * sizeof(T);
    const uint64_t total = idxBytes + modeBytes + tableBytes + coeffBytes + sampleBytes;
    std::unique_ptr<uint8_t[]> host = AllocHostArray<uint8_t>(total, 0xFF);
    uint8_t* at = host.get();
    auto* idx = reinterpret_cast<int32_t*>(at);
    auto* mode = reinterpret_cast<uint16_t*>(at + idxBytes);
    auto* table = reinterpret_cast<uint16_t*>(at + idxBytes + modeBytes);
    auto* coeffs = reinterpret_cast<T*>(at + idxBytes + modeBytes + tableBytes);
    auto* samples = reinterpret_cast<T*>(at + idxBytes + modeBytes + tableBytes + coeffBytes);
    // One order for every area: the interpolation's point order.
    for (uint64_t p = 0; p < n; ++p) {
        idx[p] = index(p);
        mode[p] = tables.Modes()[p];
        for (int s = 0; s < 12; ++s) {
            const int32_t column = tables.Columns()[12 * p + uint64_t(s)];
            // 0xFFFF is reserved for an empty slot, so real column numbers must stay below 65535.
            table[12 * p + uint64_t(s)] = column < 0 ? uint16_t(0xFFFF) : uint16_t(column);
        }
        for (int c = 0; c < 4; ++c)
            coeffs[4 * p + uint64_t(c)] = tables.Coefficients()[4 * p + uint64_t(c)];
    }
    if (sampleBytes)
        std::memcpy(samples, tables.Samples().data(), sampleBytes);

    // Device memory is requested only after packing is done, so a failure in the host allocation
    // or in `index` takes none.
    auto* device = static_cast<uint8_t*>(alloc(total));
    DeviceMemory::CopyToDevice(device, host.get(), total);
    PiezoBlock b;
    b.points = uint32_t(n);
    b.samples = tables.SampleCount();
    b.memory = device;
    b.idx = reinterpret_cast<int32_t*>(device);
    b.mode = reinterpret_cast<uint16_t*>(device + idxBytes);
    b.tables = reinterpret_cast<uint16_t*>(device + idxBytes + modeBytes);
    b.coeffs = device + idxBytes + modeBytes + tableBytes;
    b.samplesArea = device + idxBytes + modeBytes + tableBytes + coeffBytes;
    return b;
}

// The template body is defined in this source file, so other source files can link only to the
// types instantiated here.
template PiezoBlock PiezoBlock::Pack<float>(const PiezoPointTables<float>&, const std::function<int32_t(uint64_t)>&,
                                            const std::function<void*(uint64_t)>&);
template PiezoBlock PiezoBlock::Pack<double>(const PiezoPointTables<double>&, const std::function<int32_t(uint64_t)>&,
                                             const std::function<void*(uint64_t)>&);
