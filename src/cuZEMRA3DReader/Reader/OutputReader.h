#pragma once
#include "cuZEMRA3DReader/Reader/ReaderCore.h"
#include "cuZEMRA3DReader/ReaderExport.h"

class FileProperties;
class Model;

// SENSOR, DUMP, SET and DAMPING sections.
class READER_API OutputReader : public virtual ReaderCore {
public:
    ~OutputReader() override;

protected:
    void ReadSensorSection(Model& model);
    void ReadDumpSection(Model& model);
    void ReadSetSection(Model& model);
    void ReadDampingSection(Model& model, bool cubesOnly);

private:
    // Properties that sensors and dumps share: filename, writemode, notation, fileformat.
    void ReadFileProperty(int property, FileProperties& file);
};
