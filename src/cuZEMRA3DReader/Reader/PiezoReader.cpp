#include "cuZEMRA3DReader/Reader/PiezoReader.h"

#include <climits>
#include <memory>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"

PiezoReader::~PiezoReader() = default;

void PiezoReader::ReadPiezoSection(Model& model, bool doublePrecision)
{
    auto piezo = std::make_unique<Piezo>();
    bool haveId = false;
    bool havePosition = false;
    bool haveDirection = false;
    bool haveMethod = false;
    bool haveCount = false;
    bool haveData = false;
    uint64_t count = 0;
    for (;;) {
        NextToken();
        switch (MatchKeyword("end.id.enabled.position.direction.start.method.amplitude.count.data.table.",
                             ReaderMessages::UnknownKeyword)) {
        case 0: {
            if (!haveId || !havePosition || !haveDirection || !haveMethod || !haveCount || !haveData)
                ZEMRA_THROW(ReaderMessages::ObligatoryPropNotDefined);
            for (const Piezo* other : model.piezos) {
                if (other->id == piezo->id)
                    ZEMRA_THROW(ReaderMessages::PiezoIDReused, piezo->id);
            }
            model.piezos.push_back(piezo.get());
            piezo.release();
            return;
        }
        case 1:
            ReadPropertyValue();
            piezo->id = ReadId();
            haveId = true;
            break;
        case 2:
            if (!ReadEnabledProperty("table.data."))
                return;
            break;
        case 3:
            ReadPropertyValue();
            ReadCoordinates(piezo->x, piezo->y, piezo->z);
            havePosition = true;
            break;
        case 4: {
            ReadPropertyValue();
            int16_t dx = 0, dy = 0, dz = 0;
            ReadCoordinates(dx, dy, dz);
            const bool axis =
                (dx == 1 && dy == 0 && dz == 0) || (dx == 0 && dy == 1 && dz == 0) || (dx == 0 && dy == 0 && dz == 1);
            if (!axis)
                ZEMRA_THROW(ReaderMessages::PiezoDirectionSupp);
            piezo->directionX = dx;
            piezo->directionY = dy;
            piezo->directionZ = dz;
            haveDirection = true;
            break;
        }
        case 5:
            ReadPropertyValue();
            piezo->startStep = StartStep(NumberAtLeast(0), model.timeStep);
            break;
        case 6:
            ReadPropertyValue();
            piezo->method = MatchKeyword("force.absolute.", ReaderMessages::ActuatorMethodExpected) + 1;
            haveMethod = true;
            break;
        case 7:
            ReadPropertyValue();
            ExpectNumber();
            piezo->amplitude = token.value;
            break;
        case 8:
            ReadPropertyValue();
            count = ReadCount(UINT64_MAX);
            haveCount = true;
            break;
        case 9:
            if (!haveCount)
                ZEMRA_THROW(ReaderMessages::CountPropertyMissing);
            ReadPiezoPoints(*piezo, count);
            haveData = true;
            break;
        default: {
            std::unique_ptr<Table> table = ReadTableBlock(doublePrecision);
            if (piezo->tables.count(table->id) != 0)
                ZEMRA_THROW(ReaderMessages::TableIDReused, table->id);
            if (piezo->tables.empty())
                piezo->sampleCount = table->count;
            else if (table->count != piezo->sampleCount)
                ZEMRA_THROW(ReaderMessages::DiffSamplesCountInPiezo);
            piezo->tables.emplace(table->id, table.get());
            table.release();
            break;
        }
        }
    }
}

void PiezoReader::ReadPiezoPoints(Piezo& piezo, uint64_t count)
{
    // The points are checked against the count in force at their block.
    SetPiezoCount(piezo.data, count);
    for (;;) {
        NextToken();
        if (IsKeyword("end"))
            break;
        int64_t a = 0, b = 0;
        if (token.kind != Number || !Truncate(token.value, INT16_MIN, INT16_MAX, a))
            ZEMRA_THROW(ReaderMessages::InvalidXCoordinate);
        NextToken();
        if (token.kind != Number || !Truncate(token.value, INT16_MIN, INT16_MAX, b))
            ZEMRA_THROW(ReaderMessages::InvalidYCoordinate);
        NextToken();
        const int kind = MatchKeyword("t.i.", ReaderMessages::PiezoTableOrInterpolated);
        uint16_t tables[3] = {0, 0, 0};
        if (kind == 0) {
            for (uint16_t& id : tables) {
                NextToken();
                int64_t v = 0;
                // A point keeps its table IDs in 16 bits.
                if (token.kind != Number || !Truncate(token.value, 1, UINT16_MAX, v))
                    ZEMRA_THROW(ReaderMessages::InvalidTableID);
                id = static_cast<uint16_t>(v);
                piezo.requiredTables[id] = false;
            }
        }
        AddPiezoPoint(piezo.data, static_cast<int16_t>(a), static_cast<int16_t>(b), tables[0], tables[1], tables[2]);
        if (piezo.data.Cells().size() > count)
            ZEMRA_THROW(ReaderMessages::TooManyPiezoPoints);
    }
    const uint64_t points = piezo.data.Cells().size();
    if (points < count) {
        const uint64_t missing = count - points;
        ZEMRA_THROW(ReaderMessages::NotEnoughPiezoPoints, missing > INT_MAX ? INT_MAX : static_cast<int>(missing));
    }
}
