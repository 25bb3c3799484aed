#pragma once
#include <cstdint>
#include <vector>

class FacetCells;

// Chooses where to cut the model into slabs along one axis: six candidates (each axis walked
// upwards and downwards), the cheap borders first, then the best balance.
class ModelDivider {
public:
    struct Slab {
        uint64_t points = 0;
        int32_t from = 0, to = 0;
        int32_t border = -1;  // estimated exchange at the slab's cut; -1 for the last slab
    };
    struct Candidate {
        int32_t number = 0;  // 0 x up, 1 x down, 2 y up, 3 y down, 4 z up, 5 z down
        std::vector<Slab> slabs;
        uint64_t largestDeviation = 0;
        uint64_t borderSum = 0;
        bool acceptable = false;
    };

    // The candidate of `number` for `parts` slabs and target `target` points a slab.
    static Candidate Build(const std::vector<uint32_t>& counts, int32_t number, uint32_t parts, uint64_t target);
    // All six candidates, scored and marked.
    static std::vector<Candidate> Candidates(const FacetCells& facets, uint64_t calculatedCount, uint32_t parts);
    // The chosen division; 36 when no candidate is acceptable.
    static Candidate Divide(const FacetCells& facets, uint64_t calculatedCount, uint32_t parts);

    static int Axis(int32_t number) { return number / 2; }
    static bool Ascending(int32_t number) { return number % 2 == 0; }
};
