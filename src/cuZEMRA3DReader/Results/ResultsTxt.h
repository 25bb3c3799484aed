#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cuZEMRA3DReader/Results/Results.h"

// Results of a tab-separated text file, kept in 1 MiB blocks of rows so that nothing moves while
// the file is read.
class READER_API ResultsTxt : public Results {
public:
    static constexpr std::size_t BlockBytes = 1 << 20;
    static constexpr std::size_t MaxBlocks = 4096;
    static constexpr std::size_t MaxLine = 65535;

    explicit ResultsTxt(const std::string& path);
    ~ResultsTxt() override;

    // Reads the whole file, storing the progress (percent) in `progress` if given.
    void Read(float* progress);

    bool ValuesDefined() override { return rows > 0; }
    bool IndicesDefined() override { return rows > 0 && indexColumns > 0; }
    int IndexGet(unsigned column, unsigned row) override { return Index(column, row); }
    using Results::ValueGet;
    double ValueGet(unsigned column, unsigned row) override { return Value(column, row); }
    unsigned RowCount() const override { return rows; }
    unsigned ValuesColCount() const override { return valueColumns; }
    unsigned IndicesColCount() const override { return indexColumns; }

protected:
    double StoredValue(unsigned column, uint32_t row) const override { return Value(column, row); }

private:
    double Value(unsigned column, unsigned row) const
    {
        return valueBlocks[row / valueRowsPerBlock][std::size_t{row % valueRowsPerBlock} * valueColumns + column];
    }
    int Index(unsigned column, unsigned row) const
    {
        return indexBlocks[row / indexRowsPerBlock][std::size_t{row % indexRowsPerBlock} * indexColumns + column];
    }
    void ReadHeader(char* line);
    void ReadRow(char* line, int lineNumber);
    void AppendRow();

    unsigned rows = 0;
    unsigned valueColumns = 0;
    unsigned indexColumns = 0;
    std::size_t valueRowsPerBlock = 0;
    std::size_t indexRowsPerBlock = 0;
    std::vector<std::unique_ptr<double[]>> valueBlocks;
    std::vector<std::unique_ptr<int16_t[]>> indexBlocks;
    std::vector<double> rowValues;  // the row being parsed
    std::vector<int16_t> rowIndices;
};
