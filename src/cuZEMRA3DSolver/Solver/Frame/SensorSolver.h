#pragma once
#include <cstdint>

#include "cuZEMRA3DSolver/Solver/Frame/Solver.h"

class SensorRuntime;
class SolverState;

// A solver whose sensors are SensorRuntimes found by id: reading, saving and clearing a sensor
// are the same whoever keeps them.
class SensorSolver : public Solver {
public:
    const void* GetSensorData(int32_t sensorId, bool* isDouble, uint32_t* columns, int32_t* rows) override;
    void SaveSensorData(int32_t sensorId) override;
    void ClearSensorBuffer(int32_t sensorId) override;

protected:
    // Code 23 when no sensor has the id.
    SensorRuntime& FindSensor(int32_t sensorId);
    // Null when no sensor has the id.
    virtual SensorRuntime* SensorById(int32_t sensorId) = 0;
    // The library's progress record, or a private one when the solver was built without it.
    virtual SolverState& Progress() = 0;
};
