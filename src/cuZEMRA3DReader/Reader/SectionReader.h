#pragma once
#include <cstdint>

#include "cuZEMRA3DReader/Reader/ActuatorReader.h"
#include "cuZEMRA3DReader/Reader/OutputReader.h"
#include "cuZEMRA3DReader/Reader/PiezoReader.h"
#include "cuZEMRA3DReader/ReaderExport.h"

class Model;

// All section readers together, plus the ANALYSIS, MATERIALS and CUBES sections.
class READER_API SectionReader : public ActuatorReader, public OutputReader, public PiezoReader {
public:
    ~SectionReader() override;

protected:
    void ReadAnalysisSection(Model& model);
    void ReadMaterialsSection(Model& model);
    // counter, when set, follows the number of cubes read.
    void ReadCubesSection(Model& model, bool cubesOnly, uint64_t* counter);

private:
    void ReadCubeList(Model& model, bool cubesOnly, uint64_t count, bool withTemperatures, uint64_t* counter);
};
