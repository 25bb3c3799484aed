#pragma once
#include <cstdint>
#include <string>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolverTypes.h"

struct SolverState;

// The solver library as this program sees it: every call goes through the library's exported C
// interface, here and nowhere else. After each call error() tells how it went.
class SolverLibrary {
public:
    struct Error {
        int code = 0;
        std::string text;
        explicit operator bool() const { return code != 0; }
        // The text without the library's note on where in its sources the error was raised.
        std::string message() const;
    };
    struct Device {
        int number = -1, major = -1, minor = -1, cores = -1, clock = -1, memoryMiB = -1;
        std::string name;
    };
    struct SensorData {
        bool exists = false;
        bool isDouble = false;
        std::uint32_t columns = 0;
        std::int32_t rows = 0;
        const void* values = nullptr;
    };
    using NotifyCallback = void (*)(SolverState*);
    using StopChangedCallback = void (*)(bool);

    static constexpr int stoppedCode = 28;
    static constexpr int unknownSensorCode = 23;
    static constexpr int invalidArgumentCode = 35;

    Error error() const;

    void initialize(bool useCuda);
    int deviceCount();
    Device device(int index);
    void chooseSolver(int solverId, int deviceCount, int partsOrExponent, int threadsPerBlock);
    void loadAnalysis(bool doublePrecision, int neighbourhood, const std::string& file);
    AnalysisInfo analysisInfo();
    std::string warnings();
    int iterate(int steps);
    BenchmarkInfo benchmarkInfo();
    SensorData sensorData(int sensorId);
    void saveSensor(int sensorId);
    void dump(int dumpId, int planeAxis, int planeCoordinate, const char* coordsName, const char* valuesName);
    // The field as a VTK image file; `output` as a DUMP lists components ("u0v0w0").
    void writeSnapshot(const std::string& fileName, const std::string& output, int planeAxis, int planeCoordinate);
    void cleanUp();
    SolverState* setCallbacks(NotifyCallback notify, StopChangedCallback stopChanged);
};
