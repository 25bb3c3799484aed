#include "meshvox/Reader/BDFReader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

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

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

class LineSource {
public:
    explicit LineSource(const std::string& path) : path(path), file(std::fopen(path.c_str(), "r"), &std::fclose)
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
        if (held) {
            line = std::move(*held);
            held.reset();
            ++number;
            return true;
        }
        errno = 0;
        const ssize_t length = getline(&buffer, &capacity, file.get());
        if (length < 0) {
            if (std::ferror(file.get()))
                throw ConverterException("Cannot read BDF file '" + path + "': reading line "
                                         + std::to_string(number + 1) + " failed (" + std::strerror(errno) + ")");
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
    // Gives the line back: the next Next returns it again.
    void Unread(std::string line)
    {
        held = std::move(line);
        --number;
    }
    int Number() const { return number; }

    const std::string path;

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file;
    char* buffer = nullptr;
    std::size_t capacity = 0;
    int number = 0;
    std::optional<std::string> held;
};

// One field of a card and where it was found, for messages.
struct Field {
    std::string text;
    int line = 0;
    int number = 0;       // the field's number on its line, 1 being the card's name
    int firstColumn = 0;  // 1-based; 0 in free fields
    int width = 0;
};

// A fixed field of a prepared line: `column` 0-based.
Field FixedField(const std::string& text, int line, std::size_t column, std::size_t width)
{
    Field field;
    if (column < text.size())
        field.text = text.substr(column, std::min(width, text.size() - column));
    field.line = line;
    field.firstColumn = int(column) + 1;
    field.width = int(width);
    // Field 1 is 8 columns wide, then all are `width` wide.
    field.number = column < smallField ? 1 : int((column - smallField) / width) + 2;
    return field;
}

std::string Describe(const Field& field)
{
    std::string where = "line " + std::to_string(field.line) + ", field " + std::to_string(field.number);
    if (field.firstColumn > 0)
        where += " (columns " + std::to_string(field.firstColumn) + "-"
                 + std::to_string(field.firstColumn + field.width - 1) + ")";
    return where;
}

double Coordinate(const LineSource& source, const Field& field, const char* name, int id)
{
    const std::optional<double> value = BDFReader::Real(field.text);
    if (!value)
        throw ConverterException("Cannot read BDF file '" + source.path + "': " + Describe(field) + ", " + name
                                 + " of GRID " + std::to_string(id) + ", is not a number: '" + Trim(field.text) + "'");
    return *value;
}

int IntegerValue(const std::string& text)
{
    return int(std::strtol(text.c_str(), nullptr, 10));
}

// A free-field continuation marker: a last field such as "+E1" or "*", which is not a number.
bool IsMarker(const std::string& text)
{
    return !text.empty() && (text[0] == '+' || text[0] == '*')
           && (text.size() == 1 || !BDFReader::Real(text.substr(1)).has_value());
}

// The fields of a free-field line, the first one included; a trailing continuation marker left out.
std::vector<Field> FreeFields(const std::string& line, int number)
{
    std::vector<Field> fields;
    std::size_t start = 0;
    while (true) {
        const auto comma = line.find(',', start);
        Field field;
        field.text = Trim(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        field.line = number;
        field.number = int(fields.size()) + 1;
        fields.push_back(std::move(field));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (fields.size() > 1 && IsMarker(fields.back().text))
        fields.pop_back();
    return fields;
}

// A line that carries on the card before it: it starts with a continuation mark or a blank.
bool IsContinuation(const std::string& line)
{
    return !line.empty() && (line[0] == '+' || line[0] == '*' || line[0] == ',' || line[0] == ' ');
}

// The data fields of a continuation line (its first field is the marker).
std::vector<Field> ContinuationFields(const std::string& line, int number)
{
    std::vector<Field> fields;
    if (line.find(',') != std::string::npos) {
        fields = FreeFields(line, number);
        fields.erase(fields.begin());
        return fields;
    }
    // Fixed fields up to column 72; columns 73-80 hold the next marker.
    const std::string text = BDFReader::Prepare(line);
    const std::size_t width = line[0] == '*' ? largeField : smallField;
    for (std::size_t column = smallField; column < std::min<std::size_t>(text.size(), 72); column += width)
        fields.push_back(FixedField(text, number, column, width));
    return fields;
}

// A free-field card's fields, the name first: `count` of them, from continuation lines where the
// first line has too few; missing ones are blank.
std::vector<Field> FreeCard(LineSource& source, const std::string& first, std::size_t count)
{
    const int line = source.Number();
    std::vector<Field> fields = FreeFields(first, line);
    std::string next;
    while (fields.size() < count && source.Next(next)) {
        if (!IsContinuation(next)) {
            source.Unread(std::move(next));
            break;
        }
        for (Field& field : ContinuationFields(next, source.Number()))
            fields.push_back(std::move(field));
    }
    while (fields.size() < count) {
        Field blank;
        blank.line = line;
        blank.number = int(fields.size()) + 1;
        fields.push_back(blank);
    }
    return fields;
}

void ReadTetra(const std::string& line, int number, Grid& grid)
{
    const std::string text = BDFReader::Prepare(line);
    Grid::Tetra tetra{};
    const int id = BDFReader::IntegerField(text, 8);
    tetra.property = BDFReader::IntegerField(text, 16);
    for (std::size_t n = 0; n < 4; ++n)
        tetra.nodes[n] = BDFReader::IntegerField(text, 24 + n * smallField);
    tetra.line = number;
    grid.AddTetra(id, tetra);
}

void ReadFreeTetra(LineSource& source, const std::string& line, Grid& grid)
{
    const int number = source.Number();
    const std::vector<Field> fields = FreeCard(source, line, 7);
    Grid::Tetra tetra{};
    const int id = IntegerValue(fields[1].text);
    tetra.property = IntegerValue(fields[2].text);
    for (std::size_t n = 0; n < 4; ++n)
        tetra.nodes[n] = IntegerValue(fields[3 + n].text);
    tetra.line = number;
    grid.AddTetra(id, tetra);
}

void ReadSmallPoint(const LineSource& source, const std::string& line, Grid& grid)
{
    const std::string text = BDFReader::Prepare(line);
    const int id = BDFReader::IntegerField(text, 8);
    const int number = source.Number();
    grid.AddPoint(id, {Coordinate(source, FixedField(text, number, 24, smallField), "X1", id),
                       Coordinate(source, FixedField(text, number, 32, smallField), "X2", id),
                       Coordinate(source, FixedField(text, number, 40, smallField), "X3", id)});
}

void ReadFreePoint(LineSource& source, const std::string& line, Grid& grid)
{
    const std::vector<Field> fields = FreeCard(source, line, 6);
    const int id = IntegerValue(fields[1].text);
    grid.AddPoint(id, {Coordinate(source, fields[3], "X1", id), Coordinate(source, fields[4], "X2", id),
                       Coordinate(source, fields[5], "X3", id)});
}

void ReadLargePoint(const LineSource& source, const std::string& first, const std::string& second, Grid& grid)
{
    const std::string text = BDFReader::Prepare(first);
    const int id = BDFReader::IntegerField(text, 8, largeField);
    if (second.empty() || second[0] != '*')
        throw ConverterException(ConverterException::Text("Cannot read GRID* line (%d)", id));
    const std::string secondText = BDFReader::Prepare(second);
    const std::string joined = (text.size() > 8 ? text.substr(8) : std::string())
                               + (secondText.size() > 8 ? secondText.substr(8) : std::string());
    if (joined.size() != 5 * largeField)
        throw ConverterException(ConverterException::Text("Cannot read GRID* line (%d)", id));
    const int line = source.Number() - 1;
    grid.AddPoint(id, {Coordinate(source, FixedField(text, line, 8 + 2 * largeField, largeField), "X1", id),
                       Coordinate(source, FixedField(text, line, 8 + 3 * largeField, largeField), "X2", id),
                       Coordinate(source, FixedField(secondText, line + 1, 8, largeField), "X3", id)});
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

int BDFReader::IntegerField(const std::string& text, std::size_t column, std::size_t width)
{
    if (column >= text.size())
        return 0;
    return IntegerValue(text.substr(column, width));
}

std::optional<double> BDFReader::Real(std::string field)
{
    const auto first = field.find_first_not_of(' ');
    if (first == std::string::npos)
        return 0.0;  // a blank field
    field = field.substr(first, field.find_last_not_of(' ') - first + 1);
    // Nastran's forms only: no blanks inside, no words such as nan, no hexadecimal.
    if (field.find_first_not_of("0123456789+-.EeDd") != std::string::npos)
        return std::nullopt;
    for (char& c : field)
        if (c == 'D' || c == 'd')
            c = 'E';
    // A sign after the first character that no exponent letter precedes starts the exponent.
    const auto sign = field.find_first_of("+-", 1);
    if (sign != std::string::npos && field[sign - 1] != 'E' && field[sign - 1] != 'e')
        field.insert(sign, 1, 'E');
    char* end = nullptr;
    const double value = std::strtod(field.c_str(), &end);
    if (end == field.c_str() || *end != '\0')
        return std::nullopt;
    return value;
}

std::optional<double> BDFReader::RealField(const std::string& text, std::size_t column, std::size_t width)
{
    if (column >= text.size())
        return 0.0;
    return Real(text.substr(column, width));
}

void BDFReader::Read(const std::string& path, Grid& grid)
{
    LineSource source(path);
    std::string line, continuation;
    while (source.Next(line)) {
        // Free fields: a comma within the first ten columns ends the card's name.
        if (const auto comma = line.find(','); comma < 10) {
            const std::string name = Trim(line.substr(0, comma));
            if (name == "CTETRA*")
                throw ConverterException("CTETRA* is not supported");
            if (name == "CTETRA")
                ReadFreeTetra(source, line, grid);
            else if (name == "GRID" || name == "GRID*")
                ReadFreePoint(source, line, grid);
            continue;
        }
        if (StartsWith(line, "CTETRA*"))
            throw ConverterException("CTETRA* is not supported");
        if (StartsWith(line, "CTETRA")) {
            ReadTetra(line, source.Number(), grid);
        } else if (StartsWith(line, "GRID*")) {
            if (!source.Next(continuation))
                throw ConverterException("Cannot read BDF file '" + path + "': GRID* "
                                         + std::to_string(IntegerField(Prepare(line), 8, largeField)) + " on line "
                                         + std::to_string(source.Number()) + " has no second line (the file ends)");
            ReadLargePoint(source, line, continuation, grid);
        } else if (StartsWith(line, "GRID")) {
            ReadSmallPoint(source, line, grid);
        }
    }
}
