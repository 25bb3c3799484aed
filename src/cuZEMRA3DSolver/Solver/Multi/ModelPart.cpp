/*
 * Builds the host side of one slab: which grid points it computes, which neighbouring points it
 * must also hold, and the materials, actuators and sensors that belong to them. SetGeometry comes
 * first, flagging the points and claiming them on the whole grid; Prepare then reads those claims
 * to decide which actuators and sensors the part takes, so the claims of the parts have to be in
 * place by then. Prepare ends by handing over to the device side. During the run ImpulsePoints
 * feeds the point actuators from their sample tables.
 */
#include "cuZEMRA3DSolver/Solver/Multi/ModelPart.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DSolver/Solver/Common/ElementType.h"
#include "cuZEMRA3DSolver/Solver/Scheme/EntryMaterial.h"
#include "cuZEMRA3DSolver/Solver/Common/HostMemory.h"
#include "cuZEMRA3DSolver/Solver/Multi/ModelDivider.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorRuntime.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"
#include "cuZEMRA3DSolver/Solver/Grid/WholeModelGrid.h"

ModelPart::ModelPart(bool doublePrecision_, uint8_t number_, int32_t from_, int32_t to_, int32_t physicalDevice_)
    : doublePrecision(doublePrecision_), number(number_), from(from_), to(to_), physicalDevice(physicalDevice_)
{
}

// Defined here because the header only declares SensorRuntime, and destroying the map of
// unique_ptr needs the complete type.
ModelPart::~ModelPart() = default;

// Also the distance from one value array to the next within a block, so the host and device blocks
// share this layout.
uint64_t ModelPart::ValueArrayBytes() const
{
    return RoundUp16(entryCount * ElementSize());
}

// Tests the division axis alone; the other two coordinates are not checked, and a position inside
// the slab need not be a calculated point.
bool ModelPart::Computes(int64_t x, int64_t y, int64_t z) const
{
    const int64_t at[3] = {x, y, z};
    const int axis = ModelDivider::Axis(division);
    return at[axis] >= from && at[axis] <= to;
}

// Widens the slab by one ghost slice at each side that has a neighbour. For slices 4 to 7 of 12
// the local grid starts at 3 and is 6 thick: the ghosts are local slices 0 and 5, the own border
// slices 1 and 4. At an outer end of the model there is no ghost and the slice numbers stay -1.
void ModelPart::SetGeometry(int32_t division_, WholeModelGrid& whole)
{
    division = division_;
    const int axis = ModelDivider::Axis(division);
    const int32_t n = whole.Size(axis);
    for (int a = 0; a < 3; ++a) {
        start[a] = 0;
        size[a] = whole.Size(a);
    }
    const bool lower = from > 0, upper = to != n - 1;
    const int32_t first = lower ? from - 1 : from, last = upper ? to + 1 : to;
    start[axis] = first;
    size[axis] = last - first + 1;
    slices[Overlays::LowerOwn] = lower ? from - first : -1;
    slices[Overlays::LowerGhost] = lower ? from - 1 - first : -1;
    slices[Overlays::UpperOwn] = upper ? to - first : -1;
    slices[Overlays::UpperGhost] = upper ? to + 1 - first : -1;

    const int32_t nx = size[0], ny = size[1], nz = size[2];
    const uint64_t points = uint64_t(nx) * uint64_t(ny) * uint64_t(nz);
    flags = AllocHostArray<uint8_t>(points, 0);
    const auto at = [&](int32_t x, int32_t y, int32_t z) {
        return uint64_t(x) + uint64_t(nx) * (uint64_t(y) + uint64_t(ny) * uint64_t(z));
    };
    // Leaving out the outermost local layer keeps the ghost slices from being computed here, and
    // keeps the neighbour loop below inside the flags array.
    for (int32_t z = 1; z <= nz - 2; ++z)
        for (int32_t y = 1; y <= ny - 2; ++y)
            for (int32_t x = 1; x <= nx - 2; ++x)
                if (whole.Calculated(x + start[0], y + start[1], z + start[2]))
                    flags[at(x, y, z)] = CalculatedHere;
    calculatedCount = 0;
    for (int32_t z = 1; z <= nz - 2; ++z)
        for (int32_t y = 1; y <= ny - 2; ++y)
            for (int32_t x = 1; x <= nx - 2; ++x) {
                if (!(flags[at(x, y, z)] & CalculatedHere))
                    continue;
                ++calculatedCount;
                // The cube of 27 includes the point itself, so a calculated point is also Needed
                // and entryCount cannot be smaller than calculatedCount.
                for (int32_t c = -1; c <= 1; ++c)
                    for (int32_t b = -1; b <= 1; ++b)
                        for (int32_t a = -1; a <= 1; ++a)
                            flags[at(x + a, y + b, z + c)] |= Needed;
            }
    entryCount = 0;
    for (int32_t z = 0; z < nz; ++z)
        for (int32_t y = 0; y < ny; ++y)
            for (int32_t x = 0; x < nx; ++x)
                if (flags[at(x, y, z)] & Needed) {
                    ++entryCount;
                    // Ghost points are claimed as well, so a point beside a cut can be claimed by
                    // two parts.
                    whole.Claim(whole.Index(x + start[0], y + start[1], z + start[2]), number);
                }
}

