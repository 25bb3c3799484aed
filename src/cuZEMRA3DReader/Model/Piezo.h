#pragma once
#include <cstdint>
#include <map>

#include "cuZEMRA3DReader/Model/PiezoData.h"
#include "cuZEMRA3DReader/Model/SharedProperties.h"
#include "cuZEMRA3DReader/ReaderExport.h"

class Table;

// A piezo patch: points in one plane, each driven by its own tables or interpolated.
class READER_API Piezo : public SharedProperties {
public:
    Piezo() = default;
    ~Piezo();
    Piezo(const Piezo&) = delete;
    Piezo& operator=(const Piezo&) = delete;

    int16_t directionX = 0;  // normal of the patch: exactly one is 1
    int16_t directionY = 0;
    int16_t directionZ = 0;
    int32_t startStep = 0;
    uint64_t sampleCount = 0;  // common to all tables of the piezo
    double amplitude = 1.0;
    PiezoData data;
    int32_t method = 0;                  // 1 force, 2 absolute
    std::map<int, Table*> tables;        // owned
    std::map<int, bool> requiredTables;  // referenced by points; true once matched
};
