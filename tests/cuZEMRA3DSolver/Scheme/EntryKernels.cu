#include "cudahost/DeviceCode.h"

#include "EntryKernels.h"

namespace {

template <typename T>
ZDEV_KERNEL(UpdateKernel, T dt2, T dx2, uint32_t calculated, const int32_t* indexMap, const uint16_t* xs,
            const uint16_t* ys, const uint16_t* zs, int32_t nx, int32_t ny, StdFields<T> f)
{
    const uint32_t i = ZDEV_BLOCK_IDX.x * ZDEV_BLOCK_DIM.x + ZDEV_THREAD_IDX.x;
    if (i < calculated)
        StdUpdateEntry<T>(int32_t(i), xs[i], ys[i], zs[i], indexMap, nx, ny, dt2, dx2, f);
}

template <typename T>
ZDEV_KERNEL(SensorKernel, const T* u, const T* v, const T* w, const int32_t* entries, uint32_t count, T* records)
{
    const uint32_t s = ZDEV_THREAD_IDX.x;
    if (s < count)
        SensorRecord<T>(u, v, w, entries[s], records + 4 * s);
}

zdev::Error Finish()
{
    const zdev::Error error = zdev::GetLastError();
    zdev::DeviceSynchronize();
    return error;
}

}  // namespace

template <typename T>
zdev::Error LaunchUpdate(T dt2, T dx2, uint32_t calculated, const int32_t* indexMap, const uint16_t* xs,
                         const uint16_t* ys, const uint16_t* zs, int32_t nx, int32_t ny, const StdFields<T>& f)
{
    const unsigned block = 128;
    ZDEV_LAUNCH(UpdateKernel<T>, (calculated + block - 1) / block, block, dt2, dx2, calculated, indexMap, xs, ys, zs,
                nx, ny, f);
    return Finish();
}

template <typename T>
zdev::Error LaunchSensorRecords(const T* u, const T* v, const T* w, const int32_t* entries, uint32_t count, T* records)
{
    ZDEV_LAUNCH(SensorKernel<T>, 1u, count, u, v, w, entries, count, records);
    return Finish();
}

template zdev::Error LaunchUpdate<float>(float, float, uint32_t, const int32_t*, const uint16_t*, const uint16_t*,
                                         const uint16_t*, int32_t, int32_t, const StdFields<float>&);
template zdev::Error LaunchUpdate<double>(double, double, uint32_t, const int32_t*, const uint16_t*, const uint16_t*,
                                          const uint16_t*, int32_t, int32_t, const StdFields<double>&);
template zdev::Error LaunchSensorRecords<float>(const float*, const float*, const float*, const int32_t*, uint32_t,
                                                float*);
template zdev::Error LaunchSensorRecords<double>(const double*, const double*, const double*, const int32_t*, uint32_t,
                                                 double*);
