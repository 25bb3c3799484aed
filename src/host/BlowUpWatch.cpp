#include "host/BlowUpWatch.h"

#include <cmath>

std::optional<BlowUpWatch::Finding> BlowUpWatch::Look(int sensorId, const SolverLibrary::SensorData& data)
{
    if (!data.exists || !data.values || data.rows <= 0 || data.columns == 0)
        return std::nullopt;
    int64_t& seen = rowsSeen[sensorId];
    const int64_t rows = data.rows;
    const uint32_t columns = data.columns;
    const auto* doubles = static_cast<const double*>(data.values);
    const auto* floats = static_cast<const float*>(data.values);
    // Fewer rows than seen: the buffer was cleared and holds only new ones.
    for (int64_t row = seen <= rows ? seen : 0; row < rows; ++row)
        for (uint32_t column = 0; column < columns; ++column) {
            const std::size_t i = static_cast<std::size_t>(row) * columns + column;
            const double value = data.isDouble ? doubles[i] : static_cast<double>(floats[i]);
            if (!std::isfinite(value)) {
                seen = rows;
                return Finding{sensorId, row + 1, value};
            }
        }
    seen = rows;
    return std::nullopt;
}
