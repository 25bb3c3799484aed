#pragma once
#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <string>

#include "meshvox/Conversion/Engine.h"
#include "meshvox/Conversion/Grid.h"
#include "meshvox/Reader/BDFReader.h"
#include "meshvox/types/ConverterException.h"

// Reads one BDF file and, when it holds a mesh, converts it on a grid of at most about 32 cubes
// an axis. Returns an empty text when all is well, else what went wrong: a failure other than
// the converter's own, a bounding box that misses a point, or a cube of a material no tetrahedron has.
inline std::string CheckBDFFile(const std::string& path)
{
    try {
        Grid grid;
        BDFReader::Read(path, grid);
        if (grid.points.empty())
            return "";
        grid.ComputeBounds();
        grid.CheckReferences();
        for (const auto& [id, p] : grid.points)
            if (p.x < grid.minX || p.x > grid.maxX || p.y < grid.minY || p.y > grid.maxY || p.z < grid.minZ
                || p.z > grid.maxZ)
                return "point " + std::to_string(id) + " outside the bounding box";
        const double span = std::max({grid.maxX - grid.minX, grid.maxY - grid.minY, grid.maxZ - grid.minZ});
        const double dc = span > 0 ? span / 30 : 1.0;
        if (!(dc > 0) || !std::isfinite(dc))
            return "";
        Engine engine(dc, 0.01);
        engine.AllocateHost(grid);
        engine.AllocateDevice();
        engine.Execute(grid);
        std::set<int> materials;
        for (const auto& [id, tetra] : grid.tetras)
            materials.insert(uint8_t(tetra.property));
        for (const uint8_t cube : engine.Cubes())
            if (cube != 0 && !materials.contains(cube))
                return "cube of material " + std::to_string(cube) + " that no tetrahedron has";
    } catch (const ConverterException&) {
        return "";
    } catch (const std::exception& e) {
        return std::string("foreign exception: ") + e.what();
    }
    return "";
}
