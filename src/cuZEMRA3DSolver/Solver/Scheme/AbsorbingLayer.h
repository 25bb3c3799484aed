#pragma once
#include <cstdint>
#include <vector>

#include "cuZEMRA3DReader/Model/Absorbing.h"

class Model;

// The layer entries of one grid (a single-device grid or a model part) in the element type:
// ascending entries, per entry a = eta dt / 2 and r = 1 / (1 + a), and the runs of consecutive
// entries (RunStarts: index of each run's first layer entry, then the count).
template <typename T>
struct AbsorbingEntries {
    std::vector<int32_t> entries;
    std::vector<T> a, r;
    std::vector<uint32_t> runStarts;

    uint64_t Count() const { return entries.size(); }
    uint64_t Bytes() const
    {
        return entries.capacity() * 4 + (a.capacity() + r.capacity()) * sizeof(T) + runStarts.capacity() * 4;
    }
};

// The ABSORBING section on a grid: nodes near the chosen faces of the model's box are damped in
// proportion to their mass (eta grows as depth^profile from 0 at the layer's inner edge to
// strength x the angular design frequency at the face), and the cells there are softened (lambda
// and mu fall as 1 - (1 - stiffness) depth^profile), so the wave slows and is damped over
// more of its own wavelengths. Depth runs from 0 at the inner edge to 1 at the face.
class AbsorbingLayer {
public:
    // No layer: nothing is damped or softened.
    AbsorbingLayer() = default;
    // The model's cubes fill grid positions [margin, size - 1 - margin] on every axis; `frequency`
    // in Hz, `timeStep` in s. Raises 46 for a width not less than the model's extent along the axis
    // of a chosen face.
    AbsorbingLayer(const Absorbing& absorbing, double frequency, double timeStep, const int32_t size[3],
                   int32_t margin);

    // The layer of the model's ABSORBING section (none without one) at its design frequency, or the
    // excitation's when it gives none (47 when that has none either).
    static AbsorbingLayer ForModel(const Model& model, const int32_t size[3], int32_t margin);

    bool Active() const { return active; }
    double FaceDamping() const { return aFace; }
    // a = eta dt / 2 at grid node (x, y, z); 0 outside the layer.
    double NodeDamping(int64_t x, int64_t y, int64_t z) const;
    // The factor of lambda and mu of the cell stored at grid position (x, y, z); 1 outside.
    double CellStiffness(int64_t x, int64_t y, int64_t z) const;
    // The layer among calculated entries [0, calculated), entry i at grid node (xs[i], ys[i],
    // zs[i]) + origin.
    template <typename T>
    AbsorbingEntries<T> Entries(const uint16_t* xs, const uint16_t* ys, const uint16_t* zs, int64_t calculated,
                                const int32_t origin[3]) const;

private:
    // Depth (0..1) into the layer of face k at position p along its axis; 0 outside.
    double Depth(int k, double p) const;

    bool active = false;
    uint8_t faces = 0;
    int32_t width = 1;
    double profile = 2.0;
    double aFace = 0.0;                               // a at the face
    double stiffnessFace = 1.0;                       // stiffness factor at the face
    int32_t low[3] = {0, 0, 0}, high[3] = {0, 0, 0};  // node planes of the model's faces
};
