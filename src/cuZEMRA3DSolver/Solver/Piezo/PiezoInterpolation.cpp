#include "cuZEMRA3DSolver/Solver/Piezo/PiezoInterpolation.h"

#include <algorithm>
#include <new>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Piezo.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

namespace {

void CopyTables(uint16_t (&to)[3], const PiezoInterpolation::Point& from)
{
    std::copy(std::begin(from.slots[0]), std::end(from.slots[0]), to);
}

}  // namespace

PiezoInterpolation::PiezoInterpolation(int32_t id) : piezoId(id) {}

std::unique_ptr<PiezoInterpolation> PiezoInterpolation::Prepare(const Piezo& piezo)
{
    auto interpolation = std::make_unique<PiezoInterpolation>(piezo.id);
    for (const auto& [key, cell] : piezo.data.Cells())
        interpolation->AddPoint(cell->a, cell->b, cell->tableU, cell->tableV, cell->tableW);
    interpolation->Build();
    return interpolation;
}

void PiezoInterpolation::AddPoint(int16_t x, int16_t y, uint16_t tableX, uint16_t tableY, uint16_t tableZ)
{
    try {
        Point point;
        point.x = x;
        point.y = y;
        if (tableX != 0) {
            point.mode = Own;
            point.slots[0][0] = tableX;
            point.slots[0][1] = tableY;
            point.slots[0][2] = tableZ;
        }
        // The reader already rejects repeated positions; reaching here means a caller bug.
        if (!points.emplace(Key(x, y), point).second)
            ZEMRA_THROW(SolverMessages::OutOfMemory);
        distinctX.insert(x);
        distinctY.insert(y);
    } catch (const std::bad_alloc&) {
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    }
}

void PiezoInterpolation::Build()
{
    try {
        xValues.assign(distinctX.begin(), distinctX.end());
        yValues.assign(distinctY.begin(), distinctY.end());
        xIndex.clear();
        yIndex.clear();
        for (size_t i = 0; i < xValues.size(); ++i)
            xIndex[xValues[i]] = static_cast<int32_t>(i);
        for (size_t j = 0; j < yValues.size(); ++j)
            yIndex[yValues[j]] = static_cast<int32_t>(j);
        table.assign(xValues.size() * yValues.size(), nullptr);
    } catch (const std::bad_alloc&) {
        ZEMRA_THROW(SolverMessages::OutOfMemory);
    }
    const size_t nX = xValues.size();
    for (auto& [key, point] : points)
        table[static_cast<size_t>(yIndex[point.y]) * nX + xIndex[point.x]] = &point;

    for (size_t k = 0; k < table.size(); ++k) {
        Point* point = table[k];
        if (point != nullptr && point->mode == Pending)
            Resolve(*point, static_cast<int32_t>(k % nX), static_cast<int32_t>(k / nX));
    }
}

void PiezoInterpolation::Resolve(Point& point, int32_t i, int32_t j)
{
    if (ResolveAlongX(point, i, j) || ResolveAlongY(point, i, j) || ResolveFourPoints(point, i, j))
        return;
    ZEMRA_THROW(SolverMessages::PiezoInterpolation, piezoId, i, j);
}

bool PiezoInterpolation::ResolveAlongX(Point& point, int32_t i, int32_t j)
{
    int32_t left = i - 1;
    while (left >= 0 && !IsSource(left, j))
        --left;
    int32_t right = i + 1;
    while (right < CountX() && !IsSource(right, j))
        ++right;
    if (left < 0 || right >= CountX())
        return false;
    const Point& l = *At(left, j);
    const Point& r = *At(right, j);
    point.mode = AlongX;
    CopyTables(point.slots[0], l);
    CopyTables(point.slots[1], r);
    point.c[0] = (double(r.x) - double(point.x)) / (double(r.x) - double(l.x));
    return true;
}

