#pragma once
// The few POSIX calls the tests use, for the Windows build of the tests (force-included there).
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <process.h>

#include <windows.h>
// Leftovers of 16-bit Windows that would swallow ordinary names in the tests.
#undef near
#undef far

#define _SC_PHYS_PAGES 1
#define _SC_PAGE_SIZE 2

// The two questions the tests ask: physical memory in pages, and the page size.
inline long sysconf(int name)
{
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    if (name == _SC_PAGE_SIZE)
        return static_cast<long>(system.dwPageSize);
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (name != _SC_PHYS_PAGES || !GlobalMemoryStatusEx(&memory))
        return (errno = EINVAL, -1);
    return static_cast<long>(memory.ullTotalPhys / system.dwPageSize);
}

inline std::tm* localtime_r(const std::time_t* when, std::tm* out)
{
    return localtime_s(out, when) == 0 ? out : nullptr;
}

inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && std::getenv(name))
        return 0;
    return _putenv_s(name, value) == 0 ? 0 : (errno = EINVAL, -1);
}

inline int unsetenv(const char* name)
{
    // An empty value removes the variable from the C run-time's environment.
    return _putenv_s(name, "") == 0 ? 0 : (errno = EINVAL, -1);
}
