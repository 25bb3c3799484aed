#include "cuZEMRA3DReader/Results/VtkImage.h"

#include <bit>
#include <cstdio>

static_assert(std::endian::native == std::endian::little, "the files declare little-endian data");

namespace {

const char* TypeName(VtkImage::Type type)
{
    switch (type) {
    case VtkImage::UInt8:
        return "UInt8";
    case VtkImage::Float32:
        return "Float32";
    case VtkImage::Float64:
        return "Float64";
    }
    return "";
}

std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

}  // namespace

VtkImage::VtkImage(const int low[3], const int high[3], double cellSize) : empty(false), spacing(cellSize)
{
    for (int a = 0; a < 3; ++a) {
        lo[a] = low[a];
        hi[a] = high[a];
        empty = empty || high[a] < low[a];
    }
}

VtkImage::VtkImage() = default;

void VtkImage::Add(const std::string& name, Type type, bool cells, unsigned components)
{
    arrays.push_back({name, type, cells, components});
}

// VTK counts the cells of a flat axis as one layer: a plane of nodes has a layer of flat cells.
int64_t VtkImage::CellExtent(int axis) const
{
    if (empty)
        return 0;
    return hi[axis] > lo[axis] ? int64_t(hi[axis]) - lo[axis] : 1;
}

uint64_t VtkImage::Points() const
{
    return uint64_t(Extent(0) * Extent(1) * Extent(2));
}

uint64_t VtkImage::Cells() const
{
    return uint64_t(CellExtent(0) * CellExtent(1) * CellExtent(2));
}

unsigned VtkImage::ElementSize(Type type)
{
    return type == Float64 ? 8 : type == Float32 ? 4 : 1;
}

uint64_t VtkImage::Bytes(std::size_t array) const
{
    const Array& a = arrays[array];
    return (a.cells ? Cells() : Points()) * ElementSize(a.type) * a.components;
}

uint64_t VtkImage::PointIndex(int x, int y, int z) const
{
    return uint64_t(x - lo[0])
           + uint64_t(Extent(0)) * (uint64_t(y - lo[1]) + uint64_t(Extent(1)) * uint64_t(z - lo[2]));
}

uint64_t VtkImage::CellIndex(int x, int y, int z) const
{
    return uint64_t(x - lo[0])
           + uint64_t(CellExtent(0)) * (uint64_t(y - lo[1]) + uint64_t(CellExtent(1)) * uint64_t(z - lo[2]));
}

bool VtkImage::Contains(int x, int y, int z) const
{
    return !empty && x >= lo[0] && x <= hi[0] && y >= lo[1] && y <= hi[1] && z >= lo[2] && z <= hi[2];
}

bool VtkImage::HasCell(int x, int y, int z) const
{
    const int p[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
        const int last = hi[a] > lo[a] ? hi[a] - 1 : hi[a];
        if (empty || p[a] < lo[a] || p[a] > last)
            return false;
    }
    return true;
}

std::string VtkImage::Head() const
{
    char number[64];
    std::string extent;
    for (int a = 0; a < 3; ++a) {
        std::snprintf(number, sizeof number, "%s%d %d", a ? " " : "", empty ? 0 : lo[a], empty ? -1 : hi[a]);
        extent += number;
    }
    std::snprintf(number, sizeof number, "%.17g", spacing);
    const std::string step = number;

    std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<VTKFile type=\"ImageData\" version=\"1.0\" byte_order=\"LittleEndian\" header_type=\"UInt64\">\n";
    xml += "  <ImageData WholeExtent=\"" + extent + "\" Origin=\"0 0 0\" Spacing=\"" + step + " " + step + " " + step
           + "\">\n";
    xml += "    <Piece Extent=\"" + extent + "\">\n";
    // The values follow in the order the arrays were added, each after its 8-byte count.
    std::vector<uint64_t> offsets;
    uint64_t offset = 0;
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        offsets.push_back(offset);
        offset += 8 + Bytes(i);
    }
    std::string vectors;
    for (const Array& a : arrays)
        if (!a.cells && a.components == 3 && vectors.empty())
            vectors = " Vectors=\"" + Escaped(a.name) + "\"";
    for (bool cells : {false, true}) {
        xml += cells ? "      <CellData>\n" : "      <PointData" + vectors + ">\n";
        for (std::size_t i = 0; i < arrays.size(); ++i) {
            if (arrays[i].cells != cells)
                continue;
            std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(offsets[i]));
            const std::string components =
                arrays[i].components == 1 ? "" : " NumberOfComponents=\"" + std::to_string(arrays[i].components) + "\"";
            xml += "        <DataArray type=\"" + std::string(TypeName(arrays[i].type)) + "\" Name=\""
                   + Escaped(arrays[i].name) + "\"" + components + " format=\"appended\" offset=\"" + number + "\"/>\n";
        }
        xml += cells ? "      </CellData>\n" : "      </PointData>\n";
    }
    xml += "    </Piece>\n  </ImageData>\n  <AppendedData encoding=\"raw\">\n   _";
    return xml;
}

std::string VtkImage::BlockHead(std::size_t array) const
{
    const uint64_t bytes = Bytes(array);
    return std::string(reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

std::string VtkImage::Tail()
{
    return "\n  </AppendedData>\n</VTKFile>\n";
}