bool PiezoInterpolation::ResolveAlongY(Point& point, int32_t i, int32_t j)
{
    int32_t below = j - 1;
    while (below >= 0 && !IsSource(i, below))
        --below;
    int32_t above = j + 1;
    while (above < CountY() && !IsSource(i, above))
        ++above;
    if (below < 0 || above >= CountY())
        return false;
    const Point& lo = *At(i, below);
    const Point& up = *At(i, above);
    point.mode = AlongY;
    CopyTables(point.slots[0], lo);
    CopyTables(point.slots[1], up);
    point.c[0] = (double(up.y) - double(point.y)) / (double(up.y) - double(lo.y));
    return true;
}

bool PiezoInterpolation::ResolveFourPoints(Point& point, int32_t i, int32_t j)
{
    for (int32_t a = i - 1; a >= 0; --a) {
        for (int32_t b = j - 1; b >= 0; --b) {
            if (!IsSource(a, b))
                continue;
            for (int32_t t = j + 1; t < CountY(); ++t) {
                if (!IsSource(a, t))
                    continue;
                for (int32_t r = i + 1; r < CountX(); ++r) {
                    if (!IsSource(r, b) || !IsSource(r, t))
                        continue;
                    const Point& ll = *At(a, b);
                    const Point& lr = *At(r, b);
                    const Point& ul = *At(a, t);
                    const Point& ur = *At(r, t);
                    point.mode = FourPoints;
                    CopyTables(point.slots[0], ll);
                    CopyTables(point.slots[1], lr);
                    CopyTables(point.slots[2], ul);
                    CopyTables(point.slots[3], ur);
                    const double x = point.x;
                    const double y = point.y;
                    point.c[0] = (double(lr.x) - x) / (double(lr.x) - double(ll.x));
                    point.c[1] = (double(ul.y) - y) / (double(ul.y) - double(ll.y));
                    point.c[2] = (double(ur.y) - y) / (double(ur.y) - double(lr.y));
                    point.c[3] = (double(ur.x) - x) / (double(ur.x) - double(ul.x));
                    return true;
                }
            }
        }
    }
    return false;
}

std::array<int32_t, 3> PiezoInterpolation::Cell(int32_t bx, int32_t by, int32_t bz, Normal normal, int32_t x, int32_t y)
{
    switch (normal) {
    case Normal::X:
        return {bx, by + x, bz + y};
    case Normal::Y:
        return {bx + x, by, bz + y};
    case Normal::Z:
    default:
        return {bx + x, by + y, bz};
    }
}

void PiezoInterpolation::Place(int32_t nx, int32_t ny, int32_t nz, int32_t ox, int32_t oy, int32_t oz, int32_t baseX,
                               int32_t baseY, int32_t baseZ, Normal normal)
{
    for (auto& [key, point] : points) {
        const auto cell = Cell(baseX, baseY, baseZ, normal, point.x, point.y);
        point.cellX = cell[0];
        point.cellY = cell[1];
        point.cellZ = cell[2];
        const int64_t gx = int64_t(cell[0]) + ox;
        const int64_t gy = int64_t(cell[1]) + oy;
        const int64_t gz = int64_t(cell[2]) + oz;
        const bool inside = gx >= 0 && gx < nx && gy >= 0 && gy < ny && gz >= 0 && gz < nz;
        point.gridIndex = inside ? static_cast<int32_t>((gz * ny + gy) * nx + gx) : -1;
    }
}

void PiezoInterpolation::FindParts(const uint16_t* partMap, int64_t gridPositions)
{
    for (auto& [key, point] : points) {
        const uint16_t word =
            point.gridIndex >= 0 && point.gridIndex < gridPositions ? partMap[point.gridIndex] : NoPart;
        if (word == NoPart)
            ZEMRA_THROW(SolverMessages::PiezoBaseOutside, piezoId, point.cellX, point.cellY, point.cellZ);
        point.partWord = word;
    }
}
