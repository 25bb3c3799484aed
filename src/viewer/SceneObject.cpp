#include "viewer/SceneObject.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <unistd.h>

#include "cuZEMRA3DReader/Model/Model.h"

// Corners of the six faces (the order of a face's corners is its drawing order).
namespace {
constexpr SceneObject::Face PlusZ{{0, 0, 1}, {{{1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}}}, {0, 0, 1}};
constexpr SceneObject::Face PlusX{{1, 0, 0}, {{{1, 1, 1}, {1, 0, 1}, {1, 0, 0}, {1, 1, 0}}}, {1, 0, 0}};
constexpr SceneObject::Face PlusY{{0, 1, 0}, {{{1, 1, 1}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}}}, {0, 1, 0}};
constexpr SceneObject::Face MinusX{{-1, 0, 0}, {{{0, 1, 1}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}}}, {-1, 0, 0}};
constexpr SceneObject::Face MinusY{{0, -1, 0}, {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}}, {0, -1, 0}};
constexpr SceneObject::Face MinusZ{{0, 0, -1}, {{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}}, {0, 0, -1}};

// Applies f(x, y, z, material, damping or nullptr) to every cube the object holds.
template <typename F>
void EachCube(const Model& model, bool withDamping, F f)
{
    const Cubes& cubes = model.cubes;
    for (uint64_t i = 0; i < cubes.CubesCount(); ++i) {
        const Cube c = *cubes.GetCube(i);
        f(c.x, c.y, c.z, c.material, i, static_cast<const double*>(nullptr));
    }
    if (!withDamping)
        return;
    for (uint64_t i = 0; i < cubes.DampingCubesCount(); ++i) {
        DampingCube c;
        std::memcpy(&c, cubes.GetDampingCube(i), sizeof c);
        const double damping = c.damping;
        f(c.x, c.y, c.z, c.material, i, &damping);
    }
}
}  // namespace

const std::array<SceneObject::Face, 6> SceneObject::Faces = {MinusX, PlusX, PlusY, MinusY, MinusZ, PlusZ};

template <typename T>
SceneObject::Grid<T> SceneObject::Allocate() const
{
    const uint64_t cells = uint64_t(size[0]) * size[1] * size[2];
    // A grid beyond the machine's memory would be lent by an overcommitting system and then take
    // hours to walk: it counts as exhausted memory.
    const uint64_t memory = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    if (cells > memory / sizeof(T))
        throw std::bad_alloc();
    // Zeroed pages come from the system untouched, so a large sparse grid costs only what is used.
    void* p = std::calloc(cells, sizeof(T));
    if (!p)
        throw std::bad_alloc();
    return Grid<T>(static_cast<T*>(p));
}

template <typename Visit, typename Row>
void SceneObject::Walk(Visit visit, Row row) const
{
    const uint8_t* grid = occupancy.get();
    const std::ptrdiff_t step[3] = {std::ptrdiff_t(size[1]) * size[2], size[2], 1};
    std::ptrdiff_t towards[6];
    for (int f = 0; f < 6; ++f)
        towards[f] = Faces[f].towards[0] * step[0] + Faces[f].towards[1] * step[1] + Faces[f].towards[2] * step[2];
    for (int x = 1; x <= size[0] - 2; ++x) {
        for (int y = 1; y <= size[1] - 2; ++y)
            for (int z = 1; z <= size[2] - 2; ++z) {
                const std::size_t cell = Cell(x, y, z);
                if (grid[cell] == 0)
                    continue;
                for (int f = 0; f < 6; ++f)
                    if (grid[cell + towards[f]] == 0)
                        visit(cell, f, x, y, z);
            }
        row(uint64_t(size[1] - 2) * (size[2] - 2));
    }
}

