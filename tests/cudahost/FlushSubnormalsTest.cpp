#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "cudahost/DeviceQueue.h"
#include "cudahost/FlushSubnormals.h"
#include "cudahost/LibraryThread.h"

using zdev::FlushSubnormals;

namespace {

// Products through volatile operands, so the compiler cannot fold them: 1e-20f squared and
// 1e-160 squared are subnormal, a subnormal input times 1 is the input itself.
float FloatProduct(float a, float b)
{
    volatile float x = a, y = b;
    return x * y;
}

double DoubleProduct(double a, double b)
{
    volatile double x = a, y = b;
    return x * y;
}

// 1e-40f, a float subnormal, written by its bits.
float FloatSubnormal()
{
    const uint32_t bits = 0x000116C2u;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

struct Flushing {
    bool floatResult = false, doubleResult = false, floatInput = false;
};

// What the calling thread's arithmetic does with subnormals now.
Flushing Observe()
{
    Flushing f;
    f.floatResult = FloatProduct(1e-20f, 1e-20f) == 0.0f;
    f.doubleResult = DoubleProduct(1e-160, 1e-160) == 0.0;
    f.floatInput = FloatProduct(FloatSubnormal(), 1.0f) == 0.0f;
    return f;
}

class FlushSubnormalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ZDEV_FLUSH_SUBNORMALS)
            GTEST_SKIP() << "subnormals are flushed on x86-64 only";
        const Flushing f = Observe();
        ASSERT_FALSE(f.floatResult || f.doubleResult || f.floatInput) << "the test thread starts in the default mode";
    }
};

void ExpectFlushing(const Flushing& f)
{
    EXPECT_TRUE(f.floatResult);
    EXPECT_TRUE(f.doubleResult);
    EXPECT_TRUE(f.floatInput);
}

void ExpectNotFlushing(const Flushing& f)
{
    EXPECT_FALSE(f.floatResult);
    EXPECT_FALSE(f.doubleResult);
    EXPECT_FALSE(f.floatInput);
}

}  // namespace

TEST_F(FlushSubnormalsTest, FlushesWhileHeldAndGivesTheCallerItsOwnModeBack)
{
    // The caller's own mode: rounding towards zero, the division-by-zero exception unmasked.
    const unsigned callers = (FlushSubnormals::Mode() & ~0x6200u) | 0x6000u;
    FlushSubnormals::SetMode(callers);
    {
        const FlushSubnormals flush;
        ExpectFlushing(Observe());
        EXPECT_EQ(FlushSubnormals::Mode() & 0x7F80u, 0x1F80u) << "round to nearest, every exception masked";
        volatile float one = 1.0f, zero = 0.0f;
        EXPECT_EQ(one / zero, HUGE_VALF) << "no trap inside the library";
        {
            const FlushSubnormals inner;
            ExpectFlushing(Observe());
            {
                // A callback into the host runs in the host's mode.
                const FlushSubnormals::HostMode host;
                EXPECT_EQ(FlushSubnormals::Mode() & ~0x3Fu, callers & ~0x3Fu);
                ExpectNotFlushing(Observe());
            }
            ExpectFlushing(Observe());
        }
        ExpectFlushing(Observe());
    }
    EXPECT_EQ(FlushSubnormals::Mode() & ~0x3Fu, callers & ~0x3Fu);
    FlushSubnormals::SetMode(0x1F80);
    ExpectNotFlushing(Observe());
    // Outside a FlushSubnormals a host mode changes nothing.
    {
        const FlushSubnormals::HostMode host;
        ExpectNotFlushing(Observe());
    }
}

TEST_F(FlushSubnormalsTest, LibraryThreadsFlush)
{
    Flushing seen;
    zdev::LibraryThread thread;
    thread.Start([&] { seen = Observe(); });
    EXPECT_TRUE(thread.End());
    ExpectFlushing(seen);
    ExpectNotFlushing(Observe());
}

namespace {

// Every block of a launch records what its thread does with subnormals.
struct Outcome {
    std::vector<Flushing>* blocks;
};

void ObserveRange(const void* context, uint64_t first, uint64_t end)
{
    for (uint64_t b = first; b < end; ++b)
        (*static_cast<const Outcome*>(context)->blocks)[b] = Observe();
}

}  // namespace

TEST_F(FlushSubnormalsTest, HostDeviceWorkFlushesOnTheDevicesThreadsAndOnTheCallingThread)
{
    std::vector<Flushing> queued(256), inlined(1);
    {
        zdev::DeviceQueue queue(4);
        // A large launch runs on the device's threads; one block on an idle queue runs at once on
        // the calling thread, which then gets its mode back.
        queue.Launch(256, 1024, &ObserveRange, std::make_shared<const Outcome>(Outcome{&queued}));
        queue.Wait();
        queue.Launch(1, 1, &ObserveRange, std::make_shared<const Outcome>(Outcome{&inlined}));
        queue.Wait();
        ExpectNotFlushing(Observe());
    }
    for (const Flushing& f : queued)
        ExpectFlushing(f);
    ExpectFlushing(inlined[0]);
}
