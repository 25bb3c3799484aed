#pragma once
#include <cstdint>

// The packed cube records of a model's cube lists, as the reader stores them, the solver builds
// its grid from them and the mesh converter produces them (little-endian, no padding). Fields may
// sit at odd addresses: copy them out by value, never bind a reference or pointer to one.
#pragma pack(push, 1)
struct Cube {
    int16_t x;
    int16_t y;
    int16_t z;
    uint8_t material;
};

struct DampingCube {
    int16_t x;
    int16_t y;
    int16_t z;
    uint8_t material;
    double damping;  // unaligned: read it by value, never through a reference or pointer
};
#pragma pack(pop)

static_assert(sizeof(Cube) == 7, "a cube record is 7 bytes");
static_assert(sizeof(DampingCube) == 15, "a damping-cube record is 15 bytes");