SceneObject::SceneObject(const Model& model, bool withDamping, const std::array<ViewState::Colour, 256>& palette,
                         BuildProgress* progress)
{
    int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool first = true;
    EachCube(model, withDamping, [&](int x, int y, int z, int, uint64_t, const double*) {
        box.Update(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z));
        const int p[3] = {x, y, z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = first ? p[a] : std::min(lo[a], p[a]);
            hi[a] = first ? p[a] : std::max(hi[a], p[a]);
        }
        first = false;
    });
    box.Inflate(1);
    for (int a = 0; a < 3; ++a) {
        size[a] = hi[a] - lo[a] + 3;
        offset[a] = 1 - lo[a];
    }

    occupancy = Allocate<uint8_t>();
    const double* cubeTemperatures = model.cubes.TemperaturesPtr();
    if (cubeTemperatures)
        temperatures = Allocate<double>();
    if (withDamping && model.cubes.DampingCubesCount() > 0)
        dampings = Allocate<double>();
    bool firstTemperature = true, firstDamping = true;
    EachCube(model, withDamping, [&](int x, int y, int z, int material, uint64_t i, const double* damping) {
        const std::size_t cell = Cell(x + offset[0], y + offset[1], z + offset[2]);
        occupancy.get()[cell] = static_cast<uint8_t>(material);
        if (damping) {
            dampings.get()[cell] = *damping;
            dampingRange[0] = firstDamping ? *damping : std::min(dampingRange[0], *damping);
            dampingRange[1] = firstDamping ? *damping : std::max(dampingRange[1], *damping);
            firstDamping = false;
        } else if (temperatures) {
            const double t = cubeTemperatures[i];
            temperatures.get()[cell] = t;
            temperatureRange[0] = firstTemperature ? t : std::min(temperatureRange[0], t);
            temperatureRange[1] = firstTemperature ? t : std::max(temperatureRange[1], t);
            firstTemperature = false;
        }
    });

    if (progress)
        progress->cells = uint64_t(size[0] - 2) * (size[1] - 2) * (size[2] - 2);
    Walk([&](std::size_t, int, int, int, int) { ++facetCount; },
         [&](uint64_t examined) {
             if (progress)
                 progress->cellsExamined.fetch_add(examined, std::memory_order_relaxed);
         });
    if (progress) {
        progress->facets = facetCount;
        progress->preparing = true;
    }

    vertices.resize(facetCount * 12);
    normals.resize(facetCount * 12);
    colours.resize(facetCount * 12);
    indices.resize(facetCount * 4);
    const float half[3] = {size[0] / 2.0f, size[1] / 2.0f, size[2] / 2.0f};
    uint64_t n = 0, reported = 0;
    Walk(
        [&](std::size_t cell, int f, int x, int y, int z) {
            const uint8_t material = occupancy.get()[cell];
            present[material] = true;
            const Face& face = Faces[f];
            const int g[3] = {x, y, z};
            for (int k = 0; k < 4; ++k) {
                const std::size_t v = n * 4 + k;
                for (int a = 0; a < 3; ++a) {
                    vertices[v * 3 + a] = float(g[a] + face.corners[k][a]) - half[a];
                    normals[v * 3 + a] = face.normal[a];
                    colours[v * 3 + a] = static_cast<int8_t>(palette[material][a] & 0x7F);
                }
                indices[v] = static_cast<uint32_t>(v);
            }
            ++n;
        },
        [&](uint64_t) {
            if (progress)
                progress->facetsPrepared.fetch_add(n - reported, std::memory_order_relaxed);
            reported = n;
        });
    materialColours = colours;
}

void SceneObject::ColourByMaterials()
{
    colours = materialColours;
}

void SceneObject::ColourByTemperatures(const ColorScale& scale)
{
    if (temperatures)
        ColourByCells(temperatures.get(), temperatureRange, scale);
}

void SceneObject::ColourByDampings(const ColorScale& scale)
{
    if (dampings)
        ColourByCells(dampings.get(), dampingRange, scale);
}

void SceneObject::ColourByCells(const double* values, const double* range, const ColorScale& scale)
{
    const double origin = range[0];
    const double step = (range[1] - range[0]) / ColorScale::Size;
    std::size_t n = 0;
    Walk(
        [&](std::size_t cell, int, int, int, int) {
            const auto c = scale.Display(ColorScale::Index(values[cell], origin, step));
            for (int k = 0; k < 4; ++k)
                for (int a = 0; a < 3; ++a)
                    colours[(n * 4 + k) * 3 + a] = c[a];
            ++n;
        },
        [](uint64_t) {});
}
