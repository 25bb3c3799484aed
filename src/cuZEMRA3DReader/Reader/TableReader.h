#pragma once
#include <memory>

#include "cuZEMRA3DReader/Reader/ReaderCore.h"
#include "cuZEMRA3DReader/ReaderExport.h"

class Model;
class Table;

// The table block shared by TABLE sections and the tables of a piezo.
class READER_API TableReader : public virtual ReaderCore {
public:
    ~TableReader() override;

protected:
    // Reads a block up to its end; the table returned is complete.
    std::unique_ptr<Table> ReadTableBlock(bool doublePrecision);
    void ReadTableSection(Model& model, bool doublePrecision);
};
