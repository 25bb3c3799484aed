#pragma once
// dlopen and friends over LoadLibrary, for the Windows build of the tests.
#include <windows.h>

#include <string>

#define RTLD_NOW 0
#define RTLD_LAZY 0
#define RTLD_LOCAL 0
#define RTLD_GLOBAL 0

inline std::string& zemraDlError()
{
    static std::string text;
    return text;
}

inline void* dlopen(const char* file, int)
{
    HMODULE module = LoadLibraryA(file);
    if (!module)
        zemraDlError() = std::string(file) + ": LoadLibrary error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}

inline void* dlsym(void* handle, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

inline int dlclose(void* handle)
{
    return FreeLibrary(static_cast<HMODULE>(handle)) ? 0 : -1;
}

inline const char* dlerror()
{
    return zemraDlError().c_str();
}
