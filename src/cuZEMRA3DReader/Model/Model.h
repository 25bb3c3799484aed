#pragma once
#include <map>
#include <vector>

#include "cuZEMRA3DReader/Model/Absorbing.h"
#include "cuZEMRA3DReader/Model/Actuator.h"
#include "cuZEMRA3DReader/Model/Bounds.h"
#include "cuZEMRA3DReader/Model/Cubes.h"
#include "cuZEMRA3DReader/Model/Dump.h"
#include "cuZEMRA3DReader/Model/MaterialRepository.h"
#include "cuZEMRA3DReader/Model/Piezo.h"
#include "cuZEMRA3DReader/Model/Sensor.h"
#include "cuZEMRA3DReader/Model/Set.h"
#include "cuZEMRA3DReader/Model/Table.h"
#include "cuZEMRA3DReader/ReaderExport.h"

// One analysis in memory. Owns its cube arrays, tables, sets and piezos.
class READER_API Model {
public:
    Model();
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    double cellSize = 0.0;
    double timeStep = 0.0;          // seconds
    double startTime = 0.0;         // seconds
    double roomTemperature = 25.0;  // degrees Celsius
    MaterialRepository materials;
    Bounds bounds;  // of all cubes and damping cubes
    Cubes cubes;
    std::vector<Actuator> actuators;     // file order
    std::vector<Piezo*> piezos;          // file order; owned
    std::map<int, Sensor> sensors;       // by ID
    std::map<int, Dump> dumps;           // by ID
    std::map<int, Table*> tables;        // TABLE sections and generated tables; owned
    std::map<int, bool> requiredTables;  // false: referenced by an actuator; true: defined
    std::map<int, Set*> sets;            // owned
    Absorbing absorbing;                 // the ABSORBING section; no faces without one
};
