#pragma once
#include <cstdint>
#include <vector>

#include "cuZEMRA3DReader/Reader/ActuatorReader.h"
#include "cuZEMRA3DReader/Reader/OutputReader.h"
#include "cuZEMRA3DReader/Reader/PiezoReader.h"
#include "cuZEMRA3DReader/ReaderExport.h"

class Model;

// All section readers together, plus the ANALYSIS, MATERIALS and CUBES sections.
class READER_API SectionReader : public ActuatorReader, public OutputReader, public PiezoReader {
public:
    ~SectionReader() override;

    // The MATERIALS format (0 velocities, 1 Young's modulus and Poisson's ratio, 2 temperature
    // coefficients) each material was written in, by position; 0 for the built-in air. The model
    // keeps only the values, and the advice about a wrong unit names what the file wrote.
    const std::vector<int>& MaterialFormats() const { return materialFormats; }

protected:
    void ReadAnalysisSection(Model& model);
    void ReadMaterialsSection(Model& model);
    // counter, when set, follows the number of cubes read.
    void ReadCubesSection(Model& model, bool cubesOnly, uint64_t* counter);

private:
    std::vector<int> materialFormats = {0};
    void ReadCubeList(Model& model, bool cubesOnly, uint64_t count, bool withTemperatures, uint64_t* counter);
};
