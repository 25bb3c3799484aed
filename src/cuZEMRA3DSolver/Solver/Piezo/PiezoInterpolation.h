#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "cuZEMRA3DSolver/Solver/Scheme/EntryFormulas.h"

class Piezo;

// Prepares one piezo patch for the solvers: every point either drives its own three tables or
// is interpolated from up to four neighbouring points that do. Built once while an analysis loads.
class PiezoInterpolation {
public:
    enum Mode : uint16_t {
        Own = PiezoOwn,                // the point's own tables in slot 0
        AlongX = PiezoAlongX,          // slots 0 and 1, weight c0
        AlongY = PiezoAlongY,          // slots 0 and 1, weight c0
        FourPoints = PiezoFourPoints,  // slots LL, LR, UL, UR, weights c0..c3
        Pending = 4,                   // only while building
    };

    // Normal of the patch plane.
    enum class Normal { X, Y, Z };

    static constexpr uint16_t NoPart = 0xFFFF;

    struct Point {
        uint16_t mode = Pending;
        int16_t x = 0;
        int16_t y = 0;
        int32_t cellX = 0;
        int32_t cellY = 0;
        int32_t cellZ = 0;
        int32_t gridIndex = -1;
        uint16_t partWord = NoPart;
        uint16_t slots[4][3] = {};  // table ids for x, y, z of each source point; 0 = unused
        double c[4] = {};
    };

    explicit PiezoInterpolation(int32_t piezoId);
    // The point table points into the map's nodes: moving keeps them, copying would not.
    PiezoInterpolation(const PiezoInterpolation&) = delete;
    PiezoInterpolation& operator=(const PiezoInterpolation&) = delete;
    PiezoInterpolation(PiezoInterpolation&&) = default;
    PiezoInterpolation& operator=(PiezoInterpolation&&) = default;

    // Created for the piezo's id, fed with every cell of its data in map order, and built.
    static std::unique_ptr<PiezoInterpolation> Prepare(const Piezo& piezo);

    // A point whose x table is 0 is interpolated; a repeated (x, y) raises code 12.
    void AddPoint(int16_t x, int16_t y, uint16_t tableX, uint16_t tableY, uint16_t tableZ);

    // Arranges the points in their table and resolves every pending point (code 22 when one
    // has no usable sources).
    void Build();

    // Cell and whole-grid index of every point. A cell outside the nx*ny*nz grid keeps index -1,
    // so it can never alias another cell through the linear index.
    void Place(int32_t nx, int32_t ny, int32_t nz, int32_t ox, int32_t oy, int32_t oz, int32_t baseX, int32_t baseY,
               int32_t baseZ, Normal normal);

    // Part word of every placed point from the whole-grid part map (one entry per grid position);
    // a point outside the grid or held by no part raises code 33.
    void FindParts(const uint16_t* partMap, int64_t gridPositions);

    int32_t Id() const { return piezoId; }
    // In the order the solvers walk them (key x + 65536 y, unsigned).
    const std::map<uint32_t, Point>& Points() const { return points; }
    int32_t CountX() const { return static_cast<int32_t>(xValues.size()); }
    int32_t CountY() const { return static_cast<int32_t>(yValues.size()); }
    const std::vector<int16_t>& XValues() const { return xValues; }
    const std::vector<int16_t>& YValues() const { return yValues; }
    // The point at column i (i-th smallest x) and row j, or null.
    const Point* At(int32_t i, int32_t j) const { return table[static_cast<std::size_t>(j) * xValues.size() + i]; }

    // Worked modulo 2^32 in unsigned arithmetic: the signed sum overflows for y = -32768, x < 0.
    static constexpr uint32_t Key(int16_t x, int16_t y)
    {
        return static_cast<uint32_t>(x) + 65536u * static_cast<uint32_t>(y);
    }

    // The patch cell of in-plane point (x, y) for a patch based at (bx, by, bz).
    static std::array<int32_t, 3> Cell(int32_t bx, int32_t by, int32_t bz, Normal normal, int32_t x, int32_t y);

    // Normal from the piezo's direction flags (x wins over y, y over z).
    static Normal NormalOf(int32_t directionX, int32_t directionY)
    {
        return directionX == 1 ? Normal::X : directionY == 1 ? Normal::Y : Normal::Z;
    }

    // One point's contribution for one direction: s are the current samples of the four slots,
    // evaluated in this order in the element type so every solver gets the same bits.
    template <typename T>
    static T Combine(uint16_t mode, const T s[4], const T c[4], T amplitude)
    {
        return PiezoPointValue<T>(mode, s, c, amplitude);
    }

private:
    bool IsSource(int32_t i, int32_t j) const
    {
        const Point* p = At(i, j);
        return p != nullptr && p->mode == Own;
    }
    void Resolve(Point& point, int32_t i, int32_t j);
    bool ResolveAlongX(Point& point, int32_t i, int32_t j);
    bool ResolveAlongY(Point& point, int32_t i, int32_t j);
    bool ResolveFourPoints(Point& point, int32_t i, int32_t j);

    int32_t piezoId;
    std::map<uint32_t, Point> points;
    std::set<int16_t> distinctX;
    std::set<int16_t> distinctY;
    std::vector<int16_t> xValues;
    std::vector<int16_t> yValues;
    std::map<int16_t, int32_t> xIndex;
    std::map<int16_t, int32_t> yIndex;
    std::vector<Point*> table;
};
