#pragma once
// The qualifiers of code shared by kernels and host loops, without the runtime: a header of
// per-entry arithmetic includes this alone and compiles under nvcc, as a host device unit and in
// plain host code.
//
//   ZDEV_DEVICE         a function called from kernels only
//   ZDEV_HOST_DEVICE    a function shared by kernels and host code (the per-entry arithmetic)
//   ZDEV_INLINE         forced inlining (host compilers that support it, and nvcc)
//   ZDEV_UNROLL         before a loop of constant trip count: unroll it completely
//   ZDEV_REAL_CUDA      1 when compiled by nvcc, 0 otherwise
//   ZDEV_DEVICE_PASS    1 while nvcc compiles the device side of a unit

#if defined(__CUDACC__)

#  define ZDEV_REAL_CUDA 1
#  if defined(__CUDA_ARCH__)
#    define ZDEV_DEVICE_PASS 1
#  else
#    define ZDEV_DEVICE_PASS 0
#  endif
#  define ZDEV_DEVICE __device__
#  define ZDEV_HOST_DEVICE __host__ __device__
#  define ZDEV_INLINE __forceinline__

#else

#  define ZDEV_REAL_CUDA 0
#  define ZDEV_DEVICE_PASS 0
#  define ZDEV_DEVICE
#  define ZDEV_HOST_DEVICE
#  if defined(__GNUC__)
// The vectorised host loops pass 64-byte vectors through these functions: only inlined they
// never cross a call.
#    define ZDEV_INLINE inline __attribute__((always_inline))
#  elif defined(_MSC_VER)
#    define ZDEV_INLINE __forceinline
#  else
#    define ZDEV_INLINE inline
#  endif

#endif

// nvcc's device pass and clang know `unroll`, GCC its own; nvcc's host pass takes neither.
#if defined(__CUDA_ARCH__) || defined(__clang__)
#  define ZDEV_UNROLL _Pragma("unroll")
#elif defined(__CUDACC__)
#  define ZDEV_UNROLL
#elif defined(__GNUC__)
#  define ZDEV_UNROLL _Pragma("GCC unroll 27")
#else
#  define ZDEV_UNROLL
#endif
