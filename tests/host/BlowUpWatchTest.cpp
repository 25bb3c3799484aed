#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/BlowUpWatch.h"

namespace {
template <typename T>
SolverLibrary::SensorData data(const std::vector<T>& values, uint32_t columns)
{
    SolverLibrary::SensorData d;
    d.exists = true;
    d.isDouble = sizeof(T) == 8;
    d.columns = columns;
    d.rows = static_cast<int32_t>(values.size() / columns);
    d.values = values.data();
    return d;
}
}  // namespace

TEST(BlowUpWatch, FindsTheFirstNonFiniteRowAmongTheNewOnes)
{
    BlowUpWatch watch;
    std::vector<double> values = {0, 0, 1, 2};
    EXPECT_FALSE(watch.Look(1, data(values, 2)));
    values.insert(values.end(), {3, 4, 5, NAN, INFINITY, 0});
    const auto found = watch.Look(1, data(values, 2));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->sensor, 1);
    EXPECT_EQ(found->step, 4);
    EXPECT_TRUE(std::isnan(found->value));
    // Rows already looked at are not looked at again.
    values.insert(values.end(), {1, 1});
    EXPECT_FALSE(watch.Look(1, data(values, 2)));
    // Each sensor has its own count; single precision is read as such.
    const std::vector<float> single = {1.0f, -INFINITY};
    const auto other = watch.Look(2, data(single, 1));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->step, 2);
    EXPECT_EQ(other->value, -INFINITY);
    // A cleared buffer starts over.
    EXPECT_TRUE(watch.Look(1, data(std::vector<double>{NAN, 0}, 2)));
}
