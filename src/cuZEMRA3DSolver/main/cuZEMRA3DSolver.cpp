#include "cuZEMRA3DSolver/main/cuZEMRA3DSolver.h"

#include "cuZEMRA3DSolver/main/SolverContext.h"

namespace {

// The library's only global state.
SolverContext context;

}  // namespace

extern "C" {

int32_t cuZEMRA3DSolver_GetLastError(void)
{
    return context.GetLastError();
}

const char* cuZEMRA3DSolver_GetLastErrorString(void)
{
    return context.GetLastErrorString();
}

void cuZEMRA3DSolver_Initialize(bool useCuda)
{
    context.Initialize(useCuda);
}

void cuZEMRA3DSolver_GetDeviceInfo(int32_t index, DeviceInfo* info)
{
    context.GetDeviceInfo(index, info);
}

void cuZEMRA3DSolver_LoadAnalysis(bool doublePrecision, int32_t neighbourhood, const char* fileName)
{
    context.LoadAnalysis(doublePrecision, neighbourhood, fileName);
}

void cuZEMRA3DSolver_GetAnalysisInfo(AnalysisInfo* info)
{
    context.GetAnalysisInfo(info);
}

int32_t cuZEMRA3DSolver_Iterate(int32_t steps)
{
    return context.Iterate(steps);
}

void cuZEMRA3DSolver_GetBenchmarkInfo(BenchmarkInfo* info)
{
    context.GetBenchmarkInfo(info);
}

const void* cuZEMRA3DSolver_GetSensorData(int32_t sensorId, bool* isDouble, uint32_t* columns, int32_t* rows)
{
    return context.GetSensorData(sensorId, isDouble, columns, rows);
}

void cuZEMRA3DSolver_SaveSensorData(int32_t sensorId)
{
    context.SaveSensorData(sensorId);
}

void cuZEMRA3DSolver_ClearSensorBuffer(int32_t sensorId)
{
    context.ClearSensorBuffer(sensorId);
}

void cuZEMRA3DSolver_DumpData(int32_t dumpId, int32_t planeAxis, int32_t planeCoordinate, const char* coordsName,
                              const char* resultsName)
{
    context.DumpData(dumpId, planeAxis, planeCoordinate, coordsName, resultsName);
}

void cuZEMRA3DSolver_CleanUp(void)
{
    context.CleanUp();
}

const char* cuZEMRA3DSolver_GetWarnings(void)
{
    return context.GetWarnings();
}

const void* cuZEMRA3DSolver_GetData(int32_t setId, const char* columns, bool* isDouble, int32_t* count)
{
    return context.GetData(setId, columns, isDouble, count);
}

void cuZEMRA3DSolver_PutData(int32_t setId, const char* columns, bool isDouble, int32_t count, const void* data)
{
    context.PutData(setId, columns, isDouble, count, data);
}

void cuZEMRA3DSolver_ChooseSolver(int32_t solverId, int32_t deviceCount, int32_t partsOrExponent,
                                  int32_t threadsPerBlock)
{
    context.ChooseSolver(solverId, deviceCount, partsOrExponent, threadsPerBlock);
}

int32_t cuZEMRA3DSolver_GetDeviceCount(void)
{
    return context.GetDeviceCount();
}

void cuZEMRA3DSolver_WriteSnapshot(const char* fileName, const char* output, int32_t planeAxis, int32_t planeCoordinate)
{
    context.WriteSnapshot(fileName, output, planeAxis, planeCoordinate);
}

const char* cuZEMRA3DSolver_GetVersion(void)
{
    return ZEMRA3D_VERSION;
}

const char* cuZEMRA3DSolver_CheckAnalysis(bool doublePrecision, int32_t neighbourhood, const char* fileName)
{
    return context.CheckAnalysis(doublePrecision, neighbourhood, fileName);
}

void cuZEMRA3DSolver_StableTimeStep(int32_t neighbourhood, const char* fileName, int32_t threads,
                                    cuZEMRA3DSolver_StepProgress progress, void* user, StableTimeStepInfo* info)
{
    context.StableTimeStep(neighbourhood, fileName, threads, progress, user, info);
}

int32_t cuZEMRA3DSolver_GetSensorCount(void)
{
    return context.GetSensorCount();
}

void cuZEMRA3DSolver_GetSensorInfo(int32_t index, SensorInfo* info)
{
    context.GetSensorInfo(index, info);
}

int32_t cuZEMRA3DSolver_GetMaterialCount(void)
{
    return context.GetMaterialCount();
}

void cuZEMRA3DSolver_GetMaterialInfo(int32_t index, MaterialInfo* info)
{
    context.GetMaterialInfo(index, info);
}

void cuZEMRA3DSolver_CheckField(FieldCheckInfo* info)
{
    context.CheckField(info);
}

void __cuZEMRA3DSolver_SetError(int32_t code, const char* text)
{
    context.SetError(code, text);
}

struct SolverState* __cuZEMRA3DSolver_SetCallbacks(cuZEMRA3DSolver_NotifyCallback notify,
                                                   cuZEMRA3DSolver_StopChangedCallback stopChanged)
{
    return context.SetCallbacks(notify, stopChanged);
}

}  // extern "C"
