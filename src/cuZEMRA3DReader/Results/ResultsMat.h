#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cuZEMRA3DReader/Results/Results.h"

// Results of a MAT file: at most one double matrix (the values, up to 9 columns, each column one
// array) and one 16-bit integer matrix (the indices, column after column). Written by other
// programs, the coordinates may also come as doubles (named `coords`, or the only matrix of whole
// numbers) or in other integer types, and the data padded to 8 bytes.
class READER_API ResultsMat : public Results {
public:
    static constexpr unsigned MaxValueColumns = 9;
    static constexpr uint32_t MaxNameLength = 4095;

    explicit ResultsMat(const std::string& path);
    ~ResultsMat() override;

    // Reads the matrices from `file`, positioned after the 128-byte header; `fileSize` bounds
    // what a matrix may claim. Stores the progress (percent) in `progress` if given.
    void Read(std::FILE* file, uint64_t fileSize, float* progress);

    bool ValuesDefined() override { return valuesRead; }
    bool IndicesDefined() override { return indicesRead; }
    int IndexGet(unsigned column, unsigned row) override { return Index(column, row); }
    using Results::ValueGet;
    double ValueGet(unsigned column, unsigned row) override { return values[column][row]; }
    unsigned RowCount() const override { return rows; }
    unsigned ValuesColCount() const override { return valueColumns; }
    unsigned IndicesColCount() const override { return indexColumns; }

protected:
    double StoredValue(unsigned column, uint32_t row) const override { return values[column][row]; }

private:
    int Index(unsigned column, unsigned row) const { return indices[std::size_t{column} * indexRows + row]; }
    // A matrix as read, before it is known to hold the values or the coordinates.
    struct Matrix {
        std::string name;
        uint32_t rows = 0, columns = 0;
        bool isWhole = false;
        bool int16Data = false;                 // stored as 16-bit integers, as the library writes coordinates
        std::vector<std::vector<double>> real;  // by column, when not whole
        std::vector<int16_t> whole;             // column after column
        bool WholeInt16() const;                // every real value a whole number that int16 holds
        void MakeWhole();
        void MakeReal();
    };

    // Reads exactly `size` bytes or raises "Unable to read ... results file."
    void ReadExactly(std::FILE* file, void* into, uint64_t size);
    void Assign(std::vector<Matrix>& matrices);

    bool valuesRead = false;
    bool indicesRead = false;
    unsigned rows = 0;
    unsigned valueColumns = 0;
    unsigned indexColumns = 0;
    unsigned indexRows = 0;
    std::vector<std::vector<double>> values;
    std::vector<int16_t> indices;
    uint64_t remaining = 0;  // bytes of the file not yet read
};
