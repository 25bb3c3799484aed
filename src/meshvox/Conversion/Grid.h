#pragma once
// The mesh as read: points and tetrahedra by ID, ascending, and the points' bounding box.
#include <array>
#include <cstdint>
#include <map>

class Grid {
public:
    struct Point {
        double x, y, z;
    };
    struct Tetra {
        int32_t property;
        std::array<int32_t, 4> nodes;  // G1 ... G4
        int32_t line = 0;              // where its card starts in the file, for messages
    };

    // The first card with a given ID wins: later ones are ignored.
    void AddPoint(int32_t id, const Point& point) { points.emplace(id, point); }
    void AddTetra(int32_t id, const Tetra& tetra) { tetras.emplace(id, tetra); }

    // Box over every point, used by a tetrahedron or not. A coordinate that is not a finite
    // number raises: no grid can be laid over it.
    void ComputeBounds();
    // Every grid ID a tetrahedron uses must be a point.
    void CheckReferences() const;

    std::map<int32_t, Point> points;
    std::map<int32_t, Tetra> tetras;
    double minX = 1e307, minY = 1e307, minZ = 1e307;
    double maxX = -1e307, maxY = -1e307, maxZ = -1e307;
};
