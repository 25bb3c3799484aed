#pragma once
// The records every kernel of the device solvers receives by value. Pointers are device
// addresses; `memory` is the base of the one allocation that holds a record's arrays and only the
// host uses it (copies, release). Kernels never change a record.
#include <stdint.h>

// Grid extents nx, ny, nz.
struct cudaObjectSize {
    int32_t x, y, z;
};

// Grid coordinates of every entry.
struct cudaIdx2Dim {
    void* memory;
    uint16_t* x;
    uint16_t* y;
    uint16_t* z;
};

// Density and Lame constants of every entry.
template <typename T>
struct cuda3DGeo {
    void* memory;
    T* rho;
    T* mu;
    T* lambda;
};

// The three time levels of u, v, w; the host permutes the pointers after every step.
template <typename T>
struct cudaDisplacements {
    void* memory;
    T* uPrev;
    T* uCur;
    T* uNext;
    T* vPrev;
    T* vCur;
    T* vNext;
    T* wPrev;
    T* wCur;
    T* wNext;
};

// The damping solver's coefficients and its three rotating buffers of damping sums; each buffer
// holds the x, y and z sums `stride` bytes apart. The host permutes the buffer pointers after
// every step.
template <typename T>
struct cudaDamping {
    T* eta;
    T* sums0;
    T* sums1;
    T* sums2;
    uint64_t stride;
};
