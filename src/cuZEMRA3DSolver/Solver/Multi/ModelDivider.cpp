/*
 * Cuts the model into slabs along one axis so that the parts hold about equally many calculated
 * points and exchange little at the cuts. Divide asks Candidates for six trial divisions, which
 * Build makes by walking an axis's point counts per slice up or down. Candidates marks the trials
 * that are usable and have a cheap enough border, and Divide takes the best balanced of those, or
 * throws when there is none. Nothing is kept between calls.
 */
#include "cuZEMRA3DSolver/Solver/Multi/ModelDivider.h"

#include <algorithm>
#include <limits>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Grid/FacetCells.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

namespace {

uint32_t CountAt(const std::vector<uint32_t>& h, int64_t k)
{
    return k >= 0 && k < int64_t(h.size()) ? h[size_t(k)] : 0;
}

}  // namespace

// Adds slices to a slab and closes it at the first one that brings its sum to the target. With
// counts 4 4 4 4 4 4, target 8 and three parts, walking up gives slices 0-1, 2-3 and 4-5, two
// borders of 4 and a border sum of 8.
ModelDivider::Candidate ModelDivider::Build(const std::vector<uint32_t>& h, int32_t number, uint32_t parts,
                                            uint64_t target)
{
    Candidate c;
    c.number = number;
    const int32_t n = int32_t(h.size());
    uint64_t sum = 0;
    Slab current;
    if (Ascending(number)) {
        current.from = 0;
        for (int32_t k = 0; k < n; ++k) {
            sum += h[size_t(k)];
            if (sum >= target) {
                current.to = k;
                sum = 0;
                // The last slab is not cut again, so it takes the remaining slices whatever their
                // sum.
                if (c.slabs.size() + 1 < parts) {
                    current.border = int32_t(std::max(CountAt(h, k), CountAt(h, int64_t(k) + 1)));
                    c.slabs.push_back(current);
                    current = Slab();
                    current.from = k + 1;
                }
            }
        }
        current.to = n - 1;
        current.border = -1;
        c.slabs.push_back(current);
    } else {
        current.to = n - 1;
        for (int32_t k = n - 1; k >= 0; --k) {
            sum += h[size_t(k)];
            if (sum >= target) {
                current.from = k;
                sum = 0;
                if (c.slabs.size() + 1 < parts) {
                    current.border = int32_t(std::max(CountAt(h, k), CountAt(h, int64_t(k) + 1)));
                    c.slabs.push_back(current);
                    current = Slab();
                    current.to = k - 1;
                }
            }
        }
        current.from = 0;
        current.border = -1;
        c.slabs.push_back(current);
    }
    for (Slab& s : c.slabs) {
        s.points = 0;
        // A cut on the final slice walked leaves a last slab with from above to; the loop then
        // counts zero points for it.
        for (int32_t k = std::max(s.from, 0); k <= s.to && k < n; ++k)
            s.points += h[size_t(k)];
        const uint64_t deviation = s.points > target ? s.points - target : target - s.points;
        c.largestDeviation = std::max(c.largestDeviation, deviation);
    }
    for (size_t i = 0; i + 1 < c.slabs.size(); ++i)
        c.borderSum += uint64_t(int64_t(c.slabs[i].border));
    return c;
}

std::vector<ModelDivider::Candidate> ModelDivider::Candidates(const FacetCells& facets, uint64_t calculatedCount,
                                                              uint32_t parts)
{
    const uint64_t target = parts ? calculatedCount / parts : 0;
    std::vector<Candidate> all;
    for (int32_t number = 0; number < 6; ++number)
        all.push_back(Build(facets.Along(Axis(number)), number, parts, target));
    uint64_t smallest = std::numeric_limits<uint64_t>::max();
    for (const Candidate& c : all)
        smallest = std::min(smallest, c.borderSum);
    for (Candidate& c : all) {
        // A slab one slice thick cannot work, nor one without calculated points (a cut on the last
        // slice walked, or on the last one holding points): its ghost slices would have no entries.
        const bool thin =
            std::any_of(c.slabs.begin(), c.slabs.end(), [](const Slab& s) { return s.from >= s.to || s.points == 0; });
        const bool fewer = c.slabs.size() != parts;
        // The limit is relative to the smallest border sum of the six: if that is 100, a sum of
        // 199 passes and 200 does not.
        c.acceptable = !thin && !fewer && double(c.borderSum) / double(smallest) < 2.0;
    }
    return all;
}

ModelDivider::Candidate ModelDivider::Divide(const FacetCells& facets, uint64_t calculatedCount, uint32_t parts)
{
    if (parts == 0)
        ZEMRA_THROW(SolverMessages::SplitFailed);
    // One part needs no cut, so the whole x range becomes its slab and the tests for thin slabs
    // and borders do not apply.
    if (parts == 1) {
        const uint64_t target = calculatedCount;
        return Build(facets.Along(0), 0, 1, target);
    }
    const std::vector<Candidate> all = Candidates(facets, calculatedCount, parts);
    const Candidate* best = nullptr;
    // The strict comparison keeps the lower candidate number when two are equally balanced.
    for (const Candidate& c : all)
        if (c.acceptable && (!best || c.largestDeviation < best->largestDeviation))
            best = &c;
    if (!best)
        ZEMRA_THROW(SolverMessages::SplitFailed);
    return *best;
}
