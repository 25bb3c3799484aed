#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cuZEMRA3DReader/ReaderExport.h"

// The layout of one VTK XML image-data file (.vti) with raw appended binary data, as ParaView and
// every VTK reader open it: the nodes lo..hi of each axis (model coordinates; an axis with lo == hi
// makes a plane), one cell size as spacing, point arrays on the nodes and cell arrays on the cells
// between them. The writer puts Head(), then for each array its BlockHead() and its values in
// point (or cell) order, x fastest (a vector array: its components of each point together), then
// Tail(). The first point array of three components is the image's vectors, which ParaView's
// Warp By Vector and Glyph take without being told.
class READER_API VtkImage {
public:
    enum Type { UInt8 = 0, Float32 = 1, Float64 = 2 };

    VtkImage(const int lo[3], const int hi[3], double spacing);
    // An image of no points (nothing selected).
    VtkImage();

    void Add(const std::string& name, Type type, bool cells, unsigned components = 1);

    uint64_t Points() const;
    uint64_t Cells() const;
    uint64_t Bytes(std::size_t array) const;
    static unsigned ElementSize(Type type);

    // Index of node (x, y, z) among the points, of the cell whose lowest corner is node (x, y, z)
    // among the cells; the node and the cell must lie in the image.
    uint64_t PointIndex(int x, int y, int z) const;
    uint64_t CellIndex(int x, int y, int z) const;
    bool Contains(int x, int y, int z) const;
    bool HasCell(int x, int y, int z) const;

    // The material of every cell, in cell order, from `cube(x, y, z)`: the material of the cube at
    // those model coordinates, 0 for none. A cell shows the cube whose corner of largest coordinates
    // is the cell's far node; the flat cells of a plane (lo == hi on an axis) show the cube just
    // beyond the plane on that axis, or where there is none the cube just before it, so that a
    // plane on a face shows the body's material.
    template <typename CubeMaterial>
    void FillCells(uint8_t* out, CubeMaterial cube) const
    {
        const int last[3] = {hi[0] > lo[0] ? hi[0] - 1 : hi[0], hi[1] > lo[1] ? hi[1] - 1 : hi[1],
                             hi[2] > lo[2] ? hi[2] - 1 : hi[2]};
        for (int z = lo[2]; !empty && z <= last[2]; ++z)
            for (int y = lo[1]; y <= last[1]; ++y)
                for (int x = lo[0]; x <= last[0]; ++x) {
                    int c[3] = {x + 1, y + 1, z + 1};
                    uint8_t material = cube(c[0], c[1], c[2]);
                    for (int a = 0; a < 3 && !material; ++a)
                        if (hi[a] == lo[a]) {
                            --c[a];
                            material = cube(c[0], c[1], c[2]);
                            ++c[a];
                        }
                    *out++ = material;
                }
    }

    // The XML up to and including the '_' that starts the appended data.
    std::string Head() const;
    // The 8-byte byte count before the values of `array`.
    std::string BlockHead(std::size_t array) const;
    static std::string Tail();

private:
    struct Array {
        std::string name;
        Type type;
        bool cells;
        unsigned components;
    };
    int64_t Extent(int axis) const { return empty ? 0 : int64_t(hi[axis]) - lo[axis] + 1; }
    int64_t CellExtent(int axis) const;

    int lo[3] = {0, 0, 0};
    int hi[3] = {-1, -1, -1};
    bool empty = true;
    double spacing = 1.0;
    std::vector<Array> arrays;
};
