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

void OutputReader::ReadSensorSection(Model& model)
{
    Sensor sensor;
    bool haveId = false, haveShape = false, havePosition = false, haveFile = false;
    bool advance = true;
    for (;;) {
        if (advance)
            NextToken();
        advance = true;
        const int property = MatchKeyword("end.enabled.id.shape.position.output.filename.writemode.notation.fileformat.",
                                          ReaderMessages::UnknownKeyword);
        switch (property) {
        case 0:
            if (!haveId || !haveShape || !havePosition || sensor.output.empty() || !haveFile)
                ZEMRA_THROW(ReaderMessages::ObligatoryPropNotDefined);
            if (sensor.file.format == 1 && sensor.file.writeMode == 2)
                ZEMRA_THROW(ReaderMessages::AppendNotSupportedMAT);
            if (model.sensors.count(sensor.id) != 0)
                ZEMRA_THROW(ReaderMessages::SensorIDReused, sensor.id);
            model.sensors.emplace(sensor.id, sensor);
            return;
        case 1:
            ReadPropertyValue();
            if (!ReadEnabled()) {
                SkipSection("");
                return;
            }
            break;
        case 2:
            ReadPropertyValue();
            sensor.id = ReadId();
            haveId = true;
            break;
        case 3:
            ReadPropertyValue();
            if (!IsKeyword("point"))
                ZEMRA_THROW(ReaderMessages::ShapePointSupported);
            haveShape = true;
            break;
        case 4:
            ReadPropertyValue();
            ReadCoordinates(sensor.x, sensor.y, sensor.z);
            havePosition = true;
            break;
        case 5:
            ReadPropertyValue();
            sensor.output.clear();
            for (;;) {
                if (token.kind != Keyword)
                    ZEMRA_THROW(ReaderMessages::SensorOutputExpected);
                if (token.text != "u" && token.text != "v" && token.text != "w" && token.text != "m")
                    break;
                sensor.output += token.text;
                NextToken();
            }
            advance = false;
            break;
        default:
            ReadFileProperty(property - 6, sensor.file);
            if (property == 6)
                haveFile = true;
            break;
        }
    }
}

void OutputReader::ReadDumpSection(Model& model)
{
    static const char* const fields[] = {"u0", "v0", "w0", "u1", "v1", "w1", "u2", "v2", "w2"};
    Dump dump;
    bool haveId = false, haveFile = false;
    bool advance = true;
    for (;;) {
        if (advance)
            NextToken();
        advance = true;
        const int property =
            MatchKeyword("end.enabled.id.output.filename.writemode.notation.fileformat.", ReaderMessages::UnknownKeyword);
        switch (property) {
        case 0:
            if (!haveId || dump.output.empty() || !haveFile)
                ZEMRA_THROW(ReaderMessages::ObligatoryPropNotDefined);
            if (dump.file.format == 1 && dump.file.writeMode == 2)
                ZEMRA_THROW(ReaderMessages::AppendNotSupportedMAT);
            if (model.dumps.count(dump.id) != 0)
                ZEMRA_THROW(ReaderMessages::DumpIDReused, dump.id);
            model.dumps.emplace(dump.id, dump);
            return;
        case 1:
            ReadPropertyValue();
            if (!ReadEnabled()) {
                SkipSection("");
                return;
            }
            break;
        case 2:
            ReadPropertyValue();
            dump.id = ReadId();
            haveId = true;
            break;
        case 3:
            ReadPropertyValue();
            dump.output.clear();
            for (;;) {
                if (token.kind != Keyword)
                    ZEMRA_THROW(ReaderMessages::DumpOutputExpected);
                bool field = false;
                for (const char* f : fields)
                    field = field || token.text == f;
                if (field)
                    dump.output += token.text;
                else if (token.text == "all")
                    dump.output = "u0v0w0u1v1w1u2v2w2";
                else
                    break;
                NextToken();
            }
            advance = false;
            break;
        default:
            ReadFileProperty(property - 4, dump.file);
            if (property == 4)
                haveFile = true;
            break;
        }
    }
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
            if (!haveCount)
                ObligatoryMissing("Count");
            if (!haveId)
                ObligatoryMissing("ID");
            if (!haveData)
                ObligatoryMissing("Data");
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
            if (!haveCount)
                ObligatoryMissing("Count");
            if (!haveId)
                ObligatoryMissing("ID");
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
    for (;;) {
        NextToken();
        switch (MatchKeyword("end.count.data.", ReaderMessages::UnknownKeyword)) {
        case 0:
            if (!haveCount)
                ObligatoryMissing("Count");
            if (!haveData)
                ObligatoryMissing("Data");
            return;
        case 1:
            ReadPropertyValue();
            count = ReadCount(UINT64_MAX);
            haveCount = true;
            break;
        default: {
            if (!haveCount)
                ObligatoryMissing("Count");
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
