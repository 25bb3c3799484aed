#pragma once
// Compiler-specific attributes behind names of our own, so that a compiler without them still
// builds everything (the vectorised CPU update then falls back to the one-entry form).
// -DZEMRA_PORTABLE builds that way with any compiler.

#if defined(__GNUC__) && !defined(ZEMRA_PORTABLE)
// Checks the printf-style arguments of a function against its format (1-based positions). mingw
// builds use mingw-w64's C99 printf, not the archetype of the system's msvcrt.
#  if defined(__MINGW32__)
#    define ZEMRA_PRINTF_FORMAT(formatAt, argumentsAt) __attribute__((format(gnu_printf, formatAt, argumentsAt)))
#  else
#    define ZEMRA_PRINTF_FORMAT(formatAt, argumentsAt) __attribute__((format(printf, formatAt, argumentsAt)))
#  endif
// Vectors of any length as types (`T __attribute__((vector_size(N)))`) with element-wise operators.
#  define ZEMRA_VECTOR_EXTENSIONS 1
#  define ZEMRA_VECTOR_TYPE(T, bytes) T __attribute__((vector_size(bytes)))
// A function kept out of line (its own symbol: the benchmark reads its compiled loop).
#  define ZEMRA_NOINLINE __attribute__((noinline))
// Asks for the cache line at an address ahead of its use (`write` 1 when it will be stored to).
#  define ZEMRA_PREFETCH(address, write) __builtin_prefetch((address), (write), 3)
// A pointer through which nothing else reached in its scope is read or written.
#  define ZEMRA_RESTRICT __restrict__
#else
#  define ZEMRA_PRINTF_FORMAT(formatAt, argumentsAt)
#  define ZEMRA_VECTOR_EXTENSIONS 0
#  define ZEMRA_NOINLINE
#  define ZEMRA_PREFETCH(address, write) ((void)0)
#  define ZEMRA_RESTRICT
#endif

#if defined(__GNUC__) && defined(__x86_64__) && !defined(ZEMRA_PORTABLE)
// One function compiled for a given instruction set, chosen at run time with ZEMRA_CPU_SUPPORTS.
#  define ZEMRA_ISA_DISPATCH 1
#  define ZEMRA_TARGET(isa) __attribute__((target(isa)))
#  define ZEMRA_CPU_INIT() __builtin_cpu_init()
#  define ZEMRA_CPU_SUPPORTS(feature) __builtin_cpu_supports(feature)
#else
#  define ZEMRA_ISA_DISPATCH 0
#endif
