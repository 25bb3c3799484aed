/*
 * Spreads the reads and writes of one data set over the model parts and puts read values back
 * together in set order. The constructor looks up the parts of each point once and gives their
 * shares the matching entries. Get and Put walk the points in that same order and take the next
 * record or slot from a share, so position alone ties a value to its point. Changing the order in
 * one of these loops only would silently mix up values.
 */
#include "cuZEMRA3DSolver/Solver/Multi/MultiSetRuntime.h"

#include <algorithm>
#include <cstring>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Set.h"
#include "cuZEMRA3DSolver/Solver/Common/ElementType.h"
#include "cuZEMRA3DSolver/Solver/Multi/ModelPart.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"
#include "cuZEMRA3DSolver/Solver/Grid/WholeModelGrid.h"

MultiSetRuntime::MultiSetRuntime(int32_t id_, const Set& set, const WholeModelGrid& whole,
                                 const std::vector<std::unique_ptr<ModelPart>>& parts)
    : id(id_), count(set.count), columns(id_, set.count)
{
    const int32_t* o = whole.Offset();
    readPart.assign(count, 0xFF);
    writeParts[0].assign(count, 0xFF);
    writeParts[1].assign(count, 0xFF);
    shares.resize(parts.size());
    // Makes a share at the first point that needs it; parts without points keep a null pointer,
    // which the loops over the shares test for.
    const auto share = [&](uint8_t p) -> MultiSetPartRuntime& {
        if (!shares[p])
            shares[p] = std::make_unique<MultiSetPartRuntime>(*parts[p], o);
        return *shares[p];
    };
    for (uint32_t i = 0; i < count; ++i) {
        const Set::Cell& c = set.cells[i];
        const int64_t gx = int64_t(c.x) + o[0], gy = int64_t(c.y) + o[1], gz = int64_t(c.z) + o[2];
        const uint16_t word = whole.OwnerAndSecond(gx, gy, gz);
        if (word == WholeModelGrid::NoPart)
            ZEMRA_THROW(SolverMessages::SetPointOutside, int(c.x), int(c.y), int(c.z), int(id));
        // The low byte is the owner, the high byte a second holder or 0xFF for none: 0x0201 gives
        // owner 1 and second 2.
        const uint8_t owner = uint8_t(word & 0xFF), second = uint8_t(word >> 8);
        // The part that computes the point answers reads; the owner when none does (a halo point).
        uint8_t reader = owner;
        if (second != 0xFF && !parts[owner]->Computes(gx, gy, gz) && parts[second]->Computes(gx, gy, gz))
            reader = second;
        readPart[i] = reader;
        share(reader).AddReadEntry(parts[reader]->EntryOfGrid(gx, gy, gz));
        writeParts[0][i] = owner;
        writeParts[1][i] = second;
        share(owner).AddWriteEntry(parts[owner]->EntryOfGrid(gx, gy, gz));
        if (second != 0xFF)
            share(second).AddWriteEntry(parts[second]->EntryOfGrid(gx, gy, gz));
    }
    for (auto& s : shares)
        if (s)
            s->Prepare();
}

std::vector<uint8_t> MultiSetRuntime::SharedParts() const
{
    std::vector<uint8_t> out;
    for (size_t p = 0; p < shares.size(); ++p)
        if (shares[p])
            out.push_back(uint8_t(p));
    return out;
}

template <typename T>
void MultiSetRuntime::GetT()
{
    for (auto& s : shares)
        if (s)
            s->BeginRead();
    T* out = reinterpret_cast<T*>(columns.MutableResult());
    const int32_t* codes = columns.ColumnCodes();
    const uint32_t n = columns.ColumnCount();
    // Counts the points taken from each part, to keep the entry in step with the record. If points
    // 0, 1 and 2 are read from parts 0, 1 and 0, they use entry 0 of part 0, entry 0 of part 1 and
    // entry 1 of part 0.
    std::vector<size_t> served(shares.size(), 0);
    for (uint32_t i = 0; i < count; ++i) {
        MultiSetPartRuntime& s = *shares[readPart[i]];
        const int32_t entry = s.ReadEntries()[served[readPart[i]]++];
        const T* record = reinterpret_cast<const T*>(s.NextRecord());
        // Codes below 12 pick a value from the record; 12, 13 and 14 give x, y and z, worked out
        // on the host from the entry.
        for (uint32_t k = 0; k < n; ++k)
            *out++ = codes[k] < 12 ? record[codes[k]] : T(s.ModelCoordinate(codes[k] - 12, entry));
    }
}

const void* MultiSetRuntime::Get(const char* text, bool doublePrecision, int32_t* pointCount)
{
    columns.ParseColumns(text, doublePrecision, false);
    if (count)
        ForElementType(doublePrecision, [&](auto zero) { GetT<decltype(zero)>(); });
    *pointCount = int32_t(count);
    return columns.Result();
}

template <typename T, typename In>
void MultiSetRuntime::PutT(const In* data)
{
    bool present[6];
    columns.PresentColumns(present);
    for (auto& s : shares)
        if (s)
            s->BeginWrite(present);
    const int32_t* codes = columns.ColumnCodes();
    const uint32_t n = columns.ColumnCount();
    for (uint32_t i = 0; i < count; ++i) {
        // Columns that weren't given stay zero here; the present flags handed to BeginWrite travel
        // with each chunk to tell them from given values.
        T record[6] = {};
        // A column given twice: the later value wins.
        for (uint32_t k = 0; k < n; ++k)
            record[codes[k]] = T(*data++);
        // Both holders get the same record. Each call advances that share's write cursor, so slots
        // must be requested in the order in which the constructor added the write entries.
        for (const auto& parts : writeParts)
            if (parts[i] != 0xFF)
                std::memcpy(shares[parts[i]]->NextWriteSlot(), record, sizeof record);
    }
    // The last chunk of a share is still staged at this point, and without this flush its values
    // would never reach the device.
    for (auto& s : shares)
        if (s)
            s->FlushWrite();
}

void MultiSetRuntime::Put(const char* text, bool doublePrecision, bool dataDouble, int32_t pointCount, const void* data)
{
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    if (pointCount < 0 || uint32_t(pointCount) != count)
        ZEMRA_THROW(SolverMessages::SetCount, int(count));
    columns.ParseColumns(text, doublePrecision, true);
    if (count == 0)
        return;
    ForElementType(doublePrecision, [&](auto zero) {
        using T = decltype(zero);
        if (dataDouble)
            PutT<T>(static_cast<const double*>(data));
        else
            PutT<T>(static_cast<const float*>(data));
    });
}
