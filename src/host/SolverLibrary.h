#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolverTypes.h"

struct SolverState;

// The solver library as this program sees it: every call goes through the library's exported C
// interface, here and nowhere else. After each call GetLastError() tells how it went.
class SolverLibrary {
public:
    struct Error {
        int code = 0;
        std::string text;
        explicit operator bool() const { return code != 0; }
        // The text without the library's note on where in its sources the error was raised.
        std::string Message() const;
    };
    struct Device {
        int number = -1, major = -1, minor = -1, cores = -1, clock = -1, memoryMiB = -1;
        std::string name;
    };
    struct SensorData {
        bool exists = false;
        bool isDouble = false;
        uint32_t columns = 0;
        int32_t rows = 0;
        const void* values = nullptr;
    };
    using NotifyCallback = void (*)(SolverState*);
    using StopChangedCallback = void (*)(bool);

    static constexpr int stoppedCode = 28;
    static constexpr int unknownSensorCode = 23;
    static constexpr int invalidArgumentCode = 35;

    Error GetLastError() const;

    void Initialize(bool useCuda);
    int DeviceCount();
    Device GetDeviceInfo(int index);
    void ChooseSolver(int solverId, int deviceCount, int partsOrExponent, int threadsPerBlock);
    void LoadAnalysis(bool doublePrecision, int neighbourhood, const std::string& file);
    AnalysisInfo GetAnalysisInfo();
    std::string Warnings();
    int Iterate(int steps);
    BenchmarkInfo GetBenchmarkInfo();
    SensorData GetSensorData(int sensorId);
    void SaveSensor(int sensorId);
    void Dump(int dumpId, int planeAxis, int planeCoordinate, const char* coordsName, const char* valuesName);
    // The field as a VTK image file; `output` as a DUMP lists components ("u0v0w0").
    void WriteSnapshot(const std::string& fileName, const std::string& output, int planeAxis, int planeCoordinate);
    void CleanUp();
    // The findings of the library's checks of a file, a line each ("error: ...", "warning: ...").
    std::string CheckAnalysis(bool doublePrecision, int neighbourhood, const std::string& file);
    // Iterations done, the most there will be, the estimate in seconds; false stops.
    using StepProgress = std::function<bool(int32_t done, int32_t most, double estimate)>;
    StableTimeStepInfo StableTimeStep(int neighbourhood, const std::string& file, int threads,
                                      const StepProgress& progress);
    // The current displacement of every node: how many values are not finite.
    FieldCheckInfo CheckField();
    SolverState* SetCallbacks(NotifyCallback notify, StopChangedCallback stopChanged);
};
