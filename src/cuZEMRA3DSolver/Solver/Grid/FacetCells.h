#pragma once
#include <cstdint>
#include <vector>

class Neighbourhood;

// Calculated points per slice of the grid along each axis: how much work and how much border a
// cut at any slice means.
class FacetCells {
public:
    // Counts the calculated points of `calculated` lying in 1..n-2 on every axis.
    void Build(const Neighbourhood& calculated);

    // Slice counts along axis 0 (x), 1 (y) or 2 (z).
    const std::vector<uint32_t>& Along(int axis) const { return counts[axis]; }

private:
    std::vector<uint32_t> counts[3];
};
