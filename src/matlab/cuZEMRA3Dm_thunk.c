/* The thunks through which a 64-bit MATLAB calls the functions of cuZEMRA3Dm_proto.m: each
   takes the function's address and its arguments packed one after another, each in a whole
   number of machine words. Written by tools/make_matlab_prototype.py from cuZEMRA3Dm.h. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(_WIN32)
#  define ZEMRA_THUNK __declspec(dllexport)
#else
#  define ZEMRA_THUNK __attribute__((visibility("default")))
#endif

/* Copies the next argument, `size` bytes, from the packed arguments; returns what follows it. */
static const char* Next(const char* callstack, void* value, size_t size)
{
    memcpy(value, callstack, size);
    return callstack + (size + sizeof(size_t) - 1) / sizeof(size_t) * sizeof(size_t);
}

ZEMRA_THUNK int32_t int32voidThunk(void (*fcn)(void), const char* callstack, int stacksize)
{
    (void)callstack;
    (void)stacksize;
    return ((int32_t(*)(void))fcn)();
}

ZEMRA_THUNK const char* cstringvoidThunk(void (*fcn)(void), const char* callstack, int stacksize)
{
    (void)callstack;
    (void)stacksize;
    return ((const char* (*)(void))fcn)();
}

ZEMRA_THUNK int32_t int32boolThunk(void (*fcn)(void), const char* callstack, int stacksize)
{
    (void)stacksize;
    bool p0;
    callstack = Next(callstack, &p0, sizeof p0);
    return ((int32_t(*)(bool))fcn)(p0);
}

ZEMRA_THUNK const char* cstringint32Thunk(void (*fcn)(void), const char* callstack, int stacksize)
{
    (void)stacksize;
    int32_t p0;
    callstack = Next(callstack, &p0, sizeof p0);
    return ((const char* (*)(int32_t))fcn)(p0);
}

ZEMRA_THUNK const int32_t* int32Ptrint32Thunk(void (*fcn)(void), const char* callstack, int stacksize)
{
    (void)stacksize;
    int32_t p0;
    callstack = Next(callstack, &p0, sizeof p0);
    return ((const int32_t* (*)(int32_t))fcn)(p0);
}

ZEMRA_THUNK int32_t int32boolint32cstringThunk(void (*fcn)(void), const char* callstack, int stacksize)
{
    (void)stacksize;
    bool p0;
    callstack = Next(callstack, &p0, sizeof p0);
    int32_t p1;
    callstack = Next(callstack, &p1, sizeof p1);
    const char* p2;
    callstack = Next(callstack, &p2, sizeof p2);
    return ((int32_t(*)(bool, int32_t, const char*))fcn)(p0, p1, p2);
}

ZEMRA_THUNK const double* doublePtrvoidThunk(void (*fcn)(void), const char* callstack, int stacksize)
{
    (void)callstack;
    (void)stacksize;
    return ((const double* (*)(void))fcn)();
}

ZEMRA_THUNK int32_t int32int32Thunk(void (*fcn)(void), const char* callstack, int stacksize)
{
    (void)stacksize;
    int32_t p0;
    callstack = Next(callstack, &p0, sizeof p0);
    return ((int32_t(*)(int32_t))fcn)(p0);
}

ZEMRA_THUNK const void* cuZEMRA3Dm_SensorDataPtrint32Thunk(void (*fcn)(void), const char* callstack, int stacksize)
{
    (void)stacksize;
    int32_t p0;
    callstack = Next(callstack, &p0, sizeof p0);
    return ((const void* (*)(int32_t))fcn)(p0);
}

ZEMRA_THUNK int32_t int32int32int32int32cstringcstringThunk(void (*fcn)(void), const char* callstack, int stacksize)
{
    (void)stacksize;
    int32_t p0;
    callstack = Next(callstack, &p0, sizeof p0);
    int32_t p1;
    callstack = Next(callstack, &p1, sizeof p1);
    int32_t p2;
    callstack = Next(callstack, &p2, sizeof p2);
    const char* p3;
    callstack = Next(callstack, &p3, sizeof p3);
    const char* p4;
    callstack = Next(callstack, &p4, sizeof p4);
    return ((int32_t(*)(int32_t, int32_t, int32_t, const char*, const char*))fcn)(p0, p1, p2, p3, p4);
}

ZEMRA_THUNK const void* cuZEMRA3Dm_SetDataPtrint32cstringThunk(void (*fcn)(void), const char* callstack, int stacksize)
{
    (void)stacksize;
    int32_t p0;
    callstack = Next(callstack, &p0, sizeof p0);
    const char* p1;
    callstack = Next(callstack, &p1, sizeof p1);
    return ((const void* (*)(int32_t, const char*))fcn)(p0, p1);
}

ZEMRA_THUNK void voidint32cstringint32int32voidPtrThunk(void (*fcn)(void), const char* callstack, int stacksize)
{
    (void)stacksize;
    int32_t p0;
    callstack = Next(callstack, &p0, sizeof p0);
    const char* p1;
    callstack = Next(callstack, &p1, sizeof p1);
    int32_t p2;
    callstack = Next(callstack, &p2, sizeof p2);
    int32_t p3;
    callstack = Next(callstack, &p3, sizeof p3);
    const void* p4;
    callstack = Next(callstack, &p4, sizeof p4);
    ((void (*)(int32_t, const char*, int32_t, int32_t, const void*))fcn)(p0, p1, p2, p3, p4);
}

ZEMRA_THUNK int32_t int32int32int32int32int32Thunk(void (*fcn)(void), const char* callstack, int stacksize)
{
    (void)stacksize;
    int32_t p0;
    callstack = Next(callstack, &p0, sizeof p0);
    int32_t p1;
    callstack = Next(callstack, &p1, sizeof p1);
    int32_t p2;
    callstack = Next(callstack, &p2, sizeof p2);
    int32_t p3;
    callstack = Next(callstack, &p3, sizeof p3);
    return ((int32_t(*)(int32_t, int32_t, int32_t, int32_t))fcn)(p0, p1, p2, p3);
}
