#include "cuZEMRA3DReader/Results/ResultsMat.h"

#include <bit>
#include <cstring>
#include <new>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/ReaderMessages.h"

static_assert(std::endian::native == std::endian::little, "MAT files are read in native byte order");

namespace {

constexpr uint32_t TypeInt8 = 1;
constexpr uint32_t TypeInt16 = 3;
constexpr uint32_t TypeInt32 = 5;
constexpr uint32_t TypeUInt32 = 6;
constexpr uint32_t TypeDouble = 9;
constexpr uint32_t TypeMatrix = 14;

uint32_t Word(const uint8_t* bytes, int index)
{
    uint32_t v;
    std::memcpy(&v, bytes + 4 * index, 4);
    return v;
}

}  // namespace

ResultsMat::ResultsMat(const std::string& resultsPath) : Results(resultsPath) {}

ResultsMat::~ResultsMat() = default;

void ResultsMat::ReadExactly(std::FILE* file, void* into, uint64_t size)
{
    // Checked first, so that a matrix claiming more than the file holds allocates nothing.
    if (size > remaining || std::fread(into, 1, size, file) != size)
        ZEMRA_THROW(ReaderMessages::ErrorReadingResultsFile, path.c_str());
    remaining -= size;
}

void ResultsMat::Read(std::FILE* file, uint64_t fileSize, float* progress)
{
    remaining = fileSize > 128 ? fileSize - 128 : 0;
    float valuesProgress = 0;
    ReportProgress(progress, 0);
    for (;;) {
        uint8_t head[40];
        const std::size_t got = std::fread(head, 1, sizeof head, file);
        if (got == 0)
            break;
        if (got < sizeof head)
            ZEMRA_THROW(ReaderMessages::ErrorReadingResultsFile, path.c_str());
        remaining -= std::min<uint64_t>(remaining, got);

        if (Word(head, 0) != TypeMatrix)
            ZEMRA_THROW(ReaderMessages::MatrixExpected);
        const uint32_t elementBytes = Word(head, 1);
        if (Word(head, 2) != TypeUInt32 || Word(head, 3) != 8 || Word(head, 4) != 6 || Word(head, 5) != 0
            || Word(head, 6) != TypeInt32 || Word(head, 7) != 8)
            ZEMRA_THROW(ReaderMessages::UnsupportedMatrixFormat);
        const uint32_t matrixRows = Word(head, 8);
        const uint32_t matrixColumns = Word(head, 9);

        uint8_t tag[8];
        ReadExactly(file, tag, 4);
        uint32_t nameLength;
        uint64_t nameBytes;  // what the name sub-element occupies
        uint64_t nameRead;   // bytes of the name field to read
        if (Word(tag, 0) == TypeInt8) {
            ReadExactly(file, &nameLength, 4);
            if (nameLength > MaxNameLength)
                ZEMRA_THROW(ReaderMessages::VarNameTooLong);
            nameRead = (uint64_t{nameLength} + 7) / 8 * 8;
            nameBytes = 8 + nameRead;
        } else {
            if ((Word(tag, 0) & 0xFFFF) != TypeInt8)
                ZEMRA_THROW(ReaderMessages::VarNameExpected);
            nameLength = Word(tag, 0) >> 16;
            nameRead = 4;
            nameBytes = 8;
        }
        char nameField[MaxNameLength + 9] = {};
        ReadExactly(file, nameField, nameRead);
        const std::string name(nameField, strnlen(nameField, std::min<uint64_t>(nameLength, nameRead)));

        ReadExactly(file, tag, 8);
        const uint32_t dataType = Word(tag, 0);
        const uint32_t dataBytes = Word(tag, 1);
        if (dataType != TypeDouble && dataType != TypeInt16)
            ZEMRA_THROW(ReaderMessages::UnsupportedDataFormat);
        const uint64_t cells = uint64_t{matrixRows} * matrixColumns;
        if (dataBytes != cells * (dataType == TypeDouble ? 8 : 2))
            ZEMRA_THROW(ReaderMessages::InvalidDataBlockSize, name.c_str());
        if (elementBytes != 40 + nameBytes + dataBytes)
            ZEMRA_THROW(ReaderMessages::InvalidWholeBlockSize, name.c_str());

        if (dataType == TypeDouble) {
            if (valuesRead)
                ZEMRA_THROW(ReaderMessages::TooManyVariablesDefined);
            if (matrixColumns > MaxValueColumns)
                ZEMRA_THROW(ReaderMessages::TooManyColumnsMat);
            valuesRead = true;
            valueColumns = matrixColumns;
            rows = matrixRows;
            if (uint64_t{rows} * 8 * valueColumns > remaining)
                ZEMRA_THROW(ReaderMessages::ErrorReadingResultsFile, path.c_str());
            try {
                values.resize(valueColumns);
                for (auto& column : values)
                    column.resize(rows);
            } catch (const std::bad_alloc&) {
                ZEMRA_THROW(ReaderMessages::OutOfMemory);
            }
            for (auto& column : values) {
                ReadExactly(file, column.data(), uint64_t{rows} * 8);
                valuesProgress += 80.0f / static_cast<float>(valueColumns);
                ReportProgress(progress, valuesProgress + (indicesRead ? 20.0f : 0.0f));
            }
        } else {
            if (indicesRead)
                ZEMRA_THROW(ReaderMessages::TooManyVariablesDefined);
            indicesRead = true;
            indexColumns = matrixColumns;
            indexRows = matrixRows;
            if (cells * 2 > remaining)
                ZEMRA_THROW(ReaderMessages::ErrorReadingResultsFile, path.c_str());
            try {
                indices.resize(cells);
            } catch (const std::bad_alloc&) {
                ZEMRA_THROW(ReaderMessages::OutOfMemory);
            }
            ReadExactly(file, indices.data(), cells * 2);
            ReportProgress(progress, 20.0f + valuesProgress);
        }
    }
    if (std::ferror(file))
        ZEMRA_THROW(ReaderMessages::ErrorReadingResultsFile, path.c_str());

    // A values matrix alone is a sensor file (or a dump saved without coordinates) and is read
    // as such; coordinates must come with values for each of their rows.
    if (indicesRead && indexRows != rows)
        ZEMRA_THROW(ReaderMessages::DifferentRowCount);
    if (indexColumns >= 3)
        BuildLookup(rows, [this](unsigned column, uint32_t row) { return Index(column, row); });
}
