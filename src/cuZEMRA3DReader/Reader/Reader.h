#pragma once
#include <cstdint>
#include <string>

#include "cuZEMRA3DReader/Model/Actuator.h"
#include "cuZEMRA3DReader/Reader/SectionReader.h"
#include "cuZEMRA3DReader/ReaderExport.h"

class Model;
class Table;

// Reads an analysis file into a Model: either the whole analysis, or only the cube and
// damping-cube lists (for viewing).
class READER_API Reader : public SectionReader {
public:
    Reader(const std::string& path, bool cubesOnly);
    ~Reader() override;

    // Fills model, which the caller constructed and owns. Excitation tables hold doubles or floats.
    void Execute(Model* model, bool doublePrecision);
    // While cubes are read, *counter follows how many have been read (for a progress display).
    void TraceCurrentCube(uint64_t* counter) { cubeCounter = counter; }

private:
    void SetPath();
    void Execute_ReadWholeModel(bool doublePrecision);
    void Execute_ReadOnlyCubes();
    void ProcessSection(bool doublePrecision);
    void CheckAnalysisSection() const;
    void CheckMaterialsSection() const;
    void CheckCubesSection() const;
    void ValidateRequirements() const;
    void CheckRequiredTables();
    void GenerateTables(bool doublePrecision);
    static void GenerateTableValues(const Actuator::Definition& definition, Table& table, double timeStep);
    void AssignTables();

    Model* model = nullptr;
    bool cubesOnly;
    uint64_t* cubeCounter = nullptr;
    std::string path;
    bool analysisRead = false;
    bool materialsRead = false;
    bool cubesRead = false;
    bool dampingRead = false;
    bool absorbingRead = false;
    std::string fullPath;
};
