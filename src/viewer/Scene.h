#pragma once
#include <memory>
#include <optional>
#include <string>

#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Results/Results.h"
#include "viewer/ColorScale.h"
#include "viewer/SceneObject.h"
#include "viewer/ViewState.h"

// What the viewer shows: the model, the dump it may be coloured by, and the scene objects built
// from them; it applies the colourings.
class Scene {
public:
    struct Columns {
        unsigned u = 0, v = 1, w = 2;
    };

    Scene(std::unique_ptr<Model> model, std::unique_ptr<Results> dump, Columns columns);

    // Builds the cube object and, for a model with damping cubes, the damping object. The
    // material colours come from `state`. Raises std::bad_alloc.
    void Build(const ViewState& state, BuildProgress* cubesProgress, BuildProgress* dampingProgress);

    // Why the dump cannot colour this model, or nothing when it can.
    std::optional<std::string> DumpMismatch() const;

    // Colours by mode `U`, `V`, `W`, `M`, `C`, `R` or `D`; false when the data for it is missing
    // (nothing changes then). Dump colourings store their scale in `state` when it scales
    // automatically, and use the stored one otherwise.
    bool Colour(char mode, ViewState& state);

    const SceneObject& Shown() const { return showDamping ? *damping : *cubes; }
    const SceneObject& Cubes() const { return *cubes; }
    bool HasDump() const { return dump != nullptr; }
    bool HasDampingObject() const { return damping != nullptr; }
    const Model& TheModel() const { return *model; }

    // Minimum and maximum of a dump column (3: the magnitude) over all dump rows.
    std::pair<double, double> DumpRange(int column) const;
    // The value of a dump column (3: the magnitude) at a point; `fallback` where the dump has none.
    double DumpValue(int column, int x, int y, int z, double fallback) const;

private:
    std::unique_ptr<Model> model;
    std::unique_ptr<Results> dump;
    unsigned column[3];
    ColorScale scale;
    std::unique_ptr<SceneObject> cubes;
    std::unique_ptr<SceneObject> damping;
    bool showDamping = false;
};
