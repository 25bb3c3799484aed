#include "cuZEMRA3DReader/Results/ResultsMat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/ReaderMessages.h"

static_assert(std::endian::native == std::endian::little, "MAT files are read in native byte order");

namespace {

constexpr uint32_t TypeInt8 = 1;
constexpr uint32_t TypeUInt8 = 2;
constexpr uint32_t TypeInt16 = 3;
constexpr uint32_t TypeUInt16 = 4;
constexpr uint32_t TypeInt32 = 5;
constexpr uint32_t TypeUInt32 = 6;
constexpr uint32_t TypeSingle = 7;
constexpr uint32_t TypeDouble = 9;
constexpr uint32_t TypeInt64 = 12;
constexpr uint32_t TypeUInt64 = 13;
constexpr uint32_t TypeMatrix = 14;
constexpr uint32_t TypeCompressed = 15;

constexpr uint32_t ClassDouble = 6;
constexpr uint32_t ClassInt8 = 8;
constexpr uint32_t ClassUInt64 = 15;

uint32_t Word(const uint8_t* bytes, int index)
{
    uint32_t v;
    std::memcpy(&v, bytes + 4 * index, 4);
    return v;
}

// What a matrix the reader refuses is, for its message.
const char* Kind(uint32_t flags)
{
    if (flags & 0x800)
        return "complex numbers";
    if (flags & 0x200)
        return "a logical matrix";
    if (flags & 0x400)
        return "a global variable";
    static const char* const names[] = {"a matrix of unknown class",
                                        "a cell array",
                                        "a struct",
                                        "an object",
                                        "a char array",
                                        "a sparse matrix",
                                        "double",
                                        "single precision (save it as double)"};
    const uint32_t c = flags & 0xFF;
    return c < sizeof names / sizeof names[0] ? names[c] : names[0];
}

// Bytes of one element of an integer data type; 0 for any other type.
uint32_t IntegerSize(uint32_t type)
{
    switch (type) {
    case TypeInt8:
    case TypeUInt8:
        return 1;
    case TypeInt16:
    case TypeUInt16:
        return 2;
    case TypeInt32:
    case TypeUInt32:
        return 4;
    case TypeInt64:
    case TypeUInt64:
        return 8;
    default:
        return 0;
    }
}

// Element `i` of integer data of `type`, as a double (exact up to 2^53).
double IntegerAt(const uint8_t* data, uint32_t type, uint64_t i)
{
    switch (type) {
    case TypeInt8:
        return static_cast<int8_t>(data[i]);
    case TypeUInt8:
        return data[i];
    default:
        break;
    }
    const uint32_t size = IntegerSize(type);
    uint64_t raw = 0;
    std::memcpy(&raw, data + i * size, size);
    switch (type) {
    case TypeInt16:
        return static_cast<int16_t>(raw);
    case TypeUInt16:
        return static_cast<uint16_t>(raw);
    case TypeInt32:
        return static_cast<int32_t>(raw);
    case TypeUInt32:
        return static_cast<uint32_t>(raw);
    case TypeInt64:
        return static_cast<double>(static_cast<int64_t>(raw));
    default:
        return static_cast<double>(raw);
    }
}

// The columns of a rows x columns matrix. Without columns none is built: the prototype column would
// still be sized by the rows the header claims, which no byte of the file backs.
std::vector<std::vector<double>> Columns(uint32_t rows, uint32_t columns)
{
    if (columns == 0)
        return {};
    return std::vector<std::vector<double>>(columns, std::vector<double>(rows));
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

bool ResultsMat::Matrix::WholeInt16() const
{
    for (const auto& column : real)
        for (const double v : column)
            if (!(v == std::trunc(v) && v >= -32768 && v <= 32767))
                return false;
    return true;
}

void ResultsMat::Matrix::MakeWhole()
{
    whole.clear();
    whole.reserve(uint64_t{rows} * columns);
    for (const auto& column : real)
        for (const double v : column)
            whole.push_back(static_cast<int16_t>(v));
    real.clear();
    isWhole = true;
}

void ResultsMat::Matrix::MakeReal()
{
    real = Columns(rows, columns);
    for (uint32_t c = 0; c < columns; ++c)
        for (uint32_t r = 0; r < rows; ++r)
            real[c][r] = whole[uint64_t{c} * rows + r];
    whole.clear();
    isWhole = false;
}

void ResultsMat::Read(std::FILE* file, uint64_t fileSize, float* progress)
{
    remaining = fileSize > 128 ? fileSize - 128 : 0;
    float valuesProgress = 0;
    ReportProgress(progress, 0);
    std::vector<Matrix> matrices;
    for (;;) {
        uint8_t head[40];
        const std::size_t got = std::fread(head, 1, sizeof head, file);
        if (got == 0)
            break;
        if (got < sizeof head)
            ZEMRA_THROW(ReaderMessages::ErrorReadingResultsFile, path.c_str());
        remaining -= std::min<uint64_t>(remaining, got);

        if (Word(head, 0) == TypeCompressed)
            ZEMRA_THROW(ReaderMessages::MatCompressed);
        if (Word(head, 0) != TypeMatrix)
            ZEMRA_THROW(ReaderMessages::MatrixExpected);
        const uint32_t elementBytes = Word(head, 1);
        const uint32_t flags = Word(head, 4);
        // The flags' second word counts the elements of a sparse matrix only: Octave writes 1 there.
        if (Word(head, 2) != TypeUInt32 || Word(head, 3) != 8 || Word(head, 6) != TypeInt32 || Word(head, 7) != 8)
            ZEMRA_THROW(ReaderMessages::UnsupportedMatrixFormat);
        // Class double, as the library writes; integer classes hold coordinates.
        if (flags != ClassDouble && !(flags >= ClassInt8 && flags <= ClassUInt64))
            ZEMRA_THROW(ReaderMessages::MatClassNamed, Kind(flags));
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
        Matrix m;
        m.name.assign(nameField, strnlen(nameField, std::min<uint64_t>(nameLength, nameRead)));
        m.rows = matrixRows;
        m.columns = matrixColumns;

        ReadExactly(file, tag, 8);
        uint32_t dataType = Word(tag, 0);
        uint32_t dataBytes = Word(tag, 1);
        uint64_t dataField;  // what the data sub-element occupies after its tag
        uint8_t small[4] = {};
        // The small element form: type and size in one word, up to 4 bytes of data in the next.
        const bool compact = (dataType >> 16) != 0;
        if (compact) {
            dataBytes = dataType >> 16;
            dataType &= 0xFFFF;
            std::memcpy(small, tag + 4, 4);
            dataField = 0;
        } else {
            dataField = dataBytes;
        }
        if (dataType == TypeSingle)
            ZEMRA_THROW(ReaderMessages::MatSinglePrecision, m.name.c_str(), m.name.c_str());
        const uint32_t integerSize = IntegerSize(dataType);
        if (dataType != TypeDouble && integerSize == 0)
            ZEMRA_THROW(ReaderMessages::UnsupportedDataFormat);
        const uint64_t cells = uint64_t{matrixRows} * matrixColumns;
        const uint64_t elementSize = dataType == TypeDouble ? 8 : integerSize;
        if (dataBytes != cells * elementSize || (compact && dataBytes > 4))
            ZEMRA_THROW(ReaderMessages::InvalidDataBlockSize, m.name.c_str());
        // The library writes no padding after the data; other writers pad it to 8 bytes.
        const uint64_t padding = elementBytes == 40 + nameBytes + dataField ? 0 : (8 - dataField % 8) % 8;
        if (compact ? elementBytes != 40 + nameBytes
                    : elementBytes != 40 + nameBytes + dataField + padding || (padding != 0 && dataType == TypeDouble))
            ZEMRA_THROW(ReaderMessages::InvalidWholeBlockSize, m.name.c_str());
        if (matrices.size() == 2)
            ZEMRA_THROW(ReaderMessages::MatTooManyNamed);
        // A matrix without rows holds no byte, so the file cannot bound its columns: more than
        // values can have are refused.
        if (m.rows == 0 && m.columns > MaxValueColumns)
            ZEMRA_THROW(ReaderMessages::TooManyColumnsMat);

        if (dataType == TypeDouble) {
            if (uint64_t{m.rows} * 8 * m.columns > remaining)
                ZEMRA_THROW(ReaderMessages::ErrorReadingResultsFile, path.c_str());
            try {
                m.real = Columns(m.rows, m.columns);
            } catch (const std::bad_alloc&) {
                ZEMRA_THROW(ReaderMessages::OutOfMemory);
            }
            const bool first =
                !std::any_of(matrices.begin(), matrices.end(), [](const Matrix& o) { return !o.isWhole; });
            for (auto& column : m.real) {
                ReadExactly(file, column.data(), uint64_t{m.rows} * 8);
                if (first) {
                    valuesProgress += 80.0f / static_cast<float>(m.columns);
                    ReportProgress(progress, valuesProgress + (matrices.empty() ? 0.0f : 20.0f));
                }
            }
        } else if (dataType == TypeInt16 && !compact) {
            if (cells * 2 > remaining)
                ZEMRA_THROW(ReaderMessages::ErrorReadingResultsFile, path.c_str());
            try {
                m.whole.resize(cells);
            } catch (const std::bad_alloc&) {
                ZEMRA_THROW(ReaderMessages::OutOfMemory);
            }
            ReadExactly(file, m.whole.data(), cells * 2);
            m.isWhole = true;
            m.int16Data = true;
        } else {
            // Other integers (as MATLAB and Octave store doubles that hold whole numbers, and
            // integer classes): kept as 16-bit numbers where they fit, as doubles otherwise.
            std::vector<uint8_t> data;
            if (compact) {
                data.assign(small, small + dataBytes);
            } else {
                if (dataBytes > remaining)
                    ZEMRA_THROW(ReaderMessages::ErrorReadingResultsFile, path.c_str());
                try {
                    data.resize(dataBytes);
                } catch (const std::bad_alloc&) {
                    ZEMRA_THROW(ReaderMessages::OutOfMemory);
                }
                ReadExactly(file, data.data(), dataBytes);
            }
            try {
                m.real = Columns(m.rows, m.columns);
            } catch (const std::bad_alloc&) {
                ZEMRA_THROW(ReaderMessages::OutOfMemory);
            }
            for (uint32_t c = 0; c < m.columns; ++c)
                for (uint32_t r = 0; r < m.rows; ++r)
                    m.real[c][r] = IntegerAt(data.data(), dataType, uint64_t{c} * m.rows + r);
            if (m.WholeInt16())
                m.MakeWhole();
        }
        if (padding > 0) {
            uint8_t skipped[8];
            ReadExactly(file, skipped, padding);
        }
        if (m.isWhole)
            ReportProgress(progress, 20.0f + valuesProgress);
        matrices.push_back(std::move(m));
    }
    if (std::ferror(file))
        ZEMRA_THROW(ReaderMessages::ErrorReadingResultsFile, path.c_str());
    Assign(matrices);

    // A values matrix alone is a sensor file (or a dump saved without coordinates) and is read
    // as such; coordinates must come with values for each of their rows.
    if (indicesRead && indexRows != rows)
        ZEMRA_THROW(ReaderMessages::DifferentRowCount);
    if (indexColumns >= 3)
        BuildLookup(rows, [this](unsigned column, uint32_t row) { return Index(column, row); });
}

// Which matrix holds what: the double one the values and the 16-bit one the coordinates, as the
// library writes them; otherwise the one named `coords`, or the only one of whole numbers, is
// the coordinates.
void ResultsMat::Assign(std::vector<Matrix>& matrices)
{
    Matrix* coords = nullptr;
    Matrix* vals = nullptr;
    if (matrices.size() == 1) {
        // Alone, 16-bit data are coordinates (without values to go with them); anything else values.
        (matrices[0].int16Data ? coords : vals) = &matrices[0];
    } else if (matrices.size() == 2) {
        Matrix& a = matrices[0];
        Matrix& b = matrices[1];
        const bool aNamed = a.name == "coords", bNamed = b.name == "coords";
        // Coordinates are whole numbers of 16 bits, at least x, y and z.
        const bool aWhole = a.columns >= 3 && (a.isWhole || a.WholeInt16());
        const bool bWhole = b.columns >= 3 && (b.isWhole || b.WholeInt16());
        if (a.int16Data != b.int16Data && (a.int16Data ? !b.isWhole : !a.isWhole))
            coords = a.int16Data ? &a : &b;  // as the library writes them
        else if (aNamed != bNamed && (aNamed ? aWhole : bWhole))
            coords = aNamed ? &a : &b;
        else if (a.isWhole != b.isWhole && (a.isWhole ? aWhole : bWhole))
            coords = a.isWhole ? &a : &b;
        else if (!a.isWhole && aWhole != bWhole)
            coords = aWhole ? &a : &b;
        else if (a.isWhole)
            ZEMRA_THROW(ReaderMessages::TooManyVariablesDefined);
        else
            ZEMRA_THROW(ReaderMessages::MatTwoDoubles, a.name.c_str(), b.name.c_str());
        vals = coords == &a ? &b : &a;
    }
    if (vals) {
        if (vals->isWhole)
            vals->MakeReal();
        if (vals->columns > MaxValueColumns)
            ZEMRA_THROW(ReaderMessages::TooManyColumnsMat);
        valuesRead = true;
        valueColumns = vals->columns;
        rows = vals->rows;
        values = std::move(vals->real);
    }
    if (coords) {
        if (!coords->isWhole)
            coords->MakeWhole();
        indicesRead = true;
        indexColumns = coords->columns;
        indexRows = coords->rows;
        indices = std::move(coords->whole);
    }
}
