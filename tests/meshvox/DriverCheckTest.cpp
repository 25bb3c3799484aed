#include <gtest/gtest.h>

#include "../cuZEMRA3DReader/ReaderFixture.h"
#include "meshvox/DriverCheck.h"

namespace {

TEST(DriverCheck, VersionFromTheDriversVersionFile)
{
    const struct {
        const char* text;
        DriverCheck::Result result;
        double found;
    } cases[] = {
        {"NVRM version: NVIDIA UNIX x86_64 Kernel Module  535.54.03  Tue Jun  6 22:20:39 UTC 2023\n"
         "GCC version:  gcc version 12.2.0 (Debian 12.2.0-14)\n",
         DriverCheck::Result::OK, 535.54},
        {"NVRM version: NVIDIA UNIX x86_64 Kernel Module  270.51  Fri Apr 1 2011\n", DriverCheck::Result::OK, 270.51},
        {"NVRM version: NVIDIA UNIX x86_64 Kernel Module  270.41.19  2011\n", DriverCheck::Result::Outdated, 270.41},
        {"NVRM version: NVIDIA UNIX Open Kernel Module for x86_64  550.54.14\n", DriverCheck::Result::Unknown, 0},
        {"something else\n", DriverCheck::Result::Unknown, 0},
        {"", DriverCheck::Result::Unknown, 0},
    };
    for (const auto& c : cases) {
        double found = -1;
        EXPECT_EQ(DriverCheck::Evaluate(c.text, found), c.result) << c.text;
        EXPECT_DOUBLE_EQ(found, c.found) << c.text;
    }
}

TEST(DriverCheck, ReadsAFileOrReportsItMissing)
{
    TempDir dir;
    double found = 0;
    EXPECT_EQ(DriverCheck::Read(dir.Path("none").c_str(), found), DriverCheck::Result::NotFound);
    const std::string file = dir.Write("version", "NVRM version: NVIDIA UNIX x86_64 Kernel Module  100.10  x\n");
    EXPECT_EQ(DriverCheck::Read(file.c_str(), found), DriverCheck::Result::Outdated);
    EXPECT_DOUBLE_EQ(found, 100.10);
}

TEST(DriverCheck, Messages)
{
    EXPECT_EQ(DriverCheck::Message(DriverCheck::Result::OK, 300), "");
    EXPECT_EQ(DriverCheck::Message(DriverCheck::Result::Unknown, 0), "WARNING: Unknown NVidia Drivers found.");
    EXPECT_EQ(DriverCheck::Message(DriverCheck::Result::NotFound, 0), "ERROR: NVidia Drivers not found.");
    EXPECT_EQ(DriverCheck::Message(DriverCheck::Result::Outdated, 100.1),
              "ERROR: Outdated NVidia Drivers found (ver. 100.10).\nPlease upgrade to 270.51 or newer.");
}

#if defined(ZDEV_HOST_DEVICES)
TEST(DriverCheck, HostDevicesNeedNoDriver)
{
    double found = -1;
    EXPECT_EQ(DriverCheck::Run(found), DriverCheck::Result::OK);
}
#endif

}  // namespace
