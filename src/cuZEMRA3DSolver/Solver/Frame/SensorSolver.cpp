#include "cuZEMRA3DSolver/Solver/Frame/SensorSolver.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorRuntime.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"

SensorRuntime& SensorSolver::FindSensor(int32_t sensorId)
{
    SensorRuntime* sensor = SensorById(sensorId);
    if (!sensor)
        ZEMRA_THROW(SolverMessages::SensorNotFound);
    return *sensor;
}

const void* SensorSolver::GetSensorData(int32_t sensorId, bool* isDouble, uint32_t* columns, int32_t* rows)
{
    const SensorRuntime& sensor = FindSensor(sensorId);
    *isDouble = sensor.DoublePrecision();
    *columns = sensor.ComponentCount();
    *rows = int32_t(sensor.RowCount());
    return sensor.Data();
}

void SensorSolver::SaveSensorData(int32_t sensorId)
{
    FindSensor(sensorId).Save(Progress());
}

void SensorSolver::ClearSensorBuffer(int32_t sensorId)
{
    FindSensor(sensorId).Clear();
}
