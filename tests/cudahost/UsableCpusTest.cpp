#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "basic_types/UsableCpus.h"
#include "cudahost/HostDeviceConfig.h"
#include "cudahost/HostRuntime.h"

#if defined(__linux__)
#  include <sched.h>
#elif defined(_WIN32)
#  include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// A file tree standing for /sys/fs/cgroup, files written as given.
class CgroupTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device seed;
        const fs::path made = fs::temp_directory_path() / ("zemra-cgroup-" + std::to_string(seed()));
        ASSERT_TRUE(fs::create_directory(made)) << made;
        root = made.generic_string();
    }
    void TearDown() override { fs::remove_all(root); }
    void Write(const std::string& path, const std::string& text)
    {
        fs::create_directories(fs::path(root + path).parent_path());
        std::ofstream(root + path) << text;
    }
    std::string root;
};

const std::string v2Mount = "42 32 0:39 / /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n";
const std::string v1Mount = "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
                            "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";

}  // namespace

TEST_F(CgroupTree, TheQuotaOfTheGroupAndOfTheGroupsAboveItHoldsRoundedUp)
{
    const std::string self = "0::/jobs/job7\n";
    EXPECT_EQ(zemra::CgroupCpuLimit(v2Mount, self, root), 0u) << "no files, no limit";
    Write("/sys/fs/cgroup/jobs/job7/cpu.max", "max 100000\n");
    EXPECT_EQ(zemra::CgroupCpuLimit(v2Mount, self, root), 0u) << "max is no limit";
    Write("/sys/fs/cgroup/jobs/job7/cpu.max", "250000 100000\n");
    EXPECT_EQ(zemra::CgroupCpuLimit(v2Mount, self, root), 3u) << "2.5 processors round up";
    Write("/sys/fs/cgroup/jobs/cpu.max", "100000 100000\n");
    EXPECT_EQ(zemra::CgroupCpuLimit(v2Mount, self, root), 1u) << "the group above is tighter";
    Write("/sys/fs/cgroup/jobs/cpu.max", "50000 100000\n");
    EXPECT_EQ(zemra::CgroupCpuLimit(v2Mount, self, root), 1u) << "half a processor is still one";
    EXPECT_EQ(zemra::CgroupCpuLimit(v1Mount, self, root), 0u) << "a v2 group is not read through a v1 mount";
}

TEST_F(CgroupTree, VersionOneQuotaOverPeriodAndAContainersOwnRoot)
{
    const std::string self = "4:memory:/other\n3:cpu,cpuacct:/docker/abc\n0::/\n";
    Write("/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "-1\n");
    Write("/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(zemra::CgroupCpuLimit(v1Mount, self, root), 0u) << "-1 is no limit";
    Write("/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "400000\n");
    EXPECT_EQ(zemra::CgroupCpuLimit(v1Mount, self, root), 4u);
    // Inside the container the mount's root is the container's group: its files sit at the top.
    const std::string inside = "33 32 0:30 /docker/abc /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpuacct,cpu\n";
    Write("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "200000\n");
    Write("/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(zemra::CgroupCpuLimit(inside, "2:cpuacct,cpu:/docker/abc\n", root), 2u);
    // A hybrid system: the tighter of both hierarchies.
    Write("/sys/fs/cgroup/unified/cpu.max", "300000 100000\n");
    const std::string hybrid = inside + "42 32 0:39 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n";
    EXPECT_EQ(zemra::CgroupCpuLimit(hybrid, "2:cpuacct,cpu:/docker/abc\n0::/\n", root), 2u);
    Write("/sys/fs/cgroup/unified/cpu.max", "100000 100000\n");
    EXPECT_EQ(zemra::CgroupCpuLimit(hybrid, "2:cpuacct,cpu:/docker/abc\n0::/\n", root), 1u);
}

#if defined(__linux__)
TEST(UsableCpus, DefaultCountsFollowTheAffinityMask)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = -1;
    for (int c = 0; c < CPU_SETSIZE && first < 0; ++c)
        if (CPU_ISSET(c, &all))
            first = c;
    ASSERT_GE(first, 0);
    EXPECT_EQ(zemra::AffinityCpus(), unsigned(CPU_COUNT(&all)));
    // The process's threads inherit the mask of the thread that starts them: restricting this
    // thread's is what taskset does to a program.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned affinity = zemra::AffinityCpus(), usable = zemra::UsableCpus();
    std::string error;
    const unsigned workers = zdev::HostDeviceConfig::ParseWorkers(nullptr, error);
    const int multiprocessors = zdev::HostDeviceConfig::DefaultDevice().multiprocessors;
    zdev::HostRuntime::Declare(nullptr, nullptr);
    const unsigned runtimeWorkers = zdev::HostRuntime::Workers();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    zdev::HostRuntime::ReloadConfiguration();
    EXPECT_EQ(affinity, 1u);
    EXPECT_EQ(usable, 1u);
    EXPECT_EQ(workers, 1u);
    EXPECT_EQ(multiprocessors, 1);
    EXPECT_EQ(runtimeWorkers, 1u) << "host devices start one worker each";
    EXPECT_LE(zemra::UsableCpus(), unsigned(CPU_COUNT(&all)));
}
#elif defined(_WIN32)
TEST(UsableCpus, DefaultCountsFollowTheProcessAffinityMask)
{
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    EXPECT_EQ(zemra::AffinityCpus(), unsigned(__builtin_popcountll(process)));
    // What `start /affinity 1` does to a program.
    const DWORD_PTR lowest = process & (~process + 1);
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), lowest));
    const unsigned usable = zemra::UsableCpus();
    std::string error;
    const unsigned workers = zdev::HostDeviceConfig::ParseWorkers(nullptr, error);
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process));
    EXPECT_EQ(usable, 1u);
    EXPECT_EQ(workers, 1u);
}
#endif
