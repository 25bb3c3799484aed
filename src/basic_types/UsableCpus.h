#pragma once
// How many processors this process may run on: the CPUs of its affinity mask, bounded by the CPU
// quota of its cgroup where one is set (cgroup v2 `cpu.max`, v1 `cpu.cfs_quota_us` over
// `cpu.cfs_period_us`, rounded up), at least 1. Default thread and worker counts follow it rather
// than the machine's core count, so that `taskset -c 0-3` or a batch job given 4 cores of a large
// node runs 4 threads, not one per core of the node.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>
#elif defined(__linux__)
#  include <sched.h>
#endif

namespace zemra {

namespace usable {

inline std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

inline bool Read(const std::string& file, std::string& text)
{
    std::ifstream in(file);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

// The processors one directory's limit allows, or 0 for none: v2 "QUOTA PERIOD" or "max PERIOD";
// v1 a quota of -1 is none.
inline double DirectoryLimit(const std::string& directory, bool v2)
{
    std::string text, period;
    if (v2) {
        if (!Read(directory + "/cpu.max", text))
            return 0;
        const std::vector<std::string> w = Words(text);
        if (w.size() != 2 || w[0] == "max")
            return 0;
        const double q = std::atof(w[0].c_str()), p = std::atof(w[1].c_str());
        return q > 0 && p > 0 ? q / p : 0;
    }
    if (!Read(directory + "/cpu.cfs_quota_us", text) || !Read(directory + "/cpu.cfs_period_us", period))
        return 0;
    const double q = std::atof(text.c_str()), p = std::atof(period.c_str());
    return q > 0 && p > 0 ? q / p : 0;
}

}  // namespace usable

// The cgroup CPU limit in processors (rounded up), 0 when none is set. `mountinfo` and `cgroup` are
// the texts of /proc/self/mountinfo and /proc/self/cgroup; `prefix` goes before every path read
// (empty on a real system; tests lay out a file tree of their own). The limits of the process's
// group and of every group above it up to the mount count; the smallest holds.
inline unsigned CgroupCpuLimit(const std::string& mountinfo, const std::string& cgroup, const std::string& prefix = "")
{
    double limit = 0;
    std::istringstream mounts(mountinfo);
    for (std::string line; std::getline(mounts, line);) {
        // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
        const std::vector<std::string> w = usable::Words(line);
        const auto dash = std::find(w.begin(), w.end(), "-");
        if (w.size() < 5 || w.end() - dash < 2)
            continue;
        const std::string type = *(dash + 1);
        const bool v2 = type == "cgroup2";
        if (!v2 && type != "cgroup")
            continue;
        if (!v2) {
            const std::string options = w.end() - dash > 3 ? "," + *(dash + 3) + "," : "";
            if (options.find(",cpu,") == std::string::npos)
                continue;
        }
        // The process's group in that hierarchy: "0::PATH" for v2, "N:...cpu...:PATH" for v1.
        std::string path;
        bool found = false;
        std::istringstream groups(cgroup);
        for (std::string g; std::getline(groups, g) && !found;) {
            const size_t a = g.find(':'), b = a == std::string::npos ? a : g.find(':', a + 1);
            if (b == std::string::npos)
                continue;
            std::string controllers(1, ',');
            controllers.append(g, a + 1, b - a - 1).push_back(',');
            if (v2 ? g.compare(0, 3, "0::") == 0 : controllers.find(",cpu,") != std::string::npos) {
                path = g.substr(b + 1);
                found = true;
            }
        }
        if (!found)
            continue;
        // Seen from inside a container the mount's root is the container's own group.
        const std::string& root = w[3];
        if (root != "/" && path.compare(0, root.size(), root) == 0)
            path = path.substr(root.size());
        std::string directory = prefix + w[4] + (path == "/" ? "" : path);
        const std::string top = prefix + w[4];
        while (true) {
            const double here = usable::DirectoryLimit(directory, v2);
            if (here > 0)
                limit = limit > 0 ? std::min(limit, here) : here;
            if (directory.size() <= top.size())
                break;
            directory = directory.substr(0, directory.find_last_of('/'));
            if (directory.size() < top.size())
                directory = top;
        }
    }
    return limit > 0 ? unsigned(std::max(1.0, std::ceil(limit - 1e-9))) : 0;
}

// The CPUs of the process's affinity mask (of the calling thread, which the process's threads
// inherit), or the machine's count where none can be read.
inline unsigned AffinityCpus()
{
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned n = 0;
        for (; process; process &= process - 1)
            ++n;
        return n;
    }
#elif defined(__linux__)
    // Sets as large as the kernel's: machines with more than 1024 CPUs exist.
    for (size_t cpus = 1024; cpus <= (size_t(1) << 20); cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        const int got = sched_getaffinity(0, bytes, set);
        const int n = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got == 0 && n > 0)
            return unsigned(n);
        if (got != 0 && errno != EINVAL)
            break;
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// The processors this process may use (see the top of this file).
inline unsigned UsableCpus()
{
    unsigned n = AffinityCpus();
#if defined(__linux__)
    std::string mountinfo, cgroup;
    if (usable::Read("/proc/self/mountinfo", mountinfo) && usable::Read("/proc/self/cgroup", cgroup)) {
        const unsigned quota = CgroupCpuLimit(mountinfo, cgroup);
        if (quota > 0)
            n = std::min(n, quota);
    }
#endif
    return std::max(1u, n);
}

}  // namespace zemra
