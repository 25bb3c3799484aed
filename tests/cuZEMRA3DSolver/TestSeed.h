#pragma once
#include <cstdint>
#include <cstdlib>
#include <random>

// The seed of a randomised test: ZEMRA_SEED when set (to replay a failure), else a fresh one.
// Tests show it with SCOPED_TRACE("ZEMRA_SEED=" + std::to_string(seed)).
inline uint64_t TestSeed()
{
    const char* s = std::getenv("ZEMRA_SEED");
    return s ? std::strtoull(s, nullptr, 10) : std::random_device{}();
}
