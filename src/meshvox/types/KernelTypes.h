#pragma once
// Records passed by value to the voxelization kernel. Plain structures of fixed layout, so the
// device sees exactly what the host built.
#include <cstdint>

struct CUDA_Dimensions {
    int32_t nx, ny, nz;
    int32_t nxy;    // nx * ny
    int32_t total;  // nxy * nz
};

struct CUDA_Offset {
    int32_t i0, j0, k0;
};

struct CUDA_Point {
    float x, y, z;
};

// The four vertices, coordinates grouped by axis.
struct CUDA_Tetra {
    float x[4];
    float y[4];
    float z[4];
};

static_assert(sizeof(CUDA_Dimensions) == 20);
static_assert(sizeof(CUDA_Offset) == 12);
static_assert(sizeof(CUDA_Point) == 12);
static_assert(sizeof(CUDA_Tetra) == 48);
