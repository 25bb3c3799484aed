#pragma once
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Gpu/AbsorbingLayer_kernel.h"
#include "cuZEMRA3DSolver/Solver/Gpu/DeviceMemory.h"
#include "cuZEMRA3DSolver/Solver/Gpu/PiezoBlock.h"
#include "cuZEMRA3DSolver/Solver/Frame/StdSingleSolver.h"
#include "cuZEMRA3DSolver/includes/structures/DeviceRecords.h"
#include "cudahost/DeviceRuntime.h"

template <typename T>
struct GPUSingleKernels;

// The standard scheme on one CUDA device. Every per-entry array stays on the device for the whole
// analysis; the host sees device data only when it loads the model, drains sensor samples, moves
// set values and writes dumps. Every launch is synchronous and checked.
class GPUStdSingleSolver : public StdSingleSolver {
public:
    // `threadsPerBlock`: the device plan's chosen block size (update and piezo kernels);
    // `maxThreadsPerBlock`: the device's maximum (set kernels).
    GPUStdSingleSolver(int32_t threadsPerBlock, int32_t maxThreadsPerBlock, SolverState* progress);
    ~GPUStdSingleSolver() override;

    double Iterate() override;
    void FlushSensors() override;
    void SampleSensors() override;

    void MemoryUsage(uint64_t usage[4]) override;
    void DescribeFields(void* view) override;
    void ReadSetValues(const int32_t* entries, uint32_t count, void* records) override;
    void WriteSetValues(const int32_t* entries, uint32_t count, const void* records, const bool present[6]) override;
    void AllocSensorBuffer() override;
    void AllocSetBuffer() override;
    void AllocDeviceMemory() override;
    void AllocFields() override;
    void PreparePiezos() override;
    void ApplyPiezos(int32_t actuatorCount) override;
    void StartThreads() override {}
    void IterateFields() override;
    void RotateLevels() override;
    void ApplyPointExcitation(int32_t actuator, double value) override;
    FieldShare LookAtField() override;

    // The update's grid: ceil(D / block) blocks folded into rows of 32.
    static zdev::Dim3 IterateGrid(uint64_t calculated, uint32_t block);

    int32_t ThreadsPerBlock() const { return threadsPerBlock; }
    // Device allocations in allocation order (released last first).
    const std::vector<void*>& Allocations() const { return memory.Allocations(); }
    // Samples held on the device since the last flush.
    uint32_t HeldSamples() const { return held; }
    uint32_t SetChunkEntries() const { return setChunkEntries; }
    // The current levels and materials, in the element type chosen at load; null before the
    // fields exist. Device addresses.
    template <typename T>
    const cudaDisplacements<T>* Displacements() const;
    template <typename T>
    const cuda3DGeo<T>* Geometry() const;

protected:
    // A solver that launches the same sensor, excitation and set kernels under other names.
    GPUStdSingleSolver(int32_t threadsPerBlock, int32_t maxThreadsPerBlock, SolverState* progress,
                       const GPUSingleKernels<float>& floatKernels, const GPUSingleKernels<double>& doubleKernels);

    template <typename T>
    const GPUSingleKernels<T>& Kernels() const
    {
        if constexpr (sizeof(T) == sizeof(double))
            return *doubleKernels;
        else
            return *floatKernels;
    }

    template <typename T>
    struct Records {
        cuda3DGeo<T> geo{};
        cudaDisplacements<T> data{};
        AbsorbingDevice<T> layer{};
    };

    // Code 21 with `routine` when the last launch failed.
    static void CheckLaunch(const char* routine);
    template <typename T>
    void PreparePiezosT();
    template <typename Work>
    void WithRecords(Work&& work);
    // Stores one sample record of every sensor at `offset` of the staging area and checks the launch.
    virtual void SaveSensorRecords(uint32_t offset);

    int32_t threadsPerBlock;
    int32_t maxThreadsPerBlock;
    const GPUSingleKernels<float>* floatKernels;
    const GPUSingleKernels<double>* doubleKernels;
    DeviceMemory memory;

    cudaObjectSize dim{};
    int32_t* dim2idx = nullptr;
    cudaIdx2Dim idx2dim{};
    std::variant<std::monostate, Records<float>, Records<double>> records;

    // Sensor staging: device buffer (entry header, then samples) and its host copy.
    uint8_t* sensorDevice = nullptr;
    std::unique_ptr<uint8_t[]> sensorHost;
    uint32_t sensorCount = 0;
    uint64_t headerBytes = 0;  // H
    uint64_t recordBytes = 0;  // R
    uint64_t sampleBytes = 0;  // R * S
    uint32_t held = 0;
    // Samples already copied to the host that a sensor refused (out of memory); they go out
    // first with the next flush.
    uint32_t handOverPending = 0;

    // Set staging: device buffer (indices, then values) and the host chunk.
    uint8_t* setDevice = nullptr;
    std::unique_ptr<uint8_t[]> setHost;

    std::vector<PiezoBlock> piezoBlocks;

    // The shares of the look at the field, one a thread, made at the first look.
    FieldShare* sharesDevice = nullptr;
    std::vector<FieldShare> sharesHost;
    // Device bytes of the absorbing layer's entries and coefficients.
    uint64_t layerBytes = 0;
};

template <typename Work>
inline void GPUStdSingleSolver::WithRecords(Work&& work)
{
    if (auto* r = std::get_if<Records<float>>(&records))
        work(*r);
    else if (auto* d = std::get_if<Records<double>>(&records))
        work(*d);
}
