#pragma once
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Gpu/AbsorbingLayer_kernel.h"
#include "cuZEMRA3DSolver/Solver/Gpu/DeviceMemory.h"
#include "cuZEMRA3DSolver/Solver/Gpu/PiezoBlock.h"
#include "cuZEMRA3DSolver/Solver/Multi/ModelPart.h"
#include "cuZEMRA3DSolver/includes/structures/DeviceRecords.h"

// A model part on its CUDA device: its tables, materials, displacements, overlay lists, sensor
// staging and piezo blocks live there. Launches return at once; Synchronise waits for them.
class ModelPart_gpu : public ModelPart {
public:
    // `threadsPerBlock`: the plan's block size of the update, overlay and piezo kernels;
    // `maxThreadsPerBlock`: the device's maximum (set kernels).
    ModelPart_gpu(bool doublePrecision, uint8_t number, int32_t from, int32_t to, int32_t physicalDevice,
                  int32_t threadsPerBlock, int32_t maxThreadsPerBlock, double timeStep, double cellSize);
    ~ModelPart_gpu() override;

    void MemoryUsage(uint64_t usage[3]) override;
    void Synchronise(const char* routine) override;
    void Iterate() override;
    void RotateLevels() override;
    void ExchangeWithNext(ModelPart& next) override;
    void SaveSensors() override;
    void FlushSensors() override;
    void MakeRoomForStep() override;
    void LaunchPointExcitation(const Model& model, const PointActuator& a, double value) override;
    int32_t ImpulsePiezos(const Model& model) override;
    void DescribeFields(MultiDumpView& view, uint32_t part) override;
    FieldShare LookAtField() override;
    void SelectDevice(const char* routine) override;
    void PrepareGPUPart(Model& model, const WholeModelGrid& whole) override;
    uint8_t* PrepareSetTransfer() override;
    void ReadSetValues(uint8_t* area, uint32_t capacity, const int32_t* entries, uint32_t count,
                       void* records) override;
    void WriteSetValues(uint8_t* area, uint32_t capacity, const int32_t* entries, uint32_t count, const void* records,
                        const bool present[6]) override;

    // Copies `count` points of `source`'s next level at its list `sourceList` into `target`'s at
    // its list `targetList`; errors name part `performer`.
    static void CopyBorder(uint32_t count, ModelPart_gpu& source, int sourceList, ModelPart_gpu& target, int targetList,
                           uint8_t performer);

    // Samples staged on the device since the last flush.
    uint32_t StagedSteps() const { return staged; }
    const std::vector<void*>& Allocations() const { return memory.Allocations(); }

private:
    // A piezo with points in this part, and its step counter.
    struct PartPiezo {
        size_t piezo = 0;  // number in the model's list
        int64_t counter = 0;
        PiezoBlock block;
    };
    template <typename T>
    struct Records {
        cuda3DGeo<T> geo{};
        cudaDisplacements<T> data{};
        AbsorbingDevice<T> layer{};
    };

    // Every array of a part starts on a 16-byte boundary.
    void* DeviceAlloc(uint64_t bytes);
    void CheckLaunch(const char* routine) const;
    bool RoomForStep() const;
    template <typename Work>
    void WithRecords(Work&& work);
    template <typename T>
    void PreparePiezos(const Model& model, const WholeModelGrid& whole);

    int32_t threadsPerBlock;
    int32_t maxThreadsPerBlock;
    double timeStep2, cellSize2;
    DeviceMemory memory;

    cudaObjectSize dim{};
    int32_t* dim2idx = nullptr;
    cudaIdx2Dim idx2dim{};
    std::variant<std::monostate, Records<float>, Records<double>> records;

    int32_t* deviceLists = nullptr;
    uint8_t* transfer = nullptr;

    uint8_t* sensorDevice = nullptr;
    std::unique_ptr<uint8_t[]> sensorHost;
    uint64_t firstRecord = 0;  // offset of the first sample record
    uint64_t stepBytes = 0;
    uint32_t staged = 0;
    // Steps copied to the host and not yet taken by every sensor.
    uint32_t handOverSteps = 0, handedSteps = 0;
    size_t handedSensors = 0;

    std::vector<PartPiezo> piezoBlocks;
    uint64_t setAreas = 0;
    // The shares of the look at the field, one a thread, made at the first look.
    FieldShare* sharesDevice = nullptr;
    std::vector<FieldShare> sharesHost;
    // Device bytes of the part's share of the absorbing layer.
    uint64_t layerBytes = 0;
};
