#include "cuZEMRA3DReader/Reader/TableReader.h"

#include <climits>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Model/Table.h"

TableReader::~TableReader() = default;

std::unique_ptr<Table> TableReader::ReadTableBlock(bool doublePrecision)
{
    auto table = std::make_unique<Table>();
    bool haveId = false;
    bool haveCount = false;
    bool haveData = false;
    uint64_t count = 0;
    for (;;) {
        NextToken();
        switch (MatchKeyword("end.id.count.data.", ReaderMessages::UnknownKeyword)) {
        case 0:
            if (!haveId || !haveCount || !haveData)
                ZEMRA_THROW(ReaderMessages::ObligatoryPropNotDefined);
            return table;
        case 1: {
            ReadPropertyValue();
            int64_t id = 0;
            if (token.kind != Number || !Truncate(token.value, 1, INT32_MAX, id))
                ZEMRA_THROW(ReaderMessages::InvalidIDProperty);
            table->id = static_cast<int32_t>(id);
            haveId = true;
            break;
        }
        case 2:
            ReadPropertyValue();
            count = ReadCount(UINT64_MAX);
            haveCount = true;
            break;
        default: {
            RequireProperties({{haveId, "ID"}, {haveCount, "Count"}});
            // The samples are sized by the count in force here; a later count cannot change them.
            table->count = count;
            AllocateTable(*table, doublePrecision);
            uint64_t stored = 0;
            for (;;) {
                NextToken();
                if (IsKeyword("end"))
                    break;
                if (stored == count)
                    ZEMRA_THROW(ReaderMessages::TooManyTableElements);
                ExpectNumber();
                if (doublePrecision)
                    static_cast<double*>(table->samples)[stored] = token.value;
                else
                    static_cast<float*>(table->samples)[stored] = static_cast<float>(token.value);
                ++stored;
            }
            if (stored < count) {
                const uint64_t missing = count - stored;
                ZEMRA_THROW(ReaderMessages::NotEnoughTableElements,
                            missing > INT_MAX ? INT_MAX : static_cast<int>(missing));
            }
            haveData = true;
            break;
        }
        }
    }
}

void TableReader::ReadTableSection(Model& model, bool doublePrecision)
{
    std::unique_ptr<Table> table = ReadTableBlock(doublePrecision);
    if (model.tables.count(table->id) != 0)
        ZEMRA_THROW(ReaderMessages::TableIDReused, table->id);
    model.tables.emplace(table->id, table.get());
    table.release();
}
