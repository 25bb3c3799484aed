#include "cuZEMRA3DSolver/Solver/Gpu/GPUDmpSingleSolver.h"

#include <type_traits>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Gpu/DeviceMemory.h"
#include "cuZEMRA3DSolver/Solver/Common/ElementType.h"
#include "cuZEMRA3DSolver/Solver/Gpu/GPUDmpSingleSolver_kernel.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"
#include "cuZEMRA3DSolver/Solver/Scheme/StdLevels.h"

GPUDmpSingleSolver::GPUDmpSingleSolver(int32_t exponent_, SolverState* progress_)
    : DmpSingleSolver(exponent_, progress_)
{
}

GPUDmpSingleSolver::~GPUDmpSingleSolver() = default;

template <typename T>
const cudaDamping<T>* GPUDmpSingleSolver::Damping() const
{
    const auto* d = std::get_if<cudaDamping<T>>(&damping);
    return d && d->sums0 ? d : nullptr;
}

template const cudaDamping<float>* GPUDmpSingleSolver::Damping<float>() const;
template const cudaDamping<double>* GPUDmpSingleSolver::Damping<double>() const;

void GPUDmpSingleSolver::MemoryUsage(uint64_t usage[4])
{
    GPUStdSingleSolver::MemoryUsage(usage);
    usage[0] += dampingSizes.etaArray;
    usage[2] += dampingSizes.etaArray;
    usage[3] += 3 * dampingSizes.sumBuffer;
}

void GPUDmpSingleSolver::AllocDeviceMemory()
{
    GPUStdSingleSolver::AllocDeviceMemory();
    void* eta = memory.Alloc(dampingSizes.etaArray);
    ForElementType(doublePrecision, [&](auto zero) {
        using T = decltype(zero);
        cudaDamping<T> d{};
        d.eta = static_cast<T*>(eta);
        damping = d;
    });
    DeviceMemory::CopyToDevice(eta, etaArray.get(), dampingSizes.etaArray);
}

void GPUDmpSingleSolver::AllocFields()
{
    GPUStdSingleSolver::AllocFields();
    std::visit(
        [&](auto& d) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(d)>, std::monostate>) {
                using T = std::remove_pointer_t<decltype(d.eta)>;
                d.stride = sizes.valueArray;
                T** buffers[3] = {&d.sums0, &d.sums1, &d.sums2};
                for (T** b : buffers) {
                    *b = static_cast<T*>(memory.Alloc(dampingSizes.sumBuffer));
                    if (zdev::Memset(*b, 0, dampingSizes.sumBuffer) != zdev::Error::Success) {
                        zdev::GetLastError();
                        ZEMRA_THROW(SolverMessages::CudaMemoryInit);
                    }
                }
            }
        },
        damping);
}

zdev::Dim3 GPUDmpSingleSolver::IterateGrid(uint64_t calculated)
{
    return zdev::Dim3(zdev::BlocksFor(calculated, GPUDmpKernels::Block), 1, 1);
}

void GPUDmpSingleSolver::IterateFields()
{
    if (sizes.calculated == 0)
        return;
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        GPUDmpKernels::Launchers<T>().iterate(IterateGrid(sizes.calculated), GPUDmpKernels::Block, T(timeStep),
                                              T(cellSize), dim, uint32_t(sizes.calculated), dim2idx, idx2dim, r.geo,
                                              std::get<cudaDamping<T>>(damping), r.data, false);
    });
    CheckLaunch("Iterate()");
}

void GPUDmpSingleSolver::RotateLevels()
{
    GPUStdSingleSolver::RotateLevels();
    std::visit(
        [](auto& d) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(d)>, std::monostate>)
                RotateThree(d.sums0, d.sums1, d.sums2);
        },
        damping);
}

void GPUDmpSingleSolver::SaveSensorRecords(uint32_t offset)
{
    // With the exponent 0 the sensors record displacements.
    if (exponent == 0) {
        GPUStdSingleSolver::SaveSensorRecords(offset);
        return;
    }
    WithRecords([&](auto& r) {
        using T = std::remove_pointer_t<decltype(r.data.uCur)>;
        GPUDmpKernels::Launchers<T>().saveDampingSums(1u, sensorCount, std::get<cudaDamping<T>>(damping),
                                                      reinterpret_cast<const int32_t*>(sensorDevice),
                                                      sensorDevice + headerBytes, offset, uint32_t(recordBytes));
    });
    CheckLaunch("SaveDampingSums()");
}
