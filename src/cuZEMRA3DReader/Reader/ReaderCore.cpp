#include "cuZEMRA3DReader/Reader/ReaderCore.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "cuZEMRA3DReader/Model/Exception.h"

ReaderCore::ReaderCore() = default;

ReaderCore::~ReaderCore() = default;

bool ReaderCore::Truncate(double value, double low, double high, int64_t& out)
{
    const double t = std::trunc(value);
    if (!(t >= low && t <= high))  // also rejects NaN
        return false;
    out = static_cast<int64_t>(t);
    return true;
}

int32_t ReaderCore::StartStep(double startMicroseconds, double timeStepSeconds)
{
    const double steps = std::ceil(startMicroseconds / (timeStepSeconds * 1000000.0));
    // A zero time step gives no finite count; the excitation then never starts.
    if (!(steps <= INT32_MAX))
        return -INT32_MAX;
    return static_cast<int32_t>(-steps);
}

void ReaderCore::ReadPropertyValue()
{
    NextToken();
    if (token.kind == Equals)
        NextToken();
}

int ReaderCore::MatchKeyword(const char* list, const ExceptionMessage& message) const
{
    if (token.kind == Keyword) {
        int index = 0;
        for (const char* entry = list; *entry; ++index) {
            const char* dot = std::strchr(entry, '.');
            const std::size_t length = static_cast<std::size_t>(dot - entry);
            if (token.text.size() == length && token.text.compare(0, length, entry, length) == 0)
                return index;
            entry = dot + 1;
        }
    }
    // A misspelt property or section says what was found.
    if (message.code == ReaderMessages::UnknownKeyword.code) {
        if (token.kind == EndOfInput)
            ZEMRA_THROW(ReaderMessages::UnknownKeywordAtEnd);
        ZEMRA_THROW(ReaderMessages::UnknownKeywordFound, token.written.c_str());
    }
    if (message.code == ReaderMessages::SectionNameExpected.code)
        ZEMRA_THROW(ReaderMessages::SectionNameFound, token.written.c_str());
    ZEMRA_THROW(message);
}

void ReaderCore::ExpectNumber() const
{
    if (token.kind != Number)
        ZEMRA_THROW(ReaderMessages::NumericalValueExpected);
}

double ReaderCore::NumberAbove(double bound) const
{
    ExpectNumber();
    if (!(token.value > bound))
        ZEMRA_THROW(ReaderMessages::InvalidPropertyValue);
    return token.value;
}

double ReaderCore::NumberAtLeast(double bound) const
{
    ExpectNumber();
    if (!(token.value >= bound))
        ZEMRA_THROW(ReaderMessages::InvalidPropertyValue);
    return token.value;
}

bool ReaderCore::ReadEnabledProperty(const char* nestedBlocks)
{
    ReadPropertyValue();
    int64_t v = 0;
    if (token.kind != Number || !Truncate(token.value, 0, 1, v))
        ZEMRA_THROW(ReaderMessages::InvalidEnabledProperty);
    if (v == 1)
        return true;
    SkipSection(nestedBlocks);
    return false;
}

int ReaderCore::ReadId() const
{
    int64_t v = 0;
    if (token.kind != Number || !Truncate(token.value, 1, INT32_MAX, v))
        ZEMRA_THROW(ReaderMessages::InvalidIDProperty);
    return static_cast<int>(v);
}

void ReaderCore::ReadCoordinates(int16_t& x, int16_t& y, int16_t& z)
{
    int64_t v = 0;
    if (token.kind != Number || !Truncate(token.value, INT16_MIN, INT16_MAX, v))
        ZEMRA_THROW(ReaderMessages::InvalidXCoordinate);
    x = static_cast<int16_t>(v);
    NextToken();
    if (token.kind != Number || !Truncate(token.value, INT16_MIN, INT16_MAX, v))
        ZEMRA_THROW(ReaderMessages::InvalidYCoordinate);
    y = static_cast<int16_t>(v);
    NextToken();
    if (token.kind != Number || !Truncate(token.value, INT16_MIN, INT16_MAX, v))
        ZEMRA_THROW(ReaderMessages::InvalidZCoordinate);
    z = static_cast<int16_t>(v);
}

void ReaderCore::RequireProperties(std::initializer_list<Required> properties) const
{
    for (const Required& property : properties)
        if (!property.given)
            ZEMRA_THROW(ReaderMessages::ObligatoryMissing, property.name);
}

uint64_t ReaderCore::ReadCount(uint64_t maximum) const
{
    int64_t v = 0;
    const double high = maximum > static_cast<uint64_t>(INT64_MAX / 2) ? static_cast<double>(INT64_MAX / 2)
                                                                       : static_cast<double>(maximum);
    if (token.kind != Number || !Truncate(token.value, 1, high, v))
        ZEMRA_THROW(ReaderMessages::InvalidCountValue);
    return static_cast<uint64_t>(v);
}

void ReaderCore::SkipSection(const char* nestedBlocks)
{
    uint64_t depth = 0;
    for (;;) {
        NextToken();
        if (token.kind == EndOfInput)
            ZEMRA_THROW(ReaderMessages::SectionClosingExpected);
        if (token.kind != Keyword)
            continue;
        if (token.text == "end") {
            if (depth == 0)
                return;
            --depth;
            continue;
        }
        for (const char* entry = nestedBlocks; *entry;) {
            const char* dot = std::strchr(entry, '.');
            const std::size_t length = static_cast<std::size_t>(dot - entry);
            if (token.text.size() == length && token.text.compare(0, length, entry, length) == 0) {
                ++depth;
                break;
            }
            entry = dot + 1;
        }
    }
}

bool ReaderCore::ReadCubeHead(const MaterialRepository& materials, bool cubesOnly, uint64_t read, uint64_t count,
                              Cube& cube)
{
    int32_t v = 0;
    if (!lexer.ReadNatural(v))
        return false;
    if (read == count)
        ZEMRA_THROW(ReaderMessages::TooManyCubes);
    if (v > INT16_MAX)
        ZEMRA_THROW(ReaderMessages::InvalidXCoordinate);
    cube.x = static_cast<int16_t>(v);
    if (!lexer.ReadNatural(v) || v > INT16_MAX)
        ZEMRA_THROW(ReaderMessages::InvalidYCoordinate);
    cube.y = static_cast<int16_t>(v);
    if (!lexer.ReadNatural(v) || v > INT16_MAX)
        ZEMRA_THROW(ReaderMessages::InvalidZCoordinate);
    cube.z = static_cast<int16_t>(v);
    if (!lexer.ReadNatural(v) || v < 1 || v > 255)
        ZEMRA_THROW(ReaderMessages::IncorrectMaterialIndex);
    if (!cubesOnly) {
        if (!materials.MaterialDefined(v))
            ZEMRA_THROW(ReaderMessages::MaterialNotDefined, v);
        v = materials.File2Vec(v);
    }
    cube.material = static_cast<uint8_t>(v);
    return true;
}

void ReaderCore::CloseNaturalList(uint64_t read, uint64_t count)
{
    NextToken();
    if (read < count) {
        const uint64_t missing = count - read;
        ZEMRA_THROW(ReaderMessages::NotEnoughCubes, missing > INT_MAX ? INT_MAX : static_cast<int>(missing));
    }
    if (!IsKeyword("end"))
        ZEMRA_THROW(ReaderMessages::SectionClosingExpected);
}
