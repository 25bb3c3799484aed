#include "cuZEMRA3DReader/Reader/OutputReader.h"

#include <cstring>
#include <memory>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"

namespace {

// Indices shared by the property lists of SENSOR and DUMP for the file properties.
enum FileProperty { FileName, WriteMode, Notation, FileFormat };

}  // namespace

OutputReader::~OutputReader() = default;

void OutputReader::ReadFileProperty(int property, FileProperties& file)
{
    ReadPropertyValue();
    switch (property) {
    case FileName:
        file.name = token.text;
        break;
    case WriteMode: {
        static const int modes[3] = {1, 2, 0};  // create, append, overwrite
        file.writeMode = modes[MatchKeyword("create.append.overwrite.", ReaderMessages::FileWriteModeExpected)];
        break;
    }
    case Notation:
        file.notation = MatchKeyword("decimal.scientific.", ReaderMessages::FileNotationExpected);
        break;
    default:
        file.format = MatchKeyword("txt.mat.", ReaderMessages::FileFormatExpected);
        break;
    }
}

// SENSOR and DUMP share the properties end, enabled and id before their own, the file properties
// after them, and the checks that close the section. `readOwn(record, index)` reads the own
// property `index` and tells whether it has read the token after it; `ownGiven()` whether every
// own obligatory property was given.
template <class Record, class ReadOwn, class OwnGiven>
void OutputReader::ReadOutputSection(std::map<int, Record>& records, const char* keywords, int ownCount,
                                     const ExceptionMessage& idReused, ReadOwn readOwn, OwnGiven ownGiven)
{
    Record record;
    bool haveId = false, haveFile = false;
    bool advance = true;
    for (;;) {
        if (advance)
            NextToken();
        advance = true;
        const int property = MatchKeyword(keywords, ReaderMessages::UnknownKeyword);
        if (property == 0) {
            if (!haveId || !ownGiven() || record.output.empty() || !haveFile)
                ZEMRA_THROW(ReaderMessages::ObligatoryPropNotDefined);
            if (record.file.format == 1 && record.file.writeMode == 2)
                ZEMRA_THROW(ReaderMessages::AppendNotSupportedMAT);
            if (records.count(record.id) != 0)
                ZEMRA_THROW(idReused, record.id);
            records.emplace(record.id, record);
            return;
        }
        if (property == 1) {
            if (!ReadEnabledProperty(""))
                return;
        } else if (property == 2) {
            ReadPropertyValue();
            record.id = ReadId();
            haveId = true;
        } else if (property < 3 + ownCount) {
            advance = !readOwn(record, property - 3);
        } else {
            ReadFileProperty(property - 3 - ownCount, record.file);
            haveFile = haveFile || property == 3 + ownCount;
        }
    }
}

template <class Accept>
void OutputReader::ReadOutputList(std::string& output, const ExceptionMessage& expected, Accept accept)
{
    output.clear();
    for (;;) {
        if (token.kind != Keyword)
            ZEMRA_THROW(expected);
        if (!accept(token.text, output))
            return;
        NextToken();
    }
}

void OutputReader::ReadSensorSection(Model& model)
{
    bool haveShape = false, havePosition = false;
    auto readOwn = [&](Sensor& sensor, int property) {
        ReadPropertyValue();
        switch (property) {
        case 0:
            if (!IsKeyword("point"))
                ZEMRA_THROW(ReaderMessages::ShapePointSupported);
            haveShape = true;
            return false;
        case 1:
            ReadCoordinates(sensor.x, sensor.y, sensor.z);
            havePosition = true;
            return false;
        default:
            ReadOutputList(sensor.output, ReaderMessages::SensorOutputExpected,
                           [](const std::string& text, std::string& output) {
                               if (text != "u" && text != "v" && text != "w" && text != "m")
                                   return false;
                               output += text;
                               return true;
                           });
            return true;
        }
    };
    ReadOutputSection(model.sensors, "end.enabled.id.shape.position.output.filename.writemode.notation.fileformat.", 3,
                      ReaderMessages::SensorIDReused, readOwn, [&] { return haveShape && havePosition; });
}

void OutputReader::ReadDumpSection(Model& model)
{
    auto readOwn = [&](Dump& dump, int) {
        ReadPropertyValue();
        ReadOutputList(dump.output, ReaderMessages::DumpOutputExpected,
                       [](const std::string& text, std::string& output) {
                           static const char* const fields[] = {"u0", "v0", "w0", "u1", "v1", "w1", "u2", "v2", "w2"};
                           if (text == "all") {
                               output = "u0v0w0u1v1w1u2v2w2";
                               return true;
                           }
                           for (const char* field : fields)
                               if (text == field) {
                                   output += text;
                                   return true;
                               }
                           return false;
                       });
        return true;
    };
    ReadOutputSection(model.dumps, "end.enabled.id.output.filename.writemode.notation.fileformat.", 1,
                      ReaderMessages::DumpIDReused, readOwn, [] { return true; });
}

