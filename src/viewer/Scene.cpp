#include "viewer/Scene.h"

#include <cmath>

Scene::Scene(std::unique_ptr<Model> m, std::unique_ptr<Results> d, Columns columns)
    : model(std::move(m)), dump(std::move(d)), column{columns.u, columns.v, columns.w}
{
}

void Scene::Build(const ViewState& state, BuildProgress* cubesProgress, BuildProgress* dampingProgress)
{
    cubes = std::make_unique<SceneObject>(*model, false, state.colours, cubesProgress);
    if (model->cubes.DampingCubesCount() > 0)
        damping = std::make_unique<SceneObject>(*model, true, state.colours, dampingProgress);
}

std::optional<std::string> Scene::DumpMismatch() const
{
    if (!dump)
        return std::nullopt;
    const std::string name = "Dump file '" + dump->Path() + "'";
    if (dump->IndicesColCount() < 3 || !dump->ValuesDefined())
        return name + " has no rows with x, y, z coordinates.";
    for (unsigned c : column)
        if (c >= dump->ValuesColCount())
            return name + " has no value column " + std::to_string(c) + " (it has "
                   + std::to_string(dump->ValuesColCount()) + ").";
    // Every cube's upper corner is a point of a whole dump, and of a plane dump through the model.
    for (uint64_t i = 0; i < model->cubes.CubesCount(); ++i) {
        const Cube c = *model->cubes.GetCube(i);
        if (!std::isnan(dump->SafeValueGet(column[0], c.x, c.y, c.z, NAN)))
            return std::nullopt;
    }
    return name + " holds no point of the model.";
}

std::pair<double, double> Scene::DumpRange(int which) const
{
    double lo = 0, hi = 0;
    for (unsigned r = 0; r < dump->RowCount(); ++r) {
        double v;
        if (which == 3) {
            const double u = dump->ValueGet(column[0], r), vv = dump->ValueGet(column[1], r),
                         w = dump->ValueGet(column[2], r);
            v = std::sqrt(u * u + vv * vv + w * w);
        } else {
            v = dump->ValueGet(column[which], r);
        }
        lo = r == 0 ? v : std::min(lo, v);
        hi = r == 0 ? v : std::max(hi, v);
    }
    return {lo, hi};
}

double Scene::DumpValue(int which, int x, int y, int z, double fallback) const
{
    if (which != 3)
        return dump->SafeValueGet(column[which], x, y, z, fallback);
    const double u = dump->SafeValueGet(column[0], x, y, z, NAN);
    if (std::isnan(u))
        return fallback;
    const double v = dump->SafeValueGet(column[1], x, y, z, 0);
    const double w = dump->SafeValueGet(column[2], x, y, z, 0);
    return std::sqrt(u * u + v * v + w * w);
}

bool Scene::Colour(char mode, ViewState& state)
{
    switch (mode) {
    case 'C':
        showDamping = false;
        cubes->ColourByMaterials();
        return true;
    case 'R':
        if (!cubes->HasTemperatures())
            return false;
        showDamping = false;
        cubes->ColourByTemperatures(scale);
        return true;
    case 'D':
        if (!damping)
            return false;
        showDamping = true;
        damping->ColourByDampings(scale);
        return true;
    case 'U':
    case 'V':
    case 'W':
    case 'M': {
        if (!dump)
            return false;
        const int which = mode == 'M' ? 3 : mode - 'U';
        if (state.autoScale) {
            const auto [lo, hi] = DumpRange(which);
            state.origin = lo;
            state.step = (hi - lo) / ColorScale::Size;
        }
        showDamping = false;
        const double origin = state.origin;
        cubes->ColourByPoints(scale, origin, state.step,
                              [&](int x, int y, int z) { return DumpValue(which, x, y, z, origin); });
        return true;
    }
    default:
        return false;
    }
}
