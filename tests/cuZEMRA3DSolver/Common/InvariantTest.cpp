#include <gtest/gtest.h>

#include "SolverFixtures.h"
#include "cuZEMRA3DSolver/Solver/Common/Invariant.h"

namespace {

void Check(bool holds)
{
    ZEMRA_INVARIANT(holds);
}

}  // namespace

TEST(Invariant, HoldingDoesNothing)
{
    Check(true);
}

#ifdef NDEBUG
TEST(Invariant, BrokenFailsTheCallWithCode37InRelease)
{
    ExpectCode(37, [] { Check(false); });
}
#else
TEST(Invariant, BrokenStopsADebugBuildNamingThePlace)
{
    EXPECT_DEATH(Check(false), "InvariantTest.cpp:[0-9]+: invariant failed: holds");
}
#endif
