#include "matlab/cuZEMRA3Dm.h"

#include <cstring>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolver.h"

namespace {

// Everything the binding returns lives here until the next call of the same function; MATLAB
// reads it through the returned address.
struct ResultStorage {
    double analysisInfo[11];
    double benchmarkInfo[24];
    int32_t deviceProperties[6];
    char deviceName[256];
    cuZEMRA3Dm_SensorData sensorData;
    cuZEMRA3Dm_SetData setData;
};

ResultStorage storage;

DeviceInfo FetchDevice(int32_t index)
{
    DeviceInfo info{};
    cuZEMRA3DSolver_GetDeviceInfo(index, &info);
    return info;
}

}  // namespace

extern "C" {

int32_t cuZEMRA3Dm_GetLastError(void)
{
    return cuZEMRA3DSolver_GetLastError();
}

const char* cuZEMRA3Dm_GetLastErrorString(void)
{
    return cuZEMRA3DSolver_GetLastErrorString();
}

int32_t cuZEMRA3Dm_Initialize(bool useCuda)
{
    cuZEMRA3DSolver_Initialize(useCuda);
    return cuZEMRA3DSolver_GetLastError();
}

const char* cuZEMRA3Dm_GetDeviceName(int32_t index)
{
    const DeviceInfo info = FetchDevice(index);
    std::memcpy(storage.deviceName, info.name, sizeof storage.deviceName);
    storage.deviceName[sizeof storage.deviceName - 1] = '\0';
    return storage.deviceName;
}

const int32_t* cuZEMRA3Dm_GetDeviceProperties(int32_t index)
{
    const DeviceInfo info = FetchDevice(index);
    const int32_t numbers[6] = {info.physicalDevice, info.major,     info.minor,
                                info.cores,          info.clockRate, info.globalMemory};
    std::memcpy(storage.deviceProperties, numbers, sizeof numbers);
    return storage.deviceProperties;
}

int32_t cuZEMRA3Dm_LoadAnalysis(bool doublePrecision, int32_t neighbourhood, const char* fileName)
{
    cuZEMRA3DSolver_LoadAnalysis(doublePrecision, neighbourhood, fileName);
    return cuZEMRA3DSolver_GetLastError();
}

const double* cuZEMRA3Dm_GetAnalysisInfo(void)
{
    AnalysisInfo info{};
    cuZEMRA3DSolver_GetAnalysisInfo(&info);
    const int32_t counts[8] = {info.nx,
                               info.ny,
                               info.nz,
                               info.modelCells,
                               info.calculatedNodes,
                               info.allNodes,
                               info.hostMemoryMiB,
                               info.deviceMemoryMiB};
    double* out = storage.analysisInfo;
    out[0] = info.precision ? 1.0 : 0.0;
    out[1] = info.cellSize;
    out[2] = info.timeStep;
    for (int i = 0; i < 8; ++i)
        out[3 + i] = counts[i];
    return out;
}

int32_t cuZEMRA3Dm_Iterate(int32_t steps)
{
    return cuZEMRA3DSolver_Iterate(steps);
}

const double* cuZEMRA3Dm_GetBenchmarkInfo(void)
{
    BenchmarkInfo info{};
    cuZEMRA3DSolver_GetBenchmarkInfo(&info);
    double* out = storage.benchmarkInfo;
    for (const TimingStatsInfo& timer : info.stats) {
        // MATLAB gets the count as a signed 32-bit number, as the original layout had it.
        *out++ = static_cast<int32_t>(static_cast<uint32_t>(timer.count));
        *out++ = timer.minAt;
        *out++ = timer.maxAt;
        *out++ = timer.min;
        *out++ = timer.max;
        *out++ = timer.avg;
    }
    return storage.benchmarkInfo;
}

const cuZEMRA3Dm_SensorData* cuZEMRA3Dm_GetSensorData(int32_t sensorId)
{
    cuZEMRA3Dm_SensorData& record = storage.sensorData;
    bool isDouble = false;
    // No columns are left over from an earlier sensor when this call fails.
    record.columns = 0;
    record.data = cuZEMRA3DSolver_GetSensorData(sensorId, &isDouble, &record.columns, &record.rows);
    if (cuZEMRA3DSolver_GetLastError() != 0 || !record.data) {
        record.rows = -1;
        record.data = nullptr;
        isDouble = false;
    }
    record.isDouble = isDouble ? 1 : 0;
    return &record;
}

int32_t cuZEMRA3Dm_SaveSensorData(int32_t sensorId)
{
    cuZEMRA3DSolver_SaveSensorData(sensorId);
    return cuZEMRA3DSolver_GetLastError();
}

int32_t cuZEMRA3Dm_ClearSensorBuffer(int32_t sensorId)
{
    cuZEMRA3DSolver_ClearSensorBuffer(sensorId);
    return cuZEMRA3DSolver_GetLastError();
}

int32_t cuZEMRA3Dm_DumpData(int32_t dumpId, int32_t planeAxis, int32_t planeCoordinate, const char* coordsName,
                            const char* resultsName)
{
    if (!coordsName && !resultsName) {
        coordsName = "coords";
        resultsName = "results";
    }
    cuZEMRA3DSolver_DumpData(dumpId, planeAxis, planeCoordinate, coordsName, resultsName);
    return cuZEMRA3DSolver_GetLastError();
}

int32_t cuZEMRA3Dm_CleanUp(void)
{
    cuZEMRA3DSolver_CleanUp();
    return cuZEMRA3DSolver_GetLastError();
}

const char* cuZEMRA3Dm_GetWarnings(void)
{
    return cuZEMRA3DSolver_GetWarnings();
}

const cuZEMRA3Dm_SetData* cuZEMRA3Dm_GetData(int32_t setId, const char* columns)
{
    cuZEMRA3Dm_SetData& record = storage.setData;
    bool isDouble = false;
    // A failed read leaves no points behind, so a caller that skips the error check reads nothing.
    int32_t count = 0;
    record.data = cuZEMRA3DSolver_GetData(setId, columns, &isDouble, &count);
    if (cuZEMRA3DSolver_GetLastError() != 0 || !record.data) {
        record.data = nullptr;
        count = 0;
        isDouble = false;
    }
    record.count = count;
    record.columns = columns ? static_cast<int32_t>(std::strlen(columns) / 2) : 0;
    record.isDouble = isDouble ? 1 : 0;
    return &record;
}

void cuZEMRA3Dm_PutData(int32_t setId, const char* columns, int32_t isDouble, int32_t count, const void* data)
{
    cuZEMRA3DSolver_PutData(setId, columns, isDouble != 0, count, data);
}

int32_t cuZEMRA3Dm_ChooseSolver(int32_t solverId, int32_t deviceCount, int32_t partsOrExponent, int32_t threadsPerBlock)
{
    cuZEMRA3DSolver_ChooseSolver(solverId, deviceCount, partsOrExponent, threadsPerBlock);
    return cuZEMRA3DSolver_GetLastError();
}

int32_t cuZEMRA3Dm_GetDeviceCount(void)
{
    return cuZEMRA3DSolver_GetDeviceCount();
}

const char* cuZEMRA3Dm_GetVersion(void)
{
    return cuZEMRA3DSolver_GetVersion();
}

}  // extern "C"
