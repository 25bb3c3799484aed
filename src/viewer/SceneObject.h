#pragma once
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cuZEMRA3DReader/Model/Bounds.h"
#include "viewer/ColorScale.h"
#include "viewer/ViewState.h"

class Model;

// How far a build has come; another thread polls it for the progress bars.
struct BuildProgress {
    std::atomic<uint64_t> cellsExamined{0};
    std::atomic<uint64_t> cells{0};
    std::atomic<uint64_t> facetsPrepared{0};
    std::atomic<uint64_t> facets{0};
    std::atomic<bool> preparing{false};  // counting is done
};

// The visible surface of a cube model as quads ready for vertex, normal and colour arrays, with
// the occupancy grid it came from and the per-cube values it can be coloured by.
class SceneObject {
public:
    // One face of a cube: where its neighbour lies, its corners in drawing order, its normal.
    struct Face {
        std::array<int, 3> towards;
        std::array<std::array<int, 3>, 4> corners;
        std::array<float, 3> normal;
    };
    // In the order a cube's faces are emitted: -x, +x, +y, -y, -z, +z.
    static const std::array<Face, 6> Faces;

    // The cubes of `model`, and with `withDamping` its damping cubes too; each face takes its
    // material's colour. Raises std::bad_alloc when memory runs out.
    SceneObject(const Model& model, bool withDamping, const std::array<ViewState::Colour, 256>& colours,
                BuildProgress* progress = nullptr);

    uint64_t FacetCount() const { return facetCount; }
    const std::vector<float>& Vertices() const { return vertices; }   // 12 a facet
    const std::vector<float>& Normals() const { return normals; }     // 12 a facet
    const std::vector<int8_t>& Colours() const { return colours; }    // 12 a facet
    const std::vector<uint32_t>& Indices() const { return indices; }  // 4 a facet
    int Size(int axis) const { return size[axis]; }
    int Offset(int axis) const { return offset[axis]; }
    const Bounds& Box() const { return box; }
    const std::array<bool, 256>& Present() const { return present; }
    uint8_t MaterialAt(int x, int y, int z) const { return occupancy.get()[Cell(x, y, z)]; }

    bool HasTemperatures() const { return temperatures != nullptr; }
    bool HasDampings() const { return dampings != nullptr; }
    double TemperatureMin() const { return temperatureRange[0]; }
    double TemperatureMax() const { return temperatureRange[1]; }
    double DampingMin() const { return dampingRange[0]; }
    double DampingMax() const { return dampingRange[1]; }

    void ColourByMaterials();
    // One colour a face, from its cube's value; origin = minimum, step = range / 1,024.
    void ColourByTemperatures(const ColorScale& scale);
    void ColourByDampings(const ColorScale& scale);
    // One colour a vertex, from value(x, y, z) of the point at that corner (model coordinates;
    // point (x, y, z) is the upper corner of cube (x, y, z)).
    template <typename ValueAt>
    void ColourByPoints(const ColorScale& scale, double origin, double step, ValueAt value);

private:
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    template <typename T>
    using Grid = std::unique_ptr<T[], Free>;
    template <typename T>
    Grid<T> Allocate() const;

    std::size_t Cell(int x, int y, int z) const { return (std::size_t(x) * size[1] + y) * size[2] + z; }
    // Calls visit(cell, face) for every visible face in emission order: cells with x outermost,
    // z innermost; `row` is called after each x layer with the cells examined in it.
    template <typename Visit, typename Row>
    void Walk(Visit visit, Row row) const;
    void ColourByCells(const double* values, const double* range, const ColorScale& scale);

    Bounds box;
    std::array<int, 3> size{};
    std::array<int, 3> offset{};
    Grid<uint8_t> occupancy;
    Grid<double> temperatures;
    Grid<double> dampings;
    double temperatureRange[2] = {0, 0};
    double dampingRange[2] = {0, 0};
    std::array<bool, 256> present{};
    uint64_t facetCount = 0;
    std::vector<float> vertices, normals;
    std::vector<int8_t> colours, materialColours;
    std::vector<uint32_t> indices;
};

template <typename ValueAt>
void SceneObject::ColourByPoints(const ColorScale& scale, double origin, double step, ValueAt value)
{
    for (std::size_t v = 0; v < facetCount * 4; ++v) {
        int point[3];
        for (int a = 0; a < 3; ++a) {
            // Vertices are corner - size / 2, exact in float for any grid that fits in memory.
            const long corner = std::lround(vertices[v * 3 + a] + size[a] / 2.0f);
            point[a] = static_cast<int>(corner) - offset[a] - 1;
        }
        const auto c = scale.Display(ColorScale::Index(value(point[0], point[1], point[2]), origin, step));
        for (int k = 0; k < 3; ++k)
            colours[v * 3 + k] = c[k];
    }
}
