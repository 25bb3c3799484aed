#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cuZEMRA3DReader/ReaderExport.h"

class Model;

// The largest stable time step of an analysis: per material the smallest over its cubes (a
// temperature-dependent material changes with each cube's temperature), and the material that
// limits the whole model.
class READER_API StabilityReport {
public:
    struct MaterialUse {
        uint64_t cubes = 0;
        double maxTimeStep;  // seconds; infinity when no cube uses the material
    };

    explicit StabilityReport(const Model& model);

    const std::vector<MaterialUse>& Uses() const { return use; }  // by material position
    bool AnyCubes() const { return limiting >= 0; }
    int LimitingPosition() const { return limiting; }
    double Limit() const;   // seconds; infinity without cubes
    bool Exceeded() const;  // the model's time step is above the limit
    // "material #1 aluminium", the limiting one.
    std::string LimitingMaterial() const;
    // "the time step 0.2 us exceeds the largest stable time step 0.13 us of material #1 aluminium"
    std::string ExceededText() const;
    // The time step against the limit, either way.
    std::string Note() const;

private:
    const Model& model;
    std::vector<MaterialUse> use;
    int limiting = -1;
};
