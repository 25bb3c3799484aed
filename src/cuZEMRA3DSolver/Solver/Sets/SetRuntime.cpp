#include "cuZEMRA3DSolver/Solver/Sets/SetRuntime.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cuZEMRA3DSolver/Solver/Common/ElementType.h"
#include "cuZEMRA3DSolver/Solver/Common/HostMemory.h"

namespace {

const char* const ReadColumns = ".rh.mu.ld.u0.v0.w0.u1.v1.w1.u2.v2.w2.cx.cy.cz.";
const char* const WriteColumns = ".rh.mu.ld.au.av.aw.";
constexpr int RecordValues = 12;  // gathered: rh mu ld, u v w of the three levels
constexpr int ScatterValues = 6;  // rh mu ld au av aw

}  // namespace

SetRuntime::SetRuntime(int32_t id_, uint32_t count_)
    : id(id_), count(count_), entries(AllocHostArray<int32_t>(count_, 0xFF))
{
    std::fill(std::begin(codes), std::end(codes), -1);
}

void SetRuntime::ParseColumns(const char* text, bool doublePrecision_, bool forWriting)
{
    const size_t length = text ? std::strlen(text) : 0;
    if (length == 0 || length % 2 != 0 || length / 2 > MaxColumns)
        ZEMRA_THROW(SolverMessages::ColumnsIncorrect);
    const std::string list = forWriting ? WriteColumns : ReadColumns;
    int32_t parsed[MaxColumns];
    for (size_t k = 0; k < length / 2; ++k) {
        const char pattern[5] = {'.', text[2 * k], text[2 * k + 1], '.', '\0'};
        const size_t at = list.find(pattern);
        if (at == std::string::npos)
            ZEMRA_THROW(SolverMessages::ColumnsIncorrect);
        parsed[k] = int32_t(at / 3);
    }
    if (!forWriting) {
        const uint32_t size = doublePrecision_ ? 8 : 4;
        result.reset();
        result = AllocHostArray<uint8_t>(uint64_t(count) * (length / 2) * size);
        elementSize = size;
    }
    doublePrecision = doublePrecision_;
    columnCount = uint32_t(length / 2);
    std::copy(parsed, parsed + columnCount, codes);
    std::fill(codes + columnCount, codes + MaxColumns, -1);
}

void SetRuntime::PresentColumns(bool present[6]) const
{
    std::fill(present, present + ScatterValues, false);
    for (uint32_t k = 0; k < columnCount; ++k)
        if (codes[k] >= 0 && codes[k] < ScatterValues)
            present[codes[k]] = true;
}

template <typename T>
void SetRuntime::ReadT(const ReadValues& read, uint8_t* transfer, uint32_t chunkEntries,
                       const uint16_t* const coords[3], const int32_t offset[3])
{
    T* out = reinterpret_cast<T*>(result.get());
    int32_t* chunkIndices = reinterpret_cast<int32_t*>(transfer);
    T* records = reinterpret_cast<T*>(transfer + uint64_t(chunkEntries) * sizeof(int32_t));
    for (uint32_t first = 0; first < count; first += chunkEntries) {
        const uint32_t length = std::min(chunkEntries, count - first);
        std::memcpy(chunkIndices, entries.get() + first, uint64_t(length) * sizeof(int32_t));
        read(chunkIndices, length, records);
        for (uint32_t p = 0; p < length; ++p) {
            const T* record = records + uint64_t(p) * RecordValues;
            for (uint32_t k = 0; k < columnCount; ++k) {
                const int32_t code = codes[k];
                if (code < RecordValues)
                    *out++ = record[code];
                else
                    *out++ = T(int32_t(coords[code - RecordValues][chunkIndices[p]]) - offset[code - RecordValues]);
            }
        }
    }
}

void SetRuntime::Read(const ReadValues& read, uint8_t* transfer, uint32_t chunkEntries, const uint16_t* const coords[3],
                      const int32_t offset[3])
{
    if (count == 0)
        return;
    ForElementType(doublePrecision,
                   [&](auto zero) { ReadT<decltype(zero)>(read, transfer, chunkEntries, coords, offset); });
}

template <typename T, typename In>
void SetRuntime::WriteT(const WriteValues& write, uint8_t* transfer, uint32_t chunkEntries, const In* data)
{
    bool present[ScatterValues];
    PresentColumns(present);
    const In* in = data;
    int32_t* chunkIndices = reinterpret_cast<int32_t*>(transfer);
    T* records = reinterpret_cast<T*>(transfer + uint64_t(chunkEntries) * sizeof(int32_t));
    for (uint32_t first = 0; first < count; first += chunkEntries) {
        const uint32_t length = std::min(chunkEntries, count - first);
        std::memcpy(chunkIndices, entries.get() + first, uint64_t(length) * sizeof(int32_t));
        for (uint32_t p = 0; p < length; ++p) {
            T* record = records + uint64_t(p) * ScatterValues;
            std::fill(record, record + ScatterValues, T(0));
            // A column given twice: the later value wins.
            for (uint32_t k = 0; k < columnCount; ++k)
                record[codes[k]] = T(*in++);
        }
        write(chunkIndices, length, records, present);
    }
}

void SetRuntime::Write(const WriteValues& write, uint8_t* transfer, uint32_t chunkEntries, const void* data,
                       bool dataDouble)
{
    if (count == 0)
        return;
    ForElementType(doublePrecision, [&](auto zero) {
        using T = decltype(zero);
        if (dataDouble)
            WriteT<T>(write, transfer, chunkEntries, static_cast<const double*>(data));
        else
            WriteT<T>(write, transfer, chunkEntries, static_cast<const float*>(data));
    });
}
