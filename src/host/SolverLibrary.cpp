#include "host/SolverLibrary.h"

#include <cstring>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolver.h"

SolverLibrary::Error SolverLibrary::GetLastError() const
{
    Error e;
    e.code = cuZEMRA3DSolver_GetLastError();
    if (e.code != 0) {
        const char* text = cuZEMRA3DSolver_GetLastErrorString();
        e.text = text ? text : "";
    }
    return e;
}

std::string SolverLibrary::Error::Message() const
{
    const auto note = text.rfind("\n\n[Exception thrown in source file");
    return note == std::string::npos ? text : text.substr(0, note);
}

void SolverLibrary::Initialize(bool useCuda)
{
    cuZEMRA3DSolver_Initialize(useCuda);
}

int SolverLibrary::DeviceCount()
{
    return cuZEMRA3DSolver_GetDeviceCount();
}

SolverLibrary::Device SolverLibrary::GetDeviceInfo(int index)
{
    // The record's layout is fixed: six int32 (number, major, minor, cores, clock, memory) and a
    // 256-byte name; read it by offset rather than depend on a particular declaration.
    alignas(8) unsigned char raw[280] = {};
    cuZEMRA3DSolver_GetDeviceInfo(index, reinterpret_cast<DeviceInfo*>(raw));
    Device d;
    int* fields[] = {&d.number, &d.major, &d.minor, &d.cores, &d.clock, &d.memoryMiB};
    for (int i = 0; i < 6; ++i)
        std::memcpy(fields[i], raw + 4 * i, 4);
    d.name.assign(reinterpret_cast<const char*>(raw + 24), strnlen(reinterpret_cast<const char*>(raw + 24), 256));
    return d;
}

void SolverLibrary::ChooseSolver(int solverId, int deviceCount, int partsOrExponent, int threadsPerBlock)
{
    cuZEMRA3DSolver_ChooseSolver(solverId, deviceCount, partsOrExponent, threadsPerBlock);
}

void SolverLibrary::LoadAnalysis(bool doublePrecision, int neighbourhood, const std::string& file)
{
    cuZEMRA3DSolver_LoadAnalysis(doublePrecision, neighbourhood, file.c_str());
}

AnalysisInfo SolverLibrary::GetAnalysisInfo()
{
    AnalysisInfo info{};
    cuZEMRA3DSolver_GetAnalysisInfo(&info);
    return info;
}

std::string SolverLibrary::Warnings()
{
    const char* text = cuZEMRA3DSolver_GetWarnings();
    return text ? text : "";
}

int SolverLibrary::Iterate(int steps)
{
    return cuZEMRA3DSolver_Iterate(steps);
}

BenchmarkInfo SolverLibrary::GetBenchmarkInfo()
{
    BenchmarkInfo info{};
    cuZEMRA3DSolver_GetBenchmarkInfo(&info);
    return info;
}

SolverLibrary::SensorData SolverLibrary::GetSensorData(int sensorId)
{
    SensorData data;
    data.values = cuZEMRA3DSolver_GetSensorData(sensorId, &data.isDouble, &data.columns, &data.rows);
    data.exists = cuZEMRA3DSolver_GetLastError() == 0;
    return data;
}

void SolverLibrary::SaveSensor(int sensorId)
{
    cuZEMRA3DSolver_SaveSensorData(sensorId);
}

void SolverLibrary::Dump(int dumpId, int planeAxis, int planeCoordinate, const char* coordsName, const char* valuesName)
{
    cuZEMRA3DSolver_DumpData(dumpId, planeAxis, planeCoordinate, coordsName, valuesName);
}

void SolverLibrary::WriteSnapshot(const std::string& fileName, const std::string& output, int planeAxis,
                                  int planeCoordinate)
{
    cuZEMRA3DSolver_WriteSnapshot(fileName.c_str(), output.c_str(), planeAxis, planeCoordinate);
}

void SolverLibrary::CleanUp()
{
    cuZEMRA3DSolver_CleanUp();
}

std::string SolverLibrary::CheckAnalysis(bool doublePrecision, int neighbourhood, const std::string& file)
{
    const char* text = cuZEMRA3DSolver_CheckAnalysis(doublePrecision, neighbourhood, file.c_str());
    return text ? text : "";
}

StableTimeStepInfo SolverLibrary::StableTimeStep(int neighbourhood, const std::string& file, int threads,
                                                 const StepProgress& progress)
{
    StableTimeStepInfo info{};
    const auto relay = [](int32_t done, int32_t most, double estimate, void* user) {
        return (*static_cast<const StepProgress*>(user))(done, most, estimate);
    };
    cuZEMRA3DSolver_StableTimeStep(neighbourhood, file.c_str(), threads, progress ? +relay : nullptr,
                                   const_cast<StepProgress*>(&progress), &info);
    return info;
}

FieldCheckInfo SolverLibrary::CheckField()
{
    FieldCheckInfo info{};
    cuZEMRA3DSolver_CheckField(&info);
    return info;
}

SolverState* SolverLibrary::SetCallbacks(NotifyCallback notify, StopChangedCallback stopChanged)
{
    return __cuZEMRA3DSolver_SetCallbacks(notify, stopChanged);
}
