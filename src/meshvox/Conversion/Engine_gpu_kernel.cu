#include "cudahost/DeviceCode.h"

#include <cmath>

#include "meshvox/Conversion/Engine_gpu_kernel.h"

namespace meshvox {

namespace {

// |distance of c from the plane through a, b, e| / |distance of the opposite vertex d from it|:
// the plane's normal cancels, so it need not be normalised.
ZDEV_DEVICE ZDEV_INLINE float FaceRatio(const CUDA_Tetra& t, int a, int b, int e, int d, float cx, float cy, float cz)
{
    const float ux = t.x[b] - t.x[a], uy = t.y[b] - t.y[a], uz = t.z[b] - t.z[a];
    const float vx = t.x[e] - t.x[a], vy = t.y[e] - t.y[a], vz = t.z[e] - t.z[a];
    const float nx = uy * vz - uz * vy;
    const float ny = uz * vx - ux * vz;
    const float nz = ux * vy - uy * vx;
    const float centre = nx * (cx - t.x[a]) + ny * (cy - t.y[a]) + nz * (cz - t.z[a]);
    const float vertex = nx * (t.x[d] - t.x[a]) + ny * (t.y[d] - t.y[a]) + nz * (t.z[d] - t.z[a]);
    return fabsf(centre) / fabsf(vertex);
}

}  // namespace

ZDEV_KERNEL(CUDA_kernel_Engine_Execute, float dc, float limit, CUDA_Dimensions dim, CUDA_Dimensions dim_tetra,
            CUDA_Offset tetra_pos, uint8_t* cuboid_cuda, CUDA_Point bounds_cuda, CUDA_Tetra tetra, uint8_t material)
{
    const long long t = (long long)ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    if (t >= dim_tetra.total)
        return;
    const int kk = int(t / dim_tetra.nxy);
    const int r = int(t - (long long)kk * dim_tetra.nxy);
    const int jj = r / dim_tetra.nx;
    const int ii = r - jj * dim_tetra.nx;
    const int i = tetra_pos.i0 + ii, j = tetra_pos.j0 + jj, k = tetra_pos.k0 + kk;
    uint8_t& cube = cuboid_cuda[(long long)k * dim.nxy + (long long)j * dim.nx + i];
    // The first tetrahedron that claims a cube keeps it.
    if (cube != 0)
        return;
    const float cx = i * dc + bounds_cuda.x, cy = j * dc + bounds_cuda.y, cz = k * dc + bounds_cuda.z;
    const float s = FaceRatio(tetra, 0, 1, 2, 3, cx, cy, cz) + FaceRatio(tetra, 1, 2, 3, 0, cx, cy, cz)
                    + FaceRatio(tetra, 0, 2, 3, 1, cx, cy, cz) + FaceRatio(tetra, 0, 1, 3, 2, cx, cy, cz);
    if (fabsf(s - 1.0f) < limit)
        cube = material;
}

zdev::Error LaunchEngineExecute(float dc, float limit, CUDA_Dimensions dim, CUDA_Dimensions dimTetra,
                                CUDA_Offset tetraPos, uint8_t* cuboidCuda, CUDA_Point boundsCuda,
                                const CUDA_Tetra& tetra, uint8_t material)
{
    const unsigned blocks = unsigned((uint64_t(dimTetra.total) + threadsPerBlock - 1) / threadsPerBlock);
    ZDEV_LAUNCH(CUDA_kernel_Engine_Execute, blocks, threadsPerBlock, dc, limit, dim, dimTetra, tetraPos, cuboidCuda,
                boundsCuda, tetra, material);
    return zdev::GetLastError();
}

}  // namespace meshvox
