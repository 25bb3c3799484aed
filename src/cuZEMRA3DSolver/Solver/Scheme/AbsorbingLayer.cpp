#include "cuZEMRA3DSolver/Solver/Scheme/AbsorbingLayer.h"

#include <algorithm>
#include <cmath>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

AbsorbingLayer::AbsorbingLayer(const Absorbing& absorbing, double frequency, double timeStep, const int32_t size[3],
                               int32_t margin)
{
    if (!absorbing.Defined())
        return;
    faces = absorbing.faces;
    width = absorbing.width;
    profile = absorbing.profile;
    stiffnessFace = absorbing.stiffness;
    for (int a = 0; a < 3; ++a) {
        // A cube at grid position x fills the cell between nodes x - 1 and x.
        low[a] = margin - 1;
        high[a] = size[a] - 1 - margin;
        const int32_t extent = high[a] - low[a];
        for (int side = 0; side < 2; ++side)
            if ((faces >> (2 * a + side)) & 1u)
                if (width >= extent)
                    ZEMRA_THROW(SolverMessages::AbsorbingTooWide, int(width), int(extent),
                                Absorbing::FaceName(2 * a + side));
    }
    const double pi = 3.141592653589793;
    aFace = absorbing.strength * 2.0 * pi * frequency * timeStep / 2.0;
    active = true;
}

AbsorbingLayer AbsorbingLayer::ForModel(const Model& model, const int32_t size[3], int32_t margin)
{
    const Absorbing& absorbing = model.absorbing;
    if (!absorbing.Defined())
        return AbsorbingLayer();
    const double frequency = Absorbing::DesignFrequency(model);
    if (!(frequency > 0))
        ZEMRA_THROW(SolverMessages::AbsorbingFrequency);
    return AbsorbingLayer(absorbing, frequency, model.timeStep, size, margin);
}

double AbsorbingLayer::Depth(int k, double p) const
{
    if (!((faces >> k) & 1u))
        return 0.0;
    const int a = k / 2;
    const double d = k % 2 ? (p - (high[a] - width)) / width : ((low[a] + width) - p) / width;
    return std::clamp(d, 0.0, 1.0);
}

double AbsorbingLayer::NodeDamping(int64_t x, int64_t y, int64_t z) const
{
    if (!active)
        return 0.0;
    const double at[3] = {double(x), double(y), double(z)};
    double a = 0.0;
    for (int k = 0; k < 6; ++k) {
        const double d = Depth(k, at[k / 2]);
        if (d > 0)
            a += aFace * std::pow(d, profile);
    }
    return a;
}

double AbsorbingLayer::CellStiffness(int64_t x, int64_t y, int64_t z) const
{
    if (!active)
        return 1.0;
    // The cell stored at position x lies between nodes x - 1 and x.
    const double at[3] = {double(x) - 0.5, double(y) - 0.5, double(z) - 0.5};
    double s = 1.0;
    for (int k = 0; k < 6; ++k) {
        const double d = Depth(k, at[k / 2]);
        if (d > 0)
            s *= 1.0 - (1.0 - stiffnessFace) * std::pow(d, profile);
    }
    return s;
}

template <typename T>
AbsorbingEntries<T> AbsorbingLayer::Entries(const uint16_t* xs, const uint16_t* ys, const uint16_t* zs,
                                            int64_t calculated, const int32_t origin[3]) const
{
    AbsorbingEntries<T> layer;
    if (!active)
        return layer;
    for (int64_t i = 0; i < calculated; ++i) {
        const double a =
            NodeDamping(int64_t(xs[i]) + origin[0], int64_t(ys[i]) + origin[1], int64_t(zs[i]) + origin[2]);
        if (!(a > 0))
            continue;
        if (layer.entries.empty() || layer.entries.back() + 1 != int32_t(i))
            layer.runStarts.push_back(uint32_t(layer.entries.size()));
        layer.entries.push_back(int32_t(i));
        // r in double, then rounded: every backend gets the same two values.
        layer.a.push_back(T(a));
        layer.r.push_back(T(1.0 / (1.0 + a)));
    }
    layer.runStarts.push_back(uint32_t(layer.entries.size()));
    return layer;
}

template AbsorbingEntries<float> AbsorbingLayer::Entries<float>(const uint16_t*, const uint16_t*, const uint16_t*,
                                                                int64_t, const int32_t[3]) const;
template AbsorbingEntries<double> AbsorbingLayer::Entries<double>(const uint16_t*, const uint16_t*, const uint16_t*,
                                                                  int64_t, const int32_t[3]) const;
