#pragma once
// Windows has no per-process file-size limit: the calls fail, and the tests that need one are left
// out of the Windows run (see tests/CMakeLists.txt).
#include <cerrno>

typedef unsigned long long rlim_t;
struct rlimit {
    rlim_t rlim_cur;
    rlim_t rlim_max;
};
#define RLIMIT_FSIZE 1
#define SIGXFSZ 25

inline int getrlimit(int, rlimit*)
{
    errno = ENOSYS;
    return -1;
}

inline int setrlimit(int, const rlimit*)
{
    errno = ENOSYS;
    return -1;
}
