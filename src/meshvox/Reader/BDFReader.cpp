#include "meshvox/Reader/BDFReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "meshvox/Conversion/Grid.h"
#include "meshvox/types/ConverterException.h"

namespace {

#ifdef _WIN32
// The Windows C run-time has no getline: the same contract over getc.
ssize_t getline(char** buffer, std::size_t* capacity, std::FILE* file)
{
    std::size_t length = 0;
    for (int c; (c = std::getc(file)) != EOF;) {
        if (length + 2 > *capacity) {
            const std::size_t grown = *capacity < 128 ? 128 : *capacity * 2;
            char* bigger = static_cast<char*>(std::realloc(*buffer, grown));
            if (!bigger)
                return -1;
            *buffer = bigger;
            *capacity = grown;
        }
        (*buffer)[length++] = char(c);
        if (c == '\n')
            break;
    }
    if (length == 0)
        return -1;
    (*buffer)[length] = '\0';
    return ssize_t(length);
}
#endif

constexpr std::size_t smallField = 8;
constexpr std::size_t largeField = 16;

bool StartsWith(const std::string& line, const char* prefix)
{
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

class LineSource {
public:
    explicit LineSource(const std::string& path) : file(std::fopen(path.c_str(), "r"), &std::fclose)
    {
        if (!file)
            throw ConverterException("Cannot open BDF file");
    }
    ~LineSource() { std::free(buffer); }
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    // False at the end of the file.
    bool Next(std::string& line)
    {
        const ssize_t length = getline(&buffer, &capacity, file.get());
        if (length < 0) {
            if (std::ferror(file.get()))
                throw ConverterException("Cannot read BDF file");
            return false;
        }
        ++number;
        std::size_t end = std::size_t(length);
        while (end > 0 && (buffer[end - 1] == '\n' || buffer[end - 1] == '\r'))
            --end;
        if (end > BDFReader::maxLineLength)
            throw ConverterException(ConverterException::Text("BDF line %d is longer than %zu characters.", number,
                                                              BDFReader::maxLineLength));
        // The text ends at a NUL byte, as a C string would.
        line.assign(buffer, strnlen(buffer, end));
        return true;
    }

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file;
    char* buffer = nullptr;
    std::size_t capacity = 0;
    int number = 0;
};

void ReadTetra(const std::string& line, Grid& grid)
{
    const std::string text = BDFReader::Prepare(line);
    Grid::Tetra tetra{};
    const int id = BDFReader::IntegerField(text, 8);
    tetra.property = BDFReader::IntegerField(text, 16);
    for (std::size_t n = 0; n < 4; ++n)
        tetra.nodes[n] = BDFReader::IntegerField(text, 24 + n * smallField);
    grid.AddTetra(id, tetra);
}

void ReadSmallPoint(const std::string& line, Grid& grid)
{
    const std::string text = BDFReader::Prepare(line);
    const int id = BDFReader::IntegerField(text, 8);
    grid.AddPoint(id, {BDFReader::RealField(text, 24, smallField), BDFReader::RealField(text, 32, smallField),
                       BDFReader::RealField(text, 40, smallField)});
}

void ReadLargePoint(const std::string& first, const std::string& second, Grid& grid)
{
    const std::string text = BDFReader::Prepare(first);
    const int id = BDFReader::IntegerField(text, 8);
    if (second.empty() || second[0] != '*')
        throw ConverterException(ConverterException::Text("Cannot read GRID* line (%d)", id));
    const std::string secondText = BDFReader::Prepare(second);
    const std::string joined = (text.size() > 8 ? text.substr(8) : std::string())
                               + (secondText.size() > 8 ? secondText.substr(8) : std::string());
    if (joined.size() != 5 * largeField)
        throw ConverterException(ConverterException::Text("Cannot read GRID* line (%d)", id));
    grid.AddPoint(id, {BDFReader::RealField(joined, 2 * largeField, largeField),
                       BDFReader::RealField(joined, 3 * largeField, largeField),
                       BDFReader::RealField(joined, 4 * largeField, largeField)});
}

}  // namespace

std::string BDFReader::Prepare(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.size() > 8)
        line.resize(8 + (line.size() - 8 + largeField - 1) / largeField * largeField, ' ');
    return line;
}

int BDFReader::IntegerField(const std::string& text, std::size_t column)
{
    if (column >= text.size())
        return 0;
    // The conversion runs on past the field: a field full of digits joins the next one.
    return int(std::strtol(text.c_str() + column, nullptr, 10));
}

double BDFReader::RealField(const std::string& text, std::size_t column, std::size_t width)
{
    if (column >= text.size())
        return 0;
    char field[2 * largeField + 2] = {};
    const std::size_t length = std::min(width, text.size() - column);
    std::memcpy(field, text.data() + column, length);
    char* start = field;
    while (*start == ' ')
        ++start;
    char* sign = start + (*start == '+' || *start == '-');
    sign = std::strpbrk(sign, "+-");
    if (sign && sign[-1] != 'E' && sign[-1] != 'e') {
        std::memmove(sign + 1, sign, std::strlen(sign) + 1);
        *sign = 'E';
    }
    return std::strtod(start, nullptr);
}

void BDFReader::Read(const std::string& path, Grid& grid)
{
    LineSource source(path);
    std::string line, continuation;
    while (source.Next(line)) {
        if (StartsWith(line, "CTETRA*"))
            throw ConverterException("CTETRA* is not supported");
        if (StartsWith(line, "CTETRA")) {
            ReadTetra(line, grid);
        } else if (StartsWith(line, "GRID*")) {
            if (!source.Next(continuation))
                throw ConverterException("Cannot read BDF file");
            ReadLargePoint(line, continuation, grid);
        } else if (StartsWith(line, "GRID")) {
            ReadSmallPoint(line, grid);
        }
    }
}
