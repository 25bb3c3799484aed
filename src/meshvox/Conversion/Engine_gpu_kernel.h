#pragma once
// The voxelization kernel's launch: marks, with `material`, every still empty cube of the index
// box whose centre lies in the tetrahedron. Returns the error pending after the launch.
#include <cstdint>

#include "cudahost/DeviceRuntime.h"
#include "meshvox/types/KernelTypes.h"

namespace meshvox {

constexpr unsigned threadsPerBlock = 256;

zdev::Error LaunchEngineExecute(float dc, float limit, CUDA_Dimensions dim, CUDA_Dimensions dimTetra,
                                CUDA_Offset tetraPos, uint8_t* cuboidCuda, CUDA_Point boundsCuda,
                                const CUDA_Tetra& tetra, uint8_t material);

}  // namespace meshvox
