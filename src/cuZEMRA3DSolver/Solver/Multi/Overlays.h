#pragma once
#include <cstdint>
#include <memory>

class Translation;
class WholeModelGrid;

// The border slices of a model part and, for each, the entries of its calculated points: what
// the part sends to its neighbours after a step and where it receives their values.
class Overlays {
public:
    enum Slice { LowerOwn = 0, LowerGhost = 1, UpperOwn = 2, UpperGhost = 3 };

    // `slices`: part-local slice numbers along `axis` (-1 where the part has no neighbour);
    // `start`: the whole-grid position of the part's local origin.
    void Build(int axis, const int32_t slices[4], const int32_t start[3], const Translation& entries,
               const WholeModelGrid& whole);

    bool Valid() const { return valid; }
    int32_t SliceAt(int k) const { return slices[k]; }
    uint32_t Count(int k) const { return counts[k]; }
    uint64_t Total() const { return total; }
    uint64_t ListBytes() const { return total * 4; }
    // Three values of `elementSize` bytes for each point of the longest list.
    uint64_t TransferBytes(uint32_t elementSize) const;
    // The four lists one after the other.
    const int32_t* Lists() const { return lists.get(); }
    uint64_t ListOffset(int k) const;

private:
    bool valid = false;
    int32_t slices[4] = {-1, -1, -1, -1};
    uint32_t counts[4] = {0, 0, 0, 0};
    uint64_t total = 0;
    std::unique_ptr<int32_t[]> lists;
};
