// The converter's driver check as Windows makes it: the version in the driver library's file
// description, read from its version resource.
#include <gtest/gtest.h>

#include "meshvox/DriverCheck.h"

TEST(DriverCheckWindows, VersionFollowsTheWordVersionInTheDescription)
{
    struct Case {
        const char* description;
        DriverCheck::Result result;
        double found;
    };
    const Case cases[] = {
        {"NVIDIA Driver Version 353.62 ", DriverCheck::Result::OK, 353.62},
        {"NVIDIA Driver Version 270.51", DriverCheck::Result::OK, 270.51},
        {"NVIDIA Driver Version 270.50", DriverCheck::Result::Outdated, 270.50},
        {"NVIDIA Driver Version 0", DriverCheck::Result::Unknown, 0},
        {"NVIDIA Driver 353.62", DriverCheck::Result::Unknown, 0},
        {"", DriverCheck::Result::Unknown, 0},
    };
    for (const auto& c : cases) {
        double found = -1;
        EXPECT_EQ(DriverCheck::EvaluateDescription(c.description, found), c.result) << c.description;
        EXPECT_DOUBLE_EQ(found, c.found) << c.description;
    }
}

TEST(DriverCheckWindows, LibraryWithoutAVersionResourceIsNotFound)
{
    double found = -1;
    EXPECT_EQ(DriverCheck::ReadLibrary("zemra_no_such_library.dll", found), DriverCheck::Result::NotFound);
    EXPECT_EQ(found, 0);
}

TEST(DriverCheckWindows, ResourceWithoutAVersionInItsDescriptionIsUnknown)
{
    // Every Windows (and Wine) kernel32.dll has a version resource; its description names no version.
    double found = -1;
    EXPECT_EQ(DriverCheck::ReadLibrary("kernel32.dll", found), DriverCheck::Result::Unknown);
}
