#include "FakeSolver.h"

#include <string.h>

static FakeSolver fake;

FakeSolver* FakeSolver_State(void)
{
    return &fake;
}

static void Record(const char* function, int32_t a, int32_t b, int32_t c, int32_t d)
{
    memset(&fake.last, 0, sizeof fake.last);
    strncpy(fake.last.function, function, sizeof fake.last.function - 1);
    fake.last.ints[0] = a;
    fake.last.ints[1] = b;
    fake.last.ints[2] = c;
    fake.last.ints[3] = d;
    fake.lastError = fake.errorOnCall;
    ++fake.calls;
}

static void RecordText(int slot, const char* text)
{
    fake.last.textGiven[slot] = text != NULL;
    if (text)
        strncpy(fake.last.text[slot], text, sizeof fake.last.text[slot] - 1);
}

int32_t cuZEMRA3DSolver_GetLastError(void)
{
    return fake.lastError;
}

const char* cuZEMRA3DSolver_GetLastErrorString(void)
{
    return fake.errorText;
}

void cuZEMRA3DSolver_Initialize(bool useCuda)
{
    Record("Initialize", 0, 0, 0, 0);
    fake.last.flag = useCuda;
}

void cuZEMRA3DSolver_GetDeviceInfo(int32_t index, DeviceInfo* info)
{
    *info = fake.device;
    fake.last.ints[0] = index;
}

void cuZEMRA3DSolver_LoadAnalysis(bool doublePrecision, int32_t neighbourhood, const char* fileName)
{
    Record("LoadAnalysis", neighbourhood, 0, 0, 0);
    fake.last.flag = doublePrecision;
    RecordText(0, fileName);
}

void cuZEMRA3DSolver_GetAnalysisInfo(AnalysisInfo* info)
{
    *info = fake.analysis;
}

int32_t cuZEMRA3DSolver_Iterate(int32_t steps)
{
    Record("Iterate", steps, 0, 0, 0);
    return fake.iterateResult;
}

void cuZEMRA3DSolver_GetBenchmarkInfo(BenchmarkInfo* info)
{
    *info = fake.benchmark;
}

const void* cuZEMRA3DSolver_GetSensorData(int32_t sensorId, bool* isDouble, uint32_t* columns, int32_t* rows)
{
    *rows = -1;
    Record("GetSensorData", sensorId, 0, 0, 0);
    if (!fake.sensorData)
        return NULL;
    *isDouble = fake.sensorDouble;
    *columns = fake.sensorColumns;
    *rows = fake.sensorRows;
    fake.lastError = 0;
    return fake.sensorData;
}

void cuZEMRA3DSolver_SaveSensorData(int32_t sensorId)
{
    Record("SaveSensorData", sensorId, 0, 0, 0);
}

void cuZEMRA3DSolver_ClearSensorBuffer(int32_t sensorId)
{
    Record("ClearSensorBuffer", sensorId, 0, 0, 0);
}

void cuZEMRA3DSolver_DumpData(int32_t dumpId, int32_t planeAxis, int32_t planeCoordinate, const char* coordsName,
                              const char* resultsName)
{
    Record("DumpData", dumpId, planeAxis, planeCoordinate, 0);
    RecordText(0, coordsName);
    RecordText(1, resultsName);
}

void cuZEMRA3DSolver_CleanUp(void)
{
    Record("CleanUp", 0, 0, 0, 0);
}

const char* cuZEMRA3DSolver_GetWarnings(void)
{
    return fake.warnings;
}

const void* cuZEMRA3DSolver_GetData(int32_t setId, const char* columns, bool* isDouble, int32_t* count)
{
    Record("GetData", setId, 0, 0, 0);
    RecordText(0, columns);
    if (!fake.setData)
        return NULL;
    *isDouble = fake.setDouble;
    *count = fake.setCount;
    fake.lastError = 0;
    return fake.setData;
}

void cuZEMRA3DSolver_PutData(int32_t setId, const char* columns, bool isDouble, int32_t count, const void* data)
{
    Record("PutData", setId, count, 0, 0);
    RecordText(0, columns);
    /* The byte as it arrived: a binding that passed 7 through would show here. */
    unsigned char raw;
    memcpy(&raw, &isDouble, 1);
    fake.last.ints[2] = raw;
    fake.last.flag = isDouble;
    fake.last.data = data;
}

void cuZEMRA3DSolver_ChooseSolver(int32_t solverId, int32_t deviceCount, int32_t partsOrExponent,
                                  int32_t threadsPerBlock)
{
    Record("ChooseSolver", solverId, deviceCount, partsOrExponent, threadsPerBlock);
}

int32_t cuZEMRA3DSolver_GetDeviceCount(void)
{
    return fake.deviceCount;
}

const char* cuZEMRA3DSolver_GetVersion(void)
{
    return fake.version;
}

void __cuZEMRA3DSolver_SetError(int32_t code, const char* text)
{
    fake.lastError = code;
    fake.errorText = text;
}

struct SolverState* __cuZEMRA3DSolver_SetCallbacks(cuZEMRA3DSolver_NotifyCallback notify,
                                                   cuZEMRA3DSolver_StopChangedCallback stopChanged)
{
    (void)notify;
    (void)stopChanged;
    return NULL;
}
