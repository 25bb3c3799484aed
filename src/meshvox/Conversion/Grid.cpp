#include "meshvox/Conversion/Grid.h"

#include <algorithm>
#include <cmath>

#include "meshvox/types/ConverterException.h"

void Grid::ComputeBounds()
{
    for (const auto& [id, p] : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            throw ConverterException(
                ConverterException::Text("Point %d has a coordinate that is not a finite number.", id));
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        minZ = std::min(minZ, p.z);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
        maxZ = std::max(maxZ, p.z);
    }
}

void Grid::CheckReferences() const
{
    for (const auto& [id, tetra] : tetras)
        for (const int32_t node : tetra.nodes)
            if (!points.contains(node))
                throw ConverterException(ConverterException::Text(
                    "Point used in tetra not defined. CTETRA %d on line %d uses grid %d, which no GRID card defines.",
                    id, tetra.line, node));
}
