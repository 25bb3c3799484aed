#pragma once
#include "cuZEMRA3DReader/Reader/TableReader.h"
#include "cuZEMRA3DReader/ReaderExport.h"

class Model;
class Piezo;

// PIEZO sections: the patch, its points and its own tables.
class READER_API PiezoReader : public TableReader {
public:
    ~PiezoReader() override;

protected:
    void ReadPiezoSection(Model& model, bool doublePrecision);

private:
    void ReadPiezoPoints(Piezo& piezo, uint64_t count);
};
