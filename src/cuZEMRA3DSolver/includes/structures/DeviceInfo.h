#pragma once
/* One usable CUDA device as cuZEMRA3DSolver_GetDeviceInfo reports it. The layout is fixed
   (280 bytes) because hosts and the MATLAB binding read it field by field. */
#include <stdint.h>

typedef struct DeviceInfo {
    int32_t physicalDevice; /* the runtime's device number */
    int32_t major;          /* compute capability */
    int32_t minor;
    int32_t cores;        /* multiprocessors x cores per multiprocessor */
    int32_t clockRate;    /* kHz / 1024 */
    int32_t globalMemory; /* MiB */
    char name[256];       /* NUL-terminated */
} DeviceInfo;

#ifdef __cplusplus
static_assert(sizeof(DeviceInfo) == 280, "DeviceInfo is 280 bytes");
#else
_Static_assert(sizeof(DeviceInfo) == 280, "DeviceInfo is 280 bytes");
#endif
