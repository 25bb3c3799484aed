#pragma once
// Bulk data cards with exact columns, and a few small meshes, for the converter's tests.
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "../cuZEMRA3DReader/ReaderFixture.h"

inline std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A card of fixed fields: the first `width`-wide field after an 8-column name, the last field
// not padded (lines end where their text ends, as mesher output does).
inline std::string Card(std::initializer_list<std::string> fields, std::size_t width = 8)
{
    std::string line;
    std::size_t n = 0;
    for (const std::string& field : fields) {
        const std::size_t w = n == 0 ? 8 : width;
        line += field;
        if (++n < fields.size())
            line.append(w > field.size() ? w - field.size() : 0, ' ');
    }
    return line + "\n";
}

inline std::string Grid8(int id, const std::string& x, const std::string& y, const std::string& z)
{
    return Card({"GRID", std::to_string(id), "0", x, y, z});
}

inline std::string Tetra(int id, int property, int g1, int g2, int g3, int g4)
{
    return Card({"CTETRA", std::to_string(id), std::to_string(property), std::to_string(g1), std::to_string(g2),
                 std::to_string(g3), std::to_string(g4)});
}

// The points (0,0,0), (4,0,0), (0,4,0), (0,0,4) as grid IDs 1 to 4.
inline std::string CornerTetraPoints(double size = 4)
{
    const std::string s = std::to_string(size).substr(0, 7);
    return Grid8(1, "0.0", "0.0", "0.0") + Grid8(2, s, "0.0", "0.0") + Grid8(3, "0.0", s, "0.0")
           + Grid8(4, "0.0", "0.0", s);
}
