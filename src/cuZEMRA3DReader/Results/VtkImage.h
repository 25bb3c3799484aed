#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cuZEMRA3DReader/ReaderExport.h"

// The layout of one VTK XML image-data file (.vti) with raw appended binary data, as ParaView and
// every VTK reader open it: the nodes lo..hi of each axis (model coordinates; an axis with lo == hi
// makes a plane), one cell size as spacing, point arrays on the nodes and cell arrays on the cells
// between them. The writer puts Head(), then for each array its BlockHead() and its values in
// point (or cell) order, x fastest, then Tail().
class READER_API VtkImage {
public:
    enum Type { UInt8 = 0, Float32 = 1, Float64 = 2 };

    VtkImage(const int lo[3], const int hi[3], double spacing);
    // An image of no points (nothing selected).
    VtkImage();

    void Add(const std::string& name, Type type, bool cells);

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
    };
    int64_t Extent(int axis) const { return empty ? 0 : int64_t(hi[axis]) - lo[axis] + 1; }
    int64_t CellExtent(int axis) const;

    int lo[3] = {0, 0, 0};
    int hi[3] = {-1, -1, -1};
    bool empty = true;
    double spacing = 1.0;
    std::vector<Array> arrays;
};