void OutputReader::ReadSetSection(Model& model)
{
    bool haveId = false, haveCount = false, haveData = false;
    int id = 0;
    uint64_t count = 0;
    for (;;) {
        NextToken();
        switch (MatchKeyword("end.id.count.data.", ReaderMessages::UnknownKeyword)) {
        case 0:
            RequireProperties({{haveCount, "Count"}, {haveId, "ID"}, {haveData, "Data"}});
            return;
        case 1:
            ReadPropertyValue();
            id = ReadId();
            haveId = true;
            break;
        case 2:
            ReadPropertyValue();
            count = ReadCount(UINT32_MAX);
            haveCount = true;
            break;
        default: {
            RequireProperties({{haveCount, "Count"}, {haveId, "ID"}});
            auto set = std::make_unique<Set>(id, static_cast<unsigned>(count));
            uint64_t read = 0;
            int32_t v = 0;
            while (lexer.ReadNatural(v)) {
                if (read == count)
                    ZEMRA_THROW(ReaderMessages::TooManyCubes);
                Set::Cell& cell = set->cells[read];
                if (v > INT16_MAX)
                    ZEMRA_THROW(ReaderMessages::InvalidXCoordinate);
                cell.x = static_cast<int16_t>(v);
                if (!lexer.ReadNatural(v) || v > INT16_MAX)
                    ZEMRA_THROW(ReaderMessages::InvalidYCoordinate);
                cell.y = static_cast<int16_t>(v);
                if (!lexer.ReadNatural(v) || v > INT16_MAX)
                    ZEMRA_THROW(ReaderMessages::InvalidZCoordinate);
                cell.z = static_cast<int16_t>(v);
                ++read;
            }
            CloseNaturalList(read, count);
            if (model.sets.count(id) != 0)
                ZEMRA_THROW(ReaderMessages::SetIDReused, id);
            model.sets.emplace(id, set.get());
            set.release();
            haveData = true;
            break;
        }
        }
    }
}

void OutputReader::ReadDampingSection(Model& model, bool cubesOnly)
{
    bool haveCount = false, haveData = false;
    uint64_t count = 0;
    // A later data block replaces the list, so the bounds start again from what lies outside it.
    const Bounds outside = model.bounds;
    for (;;) {
        NextToken();
        switch (MatchKeyword("end.count.data.", ReaderMessages::UnknownKeyword)) {
        case 0:
            RequireProperties({{haveCount, "Count"}, {haveData, "Data"}});
            return;
        case 1:
            ReadPropertyValue();
            count = ReadCount(UINT64_MAX);
            haveCount = true;
            break;
        default: {
            RequireProperties({{haveCount, "Count"}});
            model.bounds = outside;
            AllocDampingCubes(model.cubes, count);
            uint64_t read = 0;
            DampingCube record{};
            Cube head{};
            while (ReadCubeHead(model.materials, cubesOnly, read, count, head)) {
                NextToken();
                if (token.kind != Number)
                    ZEMRA_THROW(ReaderMessages::DampingValueExpected);
                record.x = head.x;
                record.y = head.y;
                record.z = head.z;
                record.material = head.material;
                record.damping = token.value;
                std::memcpy(model.cubes.DampingCubesPtr() + read * sizeof(DampingCube), &record, sizeof record);
                model.bounds.Update(head.x, head.y, head.z);
                ++read;
            }
            CloseNaturalList(read, count);
            haveData = true;
            break;
        }
        }
    }
}

void OutputReader::ReadAbsorbingSection(Model& model)
{
    Absorbing& layer = model.absorbing;
    layer = Absorbing();
    bool haveFaces = false, haveWidth = false;
    NextToken();
    for (;;) {
        switch (MatchKeyword("end.faces.width.frequency.strength.profile.stiffness.", ReaderMessages::UnknownKeyword)) {
        case 0:
            RequireProperties({{haveFaces, "Faces"}, {haveWidth, "Width"}});
            return;
        case 1: {
            // A list of faces; the first keyword that is none ends it and is the next property.
            ReadPropertyValue();
            layer.faces = 0;
            for (bool first = true;; first = false) {
                if (token.kind != Keyword) {
                    if (first)
                        ZEMRA_THROW(ReaderMessages::AbsorbingFaceExpected);
                    break;
                }
                const int axis = token.text == "x" ? 0 : token.text == "y" ? 1 : token.text == "z" ? 2 : -1;
                if (token.text == "all") {
                    layer.faces = Absorbing::AllFaces;
                } else if (axis >= 0) {
                    const char sign = lexer.TakeSign();
                    if (!sign)
                        ZEMRA_THROW(ReaderMessages::AbsorbingFaceExpected);
                    layer.faces = uint8_t(layer.faces | (1u << (2 * axis + (sign == '+' ? 1 : 0))));
                } else if (first) {
                    ZEMRA_THROW(ReaderMessages::AbsorbingFaceExpected);
                } else {
                    break;
                }
                NextToken();
            }
            haveFaces = true;
            continue;
        }
        case 2: {
            ReadPropertyValue();
            int64_t width = 0;
            if (token.kind != Number || !Truncate(token.value, 1, 32767, width))
                ZEMRA_THROW(ReaderMessages::AbsorbingWidthInvalid);
            layer.width = int32_t(width);
            haveWidth = true;
            break;
        }
        case 3:
            ReadPropertyValue();
            layer.frequency = NumberAbove(0);
            break;
        case 4:
            ReadPropertyValue();
            layer.strength = NumberAtLeast(0);
            break;
        case 5:
            ReadPropertyValue();
            layer.profile = NumberAtLeast(0);
            break;
        default:
            ReadPropertyValue();
            layer.stiffness = NumberAbove(0);
            if (layer.stiffness > 1)
                ZEMRA_THROW(ReaderMessages::InvalidPropertyValue);
            break;
        }
        NextToken();
    }
}
