#pragma once
// The models of the CPU update-rate benchmark, shared with the tests that hold the vectorised
// update to the straightforward one on them.
#include <memory>
#include <vector>

#include "TestModels.h"

struct BenchmarkModels {
    static std::unique_ptr<Model> Empty(uint8_t& steel, uint8_t& alu)
    {
        auto m = std::make_unique<Model>();
        m->cellSize = 1.0;
        m->timeStep = 5e-8;
        steel = TestModels::AddMaterial(*m, 1, 7.85e-3, 5.9e6, 3.2e6);
        alu = TestModels::AddMaterial(*m, 2, 2.7e-3, 6.3e6, 3.1e6);
        return m;
    }

    // 99^3 steel cubes: 100^3 calculated nodes.
    static std::unique_ptr<Model> SteelBlock()
    {
        uint8_t steel, alu;
        auto m = Empty(steel, alu);
        TestModels::SetBlock(*m, 0, 98, 0, 98, 0, 98, steel);
        return m;
    }

    // 64 x 8 x 8 calculated nodes of steel: every array fits the level-2 cache, so the rate shows
    // the update without waiting for memory.
    static std::unique_ptr<Model> CacheBlock()
    {
        uint8_t steel, alu;
        auto m = Empty(steel, alu);
        TestModels::SetBlock(*m, 0, 62, 0, 6, 0, 6, steel);
        return m;
    }

    // 600 x 600 x 4 steel cubes, the usual guided-wave model.
    static std::unique_ptr<Model> ThinPlate()
    {
        uint8_t steel, alu;
        auto m = Empty(steel, alu);
        TestModels::SetBlock(*m, 0, 599, 0, 599, 0, 3, steel);
        return m;
    }

    // 99^3 cubes of steel and aluminium layers with spherical holes on a lattice and a hole drilled
    // through along y: an irregular index map.
    static std::unique_ptr<Model> BlockWithHoles()
    {
        uint8_t steel, alu;
        auto m = Empty(steel, alu);
        std::vector<TestModels::CubeAt> cubes;
        for (int z = 0; z < 99; ++z)
            for (int y = 0; y < 99; ++y)
                for (int x = 0; x < 99; ++x) {
                    const int dx = x % 20 - 10, dy = y % 20 - 10, dz = z % 20 - 10;
                    if (dx * dx + dy * dy + dz * dz < 25)
                        continue;
                    if ((x - 60) * (x - 60) + (z - 37) * (z - 37) < 64)
                        continue;
                    cubes.push_back({int16_t(x), int16_t(y), int16_t(z), (x / 9 + z / 13) % 2 ? alu : steel});
                }
        TestModels::SetCubes(*m, cubes);
        return m;
    }
};
