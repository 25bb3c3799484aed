#pragma once
#include <map>
#include <string>

#include "cuZEMRA3DReader/Reader/ReaderCore.h"
#include "cuZEMRA3DReader/ReaderExport.h"

class FileProperties;
class Model;

// SENSOR, DUMP, SET, DAMPING and ABSORBING sections.
class READER_API OutputReader : public virtual ReaderCore {
public:
    ~OutputReader() override;

protected:
    void ReadSensorSection(Model& model);
    void ReadDumpSection(Model& model);
    void ReadSetSection(Model& model);
    void ReadDampingSection(Model& model, bool cubesOnly);
    void ReadAbsorbingSection(Model& model);

private:
    // Properties that sensors and dumps share: filename, writemode, notation, fileformat.
    void ReadFileProperty(int property, FileProperties& file);
    template <class Record, class ReadOwn, class OwnGiven>
    void ReadOutputSection(std::map<int, Record>& records, const char* keywords, int ownCount,
                           const ExceptionMessage& idReused, ReadOwn readOwn, OwnGiven ownGiven);
    // A list of output keywords from the current token on; `accept` adds one to the output, or
    // returns false at the first keyword that is not one (the next property).
    template <class Accept>
    void ReadOutputList(std::string& output, const ExceptionMessage& expected, Accept accept);
};
