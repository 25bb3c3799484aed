#pragma once
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../cuZEMRA3DReader/ReaderFixture.h"

// Small cube models written as analysis files and read back in cubes-only mode, as the viewer
// reads them.
struct TestCube {
    int x, y, z, material;
    double extra = 0;  // temperature (CUBES format 1) or damping value
};

inline std::string CubesSection(const std::vector<TestCube>& cubes, bool withTemperatures = false)
{
    std::ostringstream s;
    s << "CUBES\nCount " << cubes.size() << "\nFormat " << (withTemperatures ? 1 : 0) << "\nDATA\n";
    for (const auto& c : cubes) {
        s << c.x << ' ' << c.y << ' ' << c.z << ' ' << c.material;
        if (withTemperatures)
            s << ' ' << c.extra;
        s << '\n';
    }
    s << "END\nEND\n";
    return s.str();
}

inline std::string DampingSection(const std::vector<TestCube>& cubes)
{
    std::ostringstream s;
    s << "DAMPING\nCount " << cubes.size() << "\nDATA\n";
    for (const auto& c : cubes)
        s << c.x << ' ' << c.y << ' ' << c.z << ' ' << c.material << ' ' << c.extra << '\n';
    s << "END\nEND\n";
    return s.str();
}

inline std::unique_ptr<Model> ReadCubes(const TempDir& dir, const std::string& text)
{
    auto model = std::make_unique<Model>();
    const ReadResult r = ReadInto(*model, dir.Write("model.txt", text), true);
    EXPECT_EQ(r.code, 0) << r.message;
    return model;
}

// A text dump as the solver writes it: x, y, z, f and three value columns.
struct DumpRow {
    int x, y, z;
    double u, v, w;
};

inline std::string DumpText(const std::vector<DumpRow>& rows)
{
    std::string s = "x\ty\tz\tf\tU0\tV0\tW0\n";
    for (const auto& r : rows)
        s += std::to_string(r.x) + "\t" + std::to_string(r.y) + "\t" + std::to_string(r.z) + "\t0\t"
             + std::to_string(r.u) + "\t" + std::to_string(r.v) + "\t" + std::to_string(r.w) + "\n";
    return s;
}
