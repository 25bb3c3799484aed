#pragma once
#include <cstdint>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"
#include "cuZEMRA3DSolver/Solver/Common/TimingStats.h"
#include "cuZEMRA3DSolver/main/cuZEMRA3DSolverTypes.h"

class Model;

// Every solver the library can build; the exported interface talks to nothing else.
// The order of the operations is the slot order shared by all solvers.
class Solver {
public:
    virtual ~Solver() = default;
    virtual void InitAnalysis(Model* model, bool doublePrecision, int32_t neighbourhood) = 0;
    virtual void GetAnalysisInfo(AnalysisInfo* info) = 0;
    virtual void GetWarnings(char* buffer, int32_t bufferSize) = 0;
    // One time step; returns the running average step time in milliseconds.
    virtual double Iterate() = 0;
    virtual void FlushSensors() = 0;
    // Step, iterate, sensor sampling, excitation.
    virtual const TimingStats* GetBenchmark() = 0;
    virtual const void* GetSensorData(int32_t sensorId, bool* isDouble, uint32_t* columns, int32_t* rows) = 0;
    virtual void SaveSensorData(int32_t sensorId) = 0;
    virtual void ClearSensorBuffer(int32_t sensorId) = 0;
    virtual void DumpData(int32_t dumpId, int32_t planeAxis, int32_t planeCoordinate, const char* coordsName,
                          const char* resultsName) = 0;
    virtual const void* GetSetData(int32_t setId, const char* columns, bool* isDouble, int32_t* count) = 0;
    // `data` holds doubles when `isDouble`, else floats, whatever the analysis precision.
    virtual void PutSetData(int32_t setId, const char* columns, bool isDouble, int32_t count, const void* data) = 0;
    // The library is being unloaded and the solver goes with it. Threads the solver runs must
    // end without being waited for: on Windows the unload holds the loader lock they need to end.
    virtual void PrepareUnload() {}
    // Looks at the current displacement of every calculated node for values that are not finite.
    // Solvers without a look of their own cannot.
    virtual FieldCheckInfo CheckField() { ZEMRA_THROW(SolverMessages::InvalidArgument); }
    // Writes the field as a VTK image file; `output` lists components as a DUMP does ("u0v0w0").
    // Solvers without a dump view of their own cannot.
    virtual void WriteSnapshot(const char* /*fileName*/, const char* /*output*/, int32_t /*planeAxis*/,
                               int32_t /*planeCoordinate*/)
    {
        ZEMRA_THROW(SolverMessages::InvalidArgument);
    }
};
