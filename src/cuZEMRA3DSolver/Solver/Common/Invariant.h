#pragma once
#include <cstdio>
#include <cstdlib>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

// A state that a validated model cannot produce. Debug builds stop at once, naming the place;
// release builds fail the running call with code 37 and the library stays usable.
[[noreturn]] inline void InvariantFailed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: invariant failed: %s\n", file, line, condition);
    std::abort();
}

#ifdef NDEBUG
#  define ZEMRA_INVARIANT(condition)                                                                                   \
    do {                                                                                                               \
      if (!(condition))                                                                                                \
        ZEMRA_THROW(SolverMessages::InternalFailure);                                                                  \
    } while (0)
#else
#  define ZEMRA_INVARIANT(condition)                                                                                   \
    do {                                                                                                               \
      if (!(condition))                                                                                                \
        ::InvariantFailed(#condition, __FILE__, __LINE__);                                                             \
    } while (0)
#endif
