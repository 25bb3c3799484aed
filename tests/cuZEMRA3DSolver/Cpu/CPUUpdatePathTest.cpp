// The vector path of the CPU update can be forced through the environment, so that the solver's
// tests run on each path a processor has (the test suite runs them again under every setting). A
// forced path the processor lacks skips the tests, visibly, rather than running another path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cuZEMRA3DSolver/Solver/Cpu/CPUUpdatePlan.h"

namespace {

const char* Forced()
{
    const char* v = std::getenv(CPUUpdatePlan::PathVariable);
    return v && *v ? v : nullptr;
}

bool Known(const char* path)
{
    for (int k = 0; CPUUpdatePlan::PathName(k); ++k)
        if (std::strcmp(path, CPUUpdatePlan::PathName(k)) == 0)
            return true;
    return false;
}

class ForcedPathEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A name of no path is not skipped: the first test below fails on it.
        const char* forced = Forced();
        if (forced && Known(forced) && !CPUUpdatePlan::Runs(forced))
            GTEST_SKIP() << CPUUpdatePlan::PathVariable << "=" << forced
                         << ": this processor or build cannot run that path";
    }
};

[[maybe_unused]] ::testing::Environment* const forcedPath =
    ::testing::AddGlobalTestEnvironment(new ForcedPathEnvironment);

std::string Widest()
{
    for (int k = 0; CPUUpdatePlan::PathName(k); ++k)
        if (CPUUpdatePlan::Runs(CPUUpdatePlan::PathName(k)))
            return CPUUpdatePlan::PathName(k);
    return "";
}

}  // namespace

TEST(CPUUpdatePath, TheForcedPathOrElseTheWidestRuns)
{
    EXPECT_EQ(std::string(CPUUpdatePlan::Target()), Forced() ? std::string(Forced()) : Widest());
    // Plain x86-64 code runs on every processor.
    EXPECT_TRUE(CPUUpdatePlan::Runs("generic"));
    EXPECT_EQ(Widest().empty(), false);
}

TEST(CPUUpdatePath, SwitchingRefusesWhatCannotRunAndChangesNothing)
{
    const std::string before = CPUUpdatePlan::Target();
    EXPECT_FALSE(CPUUpdatePlan::UsePath("sse9"));
    EXPECT_FALSE(CPUUpdatePlan::UsePath(""));
    EXPECT_EQ(std::string(CPUUpdatePlan::Target()), before);
    for (int k = 0; CPUUpdatePlan::PathName(k); ++k) {
        const char* path = CPUUpdatePlan::PathName(k);
        EXPECT_EQ(CPUUpdatePlan::UsePath(path), CPUUpdatePlan::Runs(path)) << path;
        if (CPUUpdatePlan::Runs(path)) {
            EXPECT_STREQ(CPUUpdatePlan::Target(), path);
        }
    }
    EXPECT_TRUE(CPUUpdatePlan::UsePath(before.c_str()));
}
