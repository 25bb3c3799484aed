/*
 * Writes the header, the matrix head and then the values as doubles, whatever precision they were
 * recorded in. The samples lie row after row while a MAT matrix is stored column after column, so
 * the values are picked across the rows and passed on in chunks.
 */
#include "cuZEMRA3DSolver/Solver/Recording/SensorMat.h"

#include <ctime>
#include <vector>

#include "cuZEMRA3DReader/Model/FileProperties.h"
#include "cuZEMRA3DSolver/Solver/Recording/MatFile.h"
#include "cuZEMRA3DSolver/Solver/Recording/OutputFile.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorBuffer.h"

namespace {

bool AsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

constexpr std::size_t ChunkValues = 65536;

}  // namespace

std::string SensorMat::VariableName(const std::string& fileName)
{
    // Without a dot, rfind gives npos and the whole name is kept; `a.b.txt` becomes `a_b`.
    std::string name = fileName.substr(0, fileName.rfind('.'));
    if (name.empty())
        name = "noname";
    for (char& c : name)
        if (!AsciiAlnum(c))
            c = '_';
    if (name[0] >= '0' && name[0] <= '9')
        name.insert(0, 1, '_');
    return name;
}

void SensorMat::Write(const uint8_t* values, uint32_t count, bool doublePrecision, const std::string& codes,
                      const FileProperties& file)
{
    const auto columns = static_cast<uint32_t>(codes.size());
    // An incomplete last row is left out: 7 values in 3 columns make 2 rows.
    const uint32_t rows = columns ? count / columns : 0;
    // Built before the file is opened: a matrix too large for the format creates no file.
    const auto head = MatFile::ElementHead(rows, columns, VariableName(file.name), MatFile::Double);

    // The binary flag makes OutputFile treat append mode as overwrite.
    OutputFile out(file.name, static_cast<OutputFile::Mode>(file.writeMode), true);
    const auto header = MatFile::Header(std::time(nullptr));
    out.Write(header.data(), header.size());
    out.Write(head.data(), head.size());

    std::vector<double> chunk;
    chunk.reserve(ChunkValues);
    for (uint32_t c = 0; c < columns; ++c) {
        // Steps down one column: with 3 columns, row 2 of column 1 is value 7.
        for (uint32_t r = 0; r < rows; ++r) {
            chunk.push_back(SensorBuffer::ValueAt(values, std::size_t{r} * columns + c, doublePrecision));
            if (chunk.size() == ChunkValues) {
                out.Write(chunk.data(), chunk.size() * sizeof(double));
                chunk.clear();
            }
        }
    }
    // The remainder may be empty, which Write accepts.
    out.Write(chunk.data(), chunk.size() * sizeof(double));
    out.Close();
}
