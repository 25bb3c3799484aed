#include "cuZEMRA3DReader/Results/ResultsTxt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/ReaderMessages.h"

namespace {

bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What a literal too large or too small for a double stands for: +-infinity when its first
// significant digit lies at 10^0 or above (only an overflow can then be out of range), else +-0.
double OutOfRange(const char* begin, const char* end, bool negative)
{
    const char* e = begin;
    while (e < end && *e != 'e' && *e != 'E')
        ++e;
    long long exponent = 0;
    if (e + 1 < end) {
        const char* digits = e + 1 + (e[1] == '+' || e[1] == '-');
        if (std::from_chars(digits, end, exponent).ec == std::errc::result_out_of_range)
            exponent = std::numeric_limits<int>::max();
        if (e[1] == '-')
            exponent = -exponent;
    }
    // Decimal position of the first significant digit: integer digits - 1 - digits before it.
    long long integerDigits = 0, digitIndex = 0, firstSignificant = -1;
    bool point = false;
    for (const char* p = begin; p < e; ++p) {
        if (*p == '.') {
            point = true;
            continue;
        }
        if (!point)
            ++integerDigits;
        if (*p != '0' && firstSignificant < 0)
            firstSignificant = digitIndex;
        ++digitIndex;
    }
    const long long position = integerDigits - 1 - std::max(firstSignificant, 0LL);
    const double magnitude = position + exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

// The C decimal conversion at `p` (leading blanks allowed), independent of the locale; `p` moves
// past what was converted and stays where it was when nothing could be.
double ParseValue(char*& p, const char* end)
{
    const char* q = p;
    while (Blank(*q))
        ++q;
    if (*q == '+' && q[1] != '-' && q[1] != '+')
        ++q;
    double value = 0;
    const auto r = std::from_chars(q, end, value);
    if (r.ec == std::errc::invalid_argument)
        return 0;
    if (r.ec == std::errc::result_out_of_range)
        value = OutOfRange(q + (*q == '-'), r.ptr, *q == '-');
    p = const_cast<char*>(r.ptr);
    return value;
}

// A decimal integer with an optional leading '-', its digits accumulated in 16 bits.
int16_t ParseIndex(char*& p)
{
    const bool negative = *p == '-';
    if (negative)
        ++p;
    uint16_t value = 0;
    while (*p >= '0' && *p <= '9')
        value = static_cast<uint16_t>(value * 10 + (*p++ - '0'));
    return static_cast<int16_t>(negative ? static_cast<uint16_t>(0u - value) : value);
}

void SkipSeparators(char*& p)
{
    while (*p == '\t' || *p == '\n')
        ++p;
}

}  // namespace

ResultsTxt::ResultsTxt(const std::string& resultsPath) : Results(resultsPath) {}

ResultsTxt::~ResultsTxt() = default;

void ResultsTxt::Read(float* progress)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        ZEMRA_THROW(ReaderMessages::ErrorOpeningResultsFile, path.c_str());
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
    if (!file)
        ZEMRA_THROW(ReaderMessages::ErrorOpeningResultsFile, path.c_str());

    std::vector<char> buffer(MaxLine + 1);
    uint64_t consumed = 0;
    int lineNumber = 0;
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), file.get())) {
        char* line = buffer.data();
        std::size_t length = std::strlen(line);
        // Lines may end CR LF when the file comes from Windows; text reading sees LF only.
        if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n') {
            line[length - 2] = '\n';
            line[--length] = '\0';
        }
        ++lineNumber;
        if (lineNumber == 1)
            ReadHeader(line);
        else
            ReadRow(line, lineNumber);
        consumed += length;
        ReportProgress(progress, size ? static_cast<float>(
                                     std::min(100.0, 100.0 * static_cast<double>(consumed) / static_cast<double>(size)))
                                      : 100.0f);
    }
    if (std::ferror(file.get()) || lineNumber == 0)
        ZEMRA_THROW(ReaderMessages::ErrorReadingResultsFile, path.c_str());
    file.reset();

    if (indexColumns > 0)
        BuildLookup(rows, [this](unsigned column, uint32_t row) { return Index(column, row); });
}