// Looks up the material of an entry at its whole-grid position, which is the local one shifted by
// start, and writes rho, mu and lambda into three arrays of one block.
template <typename T>
void ModelPart::FillMaterials(Model& model, const WholeModelGrid& whole)
{
    MaterialRepository& materials = model.materials;
    const uint64_t array = ValueArrayBytes();
    materialBlock = AllocHostArray<uint8_t>(3 * array, 0);
    T* rho = reinterpret_cast<T*>(materialBlock.get());
    T* mu = reinterpret_cast<T*>(materialBlock.get() + array);
    T* lambda = reinterpret_cast<T*>(materialBlock.get() + 2 * array);
    const double* temperatures = whole.Cells().Temperatures();
    materialCount = 0;
    // Every entry, not only the computed ones: the update reads the cells of its neighbours.
    for (uint64_t i = 0; i < entryCount; ++i) {
        const uint64_t g =
            whole.Index(translation.X()[i] + start[0], translation.Y()[i] + start[1], translation.Z()[i] + start[2]);
        const int m = whole.Cells().Material(g);
        if (i < calculatedCount && m != 0)
            ++materialCount;
        EntryMaterial(materials, m, temperatures, g, model.roomTemperature, rho[i], mu[i], lambda[i],
                      whole.Layer().CellStiffness(translation.X()[i] + start[0], translation.Y()[i] + start[1],
                                                  translation.Z()[i] + start[2]));
    }
}

// The order matters: the overlay lists and materials are built from the entries of the
// translation, and the device side at the end uploads what the earlier steps made.
void ModelPart::Prepare(Model& model, const WholeModelGrid& whole)
{
    translation.BuildFromFlags(flags.get(), size[0], size[1], size[2], calculatedCount, entryCount);
    overlays.Build(ModelDivider::Axis(division), slices, start, translation, whole);
    ForElementType(doublePrecision, [&](auto zero) { FillMaterials<decltype(zero)>(model, whole); });

    const int32_t* o = whole.Offset();
    actuators.clear();
    for (size_t k = 0; k < model.actuators.size(); ++k) {
        const Actuator& a = model.actuators[k];
        const int64_t gx = int64_t(a.x) + o[0], gy = int64_t(a.y) + o[1], gz = int64_t(a.z) + o[2];
        const uint16_t word = whole.OwnerAndSecond(gx, gy, gz);
        if (word == WholeModelGrid::NoPart)
            ZEMRA_THROW(SolverMessages::ActuatorOutside, int(a.x), int(a.y), int(a.z));
        // The word carries two part numbers, one a byte. Both parts take the actuator, so the
        // ghost copy of the point is excited in the same way as the computed one.
        if ((word & 0xFF) != number && (word >> 8) != number)
            continue;
        const int32_t e = EntryOfGrid(gx, gy, gz);
        if (e < 0)
            ZEMRA_THROW(SolverMessages::TranslateStructures);
        actuators.push_back({int32_t(k), e, a.startStep});
    }

    sensors.clear();
    sensorEntries.clear();
    for (const auto& [id, sensor] : model.sensors) {
        const int64_t gx = int64_t(sensor.x) + o[0], gy = int64_t(sensor.y) + o[1], gz = int64_t(sensor.z) + o[2];
        const uint8_t owner = whole.Owner(gx, gy, gz);
        if (owner == WholeModelGrid::NoOwner) {
            int32_t low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
            whole.Cells().CubeBox(low, high);
            ZEMRA_THROW(SolverMessages::SensorOutside, int(id), int(sensor.x), int(sensor.y), int(sensor.z),
                        int(low[0] - o[0]), int(low[1] - o[1]), int(low[2] - o[2]), int(high[0] - o[0]),
                        int(high[1] - o[1]), int(high[2] - o[2]));
        }
        // Unlike an actuator, a sensor belongs to the owner alone, so its samples are recorded
        // once.
        if (owner != number)
            continue;
        const int32_t e = EntryOfGrid(gx, gy, gz);
        if (e < 0)
            ZEMRA_THROW(SolverMessages::TranslateStructures);
        sensors[id] = std::make_unique<SensorRuntime>(doublePrecision, uint32_t(e), sensor.file, sensor.output);
        // Appended in the order of the map's ids. The device side matches sample k to the k-th
        // sensor of the map, so the two must keep the same order.
        sensorEntries.push_back(e);
    }
    PrepareGPUPart(model, whole);
}

// A counter below zero waits: one starting at -3 applies the first sample on the fourth call. Past
// the end of the table nothing is launched, but the counter still advances and the actuator is
// still counted in the result.
int32_t ModelPart::ImpulsePoints(const Model& model)
{
    if (actuators.empty())
        return 0;
    SelectDevice("ImpulsePoint");
    for (PointActuator& p : actuators) {
        const Actuator& a = model.actuators[size_t(p.actuator)];
        const int64_t c = p.counter;
        const int64_t n = a.table ? int64_t(a.table->count) : 0;
        if (c >= 0 && c < n) {
            // Processing 1 plays the table backwards: with 5 samples, counter 0 reads sample 4.
            const double x = a.processing == 1 ? a.table->Get(uint64_t(n - 1 - c)) : a.table->Get(uint64_t(c));
            LaunchPointExcitation(model, p, x * a.amplitude);
        }
        ++p.counter;
    }
    return int32_t(actuators.size());
}
