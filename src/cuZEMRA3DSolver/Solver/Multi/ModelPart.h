#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Common/FieldShare.h"
#include "cuZEMRA3DSolver/Solver/Multi/Overlays.h"
#include "cuZEMRA3DSolver/Solver/Grid/Translation.h"

class Model;
class SensorRuntime;
class WholeModelGrid;
struct MultiDumpView;

// One slab of a divided model: the points it computes, the ghost slices it copies from its
// neighbours, its entries, materials, actuators and sensors. The device side derives from it.
class ModelPart {
public:
    enum Flag : uint8_t { CalculatedHere = 1, Needed = 2 };

    struct PointActuator {
        int32_t actuator = 0;  // number in the model's list
        int32_t entry = 0;
        int64_t counter = 0;  // sample counter, one step a call
    };

    ModelPart(bool doublePrecision, uint8_t number, int32_t from, int32_t to, int32_t physicalDevice);
    virtual ~ModelPart();
    ModelPart(const ModelPart&) = delete;
    ModelPart& operator=(const ModelPart&) = delete;

    // Bounds, overlay slices, local flags and the part's claims on the whole grid's part map.
    void SetGeometry(int32_t division, WholeModelGrid& whole);
    // Entries, overlay lists, materials, point actuators and sensors; then the device side.
    void Prepare(Model& model, const WholeModelGrid& whole);

    // ---- device operations
    // Host bytes, device bytes, displacement bytes.
    virtual void MemoryUsage(uint64_t usage[3]) = 0;
    virtual void Synchronise(const char* routine) = 0;
    virtual void Iterate() = 0;
    virtual void RotateLevels() = 0;
    virtual void ExchangeWithNext(ModelPart& next) = 0;
    virtual void SaveSensors() = 0;
    virtual void FlushSensors() = 0;
    // Flushes the sensor staging when the next step's samples would not fit.
    virtual void MakeRoomForStep() = 0;
    // Applies every point actuator whose counter is inside its table and advances the counters;
    // returns the number of actuators.
    virtual int32_t ImpulsePoints(const Model& model);
    virtual void LaunchPointExcitation(const Model& model, const PointActuator& a, double value) = 0;
    virtual int32_t ImpulsePiezos(const Model& model) = 0;
    virtual void DescribeFields(MultiDumpView& view, uint32_t part) = 0;
    // The current level of the part's calculated entries looked at for values that are not
    // finite (the share's entry is the part's own).
    virtual FieldShare LookAtField() = 0;
    virtual void SelectDevice(const char* routine) = 0;
    virtual void PrepareGPUPart(Model& model, const WholeModelGrid& whole) = 0;
    // A device transfer area of SetTransferBytes for one set share.
    virtual uint8_t* PrepareSetTransfer() = 0;
    // Through a share's transfer area (`capacity` indices, then the values): gathers twelve
    // values a point, or scatters six flagged values a point.
    virtual void ReadSetValues(uint8_t* area, uint32_t capacity, const int32_t* entries, uint32_t count,
                               void* records) = 0;
    virtual void WriteSetValues(uint8_t* area, uint32_t capacity, const int32_t* entries, uint32_t count,
                                const void* records, const bool present[6]) = 0;

    static constexpr uint64_t SensorStagingBytes = 1048576;
    static constexpr uint64_t SetTransferBytes = 4194304;
    // Where the values start in a set transfer area of `capacity` indices: on a 16-byte boundary,
    // since 4 x capacity need not be a multiple of the element size.
    static uint64_t SetValuesOffset(uint32_t capacity) { return (4 * uint64_t(capacity) + 15) & ~uint64_t(15); }

    uint8_t Number() const { return number; }
    int32_t Division() const { return division; }
    int32_t PhysicalDevice() const { return physicalDevice; }
    bool DoublePrecision() const { return doublePrecision; }
    uint32_t ElementSize() const { return doublePrecision ? 8 : 4; }
    int32_t From() const { return from; }
    int32_t To() const { return to; }
    // Whole-grid position of the local origin.
    const int32_t* Start() const { return start; }
    int32_t Size(int axis) const { return size[axis]; }
    const Overlays& Borders() const { return overlays; }
    const Translation& Entries() const { return translation; }
    uint64_t CalculatedCount() const { return calculatedCount; }
    uint64_t EntryCount() const { return entryCount; }
    uint64_t MaterialCount() const { return materialCount; }
    // Entry of a whole-grid position, or -1.
    int32_t EntryOfGrid(int64_t x, int64_t y, int64_t z) const
    {
        return translation.Entry(x - start[0], y - start[1], z - start[2]);
    }
    // Whether the part computes the whole-grid position (it lies in the slab).
    bool Computes(int64_t x, int64_t y, int64_t z) const;
    const std::map<int32_t, std::unique_ptr<SensorRuntime>>& Sensors() const { return sensors; }
    std::map<int32_t, std::unique_ptr<SensorRuntime>>& Sensors() { return sensors; }
    const std::vector<int32_t>& SensorEntries() const { return sensorEntries; }
    const std::vector<PointActuator>& Actuators() const { return actuators; }
    // rho, mu, lambda over the part's entries, `ValueArrayBytes` apart.
    const uint8_t* MaterialBlock() const { return materialBlock.get(); }
    uint64_t ValueArrayBytes() const;

protected:
    template <typename T>
    void FillMaterials(Model& model, const WholeModelGrid& whole);

    bool doublePrecision;
    uint8_t number;
    int32_t division = 0;
    int32_t from, to;
    int32_t physicalDevice;
    int32_t start[3] = {0, 0, 0};
    int32_t size[3] = {0, 0, 0};
    Overlays overlays;
    int32_t slices[4] = {-1, -1, -1, -1};
    std::unique_ptr<uint8_t[]> flags;
    uint64_t calculatedCount = 0, entryCount = 0, materialCount = 0;
    Translation translation;
    std::map<int32_t, std::unique_ptr<SensorRuntime>> sensors;
    std::vector<int32_t> sensorEntries;
    std::vector<PointActuator> actuators;
    std::unique_ptr<uint8_t[]> materialBlock;
};