void ResultsTxt::ReadHeader(char* line)
{
    const std::size_t length = std::strlen(line);
    if (length == 0 || line[length - 1] != '\n')
        ZEMRA_THROW(ReaderMessages::ErrorReadingResultsFile, path.c_str());
    line[length - 1] = '\t';
    std::vector<std::string> names;
    for (char* p = line; *p;) {
        char* tab = std::strchr(p, '\t');
        names.emplace_back(p, tab);
        p = tab + 1;
    }
    if (names.size() >= 4 && names[0] == "x" && names[1] == "y" && names[2] == "z" && names[3] == "f") {
        indexColumns = 4;
        valueColumns = static_cast<unsigned>(names.size() - 4);
    } else {
        indexColumns = 0;
        valueColumns = static_cast<unsigned>(names.size());
    }
    // Coordinates without any value column give nothing to read.
    if (valueColumns == 0)
        ZEMRA_THROW(ReaderMessages::ErrorReadingResultsFile, path.c_str());
    valueRowsPerBlock = BlockBytes / (8 * valueColumns);
    if (indexColumns)
        indexRowsPerBlock = BlockBytes / (2 * indexColumns);
    try {
        rowValues.resize(valueColumns);
        rowIndices.resize(indexColumns);
        valueBlocks.reserve(MaxBlocks);
        if (indexColumns)
            indexBlocks.reserve(MaxBlocks);
    } catch (const std::bad_alloc&) {
        ZEMRA_THROW(ReaderMessages::OutOfMemory);
    }
}

void ResultsTxt::ReadRow(char* line, int lineNumber)
{
    const char* end = line + std::strlen(line);
    char* p = line;
    unsigned columns = 0;
    bool ended = false;
    for (unsigned i = 0; i < indexColumns && !ended; ++i) {
        rowIndices[i] = ParseIndex(p);
        ++columns;
        if (*p == '\0')
            ZEMRA_THROW(ReaderMessages::ErrorReadingResultsFile, path.c_str());
        SkipSeparators(p);
        ended = *p == '\0';
    }
    unsigned values = 0;
    while (!ended) {
        if (values == valueColumns)
            ZEMRA_THROW(ReaderMessages::TooManyColumnsTxt, lineNumber);
        rowValues[values++] = ParseValue(p, end);
        ++columns;
        SkipSeparators(p);
        ended = *p == '\0';
    }
    if (columns < indexColumns + valueColumns)
        ZEMRA_THROW(ReaderMessages::NotEnoughColumnsTxt, static_cast<int>(indexColumns + valueColumns - columns),
                    lineNumber);
    AppendRow();
}

void ResultsTxt::AppendRow()
{
    try {
        if (rows % valueRowsPerBlock == 0) {
            if (valueBlocks.size() == MaxBlocks)
                ZEMRA_THROW(ReaderMessages::OutOfMemory);
            valueBlocks.emplace_back(new double[BlockBytes / 8]);
        }
        if (indexColumns && rows % indexRowsPerBlock == 0) {
            if (indexBlocks.size() == MaxBlocks)
                ZEMRA_THROW(ReaderMessages::OutOfMemory);
            indexBlocks.emplace_back(new int16_t[BlockBytes / 2]);
        }
    } catch (const std::bad_alloc&) {
        ZEMRA_THROW(ReaderMessages::OutOfMemory);
    }
    std::memcpy(&valueBlocks.back()[std::size_t{rows % valueRowsPerBlock} * valueColumns], rowValues.data(),
                valueColumns * sizeof(double));
    if (indexColumns)
        std::memcpy(&indexBlocks.back()[std::size_t{rows % indexRowsPerBlock} * indexColumns], rowIndices.data(),
                    indexColumns * sizeof(int16_t));
    ++rows;
}
