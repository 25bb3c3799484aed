#pragma once
#include <cstdint>
#include <initializer_list>

#include "cuZEMRA3DReader/Model/Cubes.h"
#include "cuZEMRA3DReader/Model/MaterialRepository.h"
#include "cuZEMRA3DReader/Model/PiezoData.h"
#include "cuZEMRA3DReader/Model/ReaderMessages.h"
#include "cuZEMRA3DReader/Model/Table.h"
#include "cuZEMRA3DReader/Reader/Lexer.h"
#include "cuZEMRA3DReader/Reader/Token.h"
#include "cuZEMRA3DReader/ReaderExport.h"

class Model;

// Base of every section reader: the lexer, the current token and the reading conventions that all
// sections share.
//
// The model classes keep their allocating operations private and open them to this class only;
// the section readers reach them through the static helpers below.
class READER_API ReaderCore {
public:
    ReaderCore();
    virtual ~ReaderCore();
    ReaderCore(const ReaderCore&) = delete;
    ReaderCore& operator=(const ReaderCore&) = delete;

protected:
    void NextToken() { lexer.NextToken(token); }
    bool IsKeyword(const char* text) const { return token.kind == Keyword && token.text == text; }

    void ReadPropertyValue();
    // Index of the current keyword in a dotted list ("a.b.c."); otherwise raises message.
    int MatchKeyword(const char* list, const ExceptionMessage& message) const;
    void ExpectNumber() const;
    double NumberAbove(double bound) const;
    double NumberAtLeast(double bound) const;
    // The value of an enabled property; false when the section is disabled and has been skipped
    // (see SkipSection).
    bool ReadEnabledProperty(const char* nestedBlocks);
    int ReadId() const;
    void ReadCoordinates(int16_t& x, int16_t& y, int16_t& z);
    struct Required {
        bool given;
        const char* name;
    };
    // "Obligatory property '...' not defined" for the first property not given, in list order.
    void RequireProperties(std::initializer_list<Required> properties) const;
    // Current token as a count of at least 1, else "Invalid 'Count' property value".
    uint64_t ReadCount(uint64_t maximum) const;
    // Skips to the keyword end that closes the current section; keywords opening nested blocks
    // (a dotted list, may be empty) have their own end skipped too.
    void SkipSection(const char* nestedBlocks);

    // The first four numbers of a cube or damping-cube record: false when the list has ended.
    // Full readings translate the material to its repository position.
    bool ReadCubeHead(const MaterialRepository& materials, bool cubesOnly, uint64_t read, uint64_t count, Cube& cube);
    // After a list read with ReadNatural: the list's end with the count checks.
    void CloseNaturalList(uint64_t read, uint64_t count);

    // True and the integer when the number truncated toward zero lies in [low, high].
    static bool Truncate(double value, double low, double high, int64_t& out);
    // Steps before an excitation starts, from a start time in microseconds.
    static int32_t StartStep(double startMicroseconds, double timeStepSeconds);

    static void AllocCubes(Cubes& cubes, uint64_t count, bool withTemperatures)
    {
        cubes.AllocCubes(count, withTemperatures);
    }
    static void AllocDampingCubes(Cubes& cubes, uint64_t count) { cubes.AllocDampingCubes(count); }
    static void AllocateTable(Table& table, bool doublePrecision) { table.Allocate(doublePrecision); }
    static void SetPiezoCount(PiezoData& data, uint64_t count) { data.count = count; }
    static void AddPiezoPoint(PiezoData& data, int16_t a, int16_t b, uint16_t tableU, uint16_t tableV, uint16_t tableW)
    {
        data.Add(a, b, tableU, tableV, tableW);
    }
    static int AddMaterial(MaterialRepository& repository, const Material& material)
    {
        return repository.Add(material);
    }

    Lexer lexer;
    Token token;
};
