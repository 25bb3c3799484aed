#pragma once
#include <cstdint>
#include <memory>

// The solver-side object of one data set: the entries of its points, in the set's point order.
class SetRuntime {
public:
    SetRuntime(int32_t id, uint32_t count);

    int32_t Id() const { return id; }
    uint32_t Count() const { return count; }
    int32_t* Entries() { return entries.get(); }
    const int32_t* Entries() const { return entries.get(); }

private:
    int32_t id;
    uint32_t count;
    std::unique_ptr<int32_t[]> entries;
};
