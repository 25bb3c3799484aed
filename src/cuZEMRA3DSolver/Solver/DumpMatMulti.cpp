#include "cuZEMRA3DSolver/Solver/DumpMatMulti.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/FileProperties.h"
#include "cuZEMRA3DSolver/Solver/MatFile.h"
#include "cuZEMRA3DSolver/Solver/MultiDumpView.h"
#include "cuZEMRA3DSolver/Solver/OutputFile.h"
#include "cuZEMRA3DSolver/Solver/SensorBuffer.h"
#include "cuZEMRA3DSolver/Solver/SolverMessages.h"

namespace {

constexpr std::size_t BlockBytes = 1 << 20;

template <typename T>
class BlockWriter {
public:
    explicit BlockWriter(OutputFile& file) : out(file) { block.reserve(BlockBytes / sizeof(T)); }
    void Put(T v)
    {
        block.push_back(v);
        if (block.size() == block.capacity())
            Flush();
    }
    void Flush()
    {
        out.Write(block.data(), block.size() * sizeof(T));
        block.clear();
    }

private:
    OutputFile& out;
    std::vector<T> block;
};

}  // namespace

void DumpMatMulti::Write(int planeAxis, int planeCoordinate, const std::string& coordsName,
                         const std::string& valuesName, const FileProperties& file, const MultiDumpView& view,
                         const std::string& codes, void* scratch, std::uint64_t scratchBytes)
{
    const std::uint64_t chunkEntries = scratchBytes / view.ElementSize();
    if (chunkEntries == 0)
        ZEMRA_THROW(SolverMessages::InternalFailure);
    std::int16_t x, y, z;
    bool cube;
    std::uint32_t rows = 0;
    for (const auto& p : view.parts)
        for (std::uint32_t i = 0; i < p.points; ++i)
            rows += view.Selected(p, i, planeAxis, planeCoordinate, x, y, z, cube) ? 1 : 0;
    std::vector<std::uint8_t> coordsHead, valuesHead;
    if (!coordsName.empty())
        coordsHead = MatFile::ElementHead(rows, 4, coordsName, MatFile::Int16);
    if (!valuesName.empty())
        valuesHead = MatFile::ElementHead(rows, static_cast<std::uint32_t>(codes.size()), valuesName, MatFile::Double);

    OutputFile out(file.name, static_cast<OutputFile::Mode>(file.writeMode), true);
    const auto header = MatFile::Header(std::time(nullptr));
    out.Write(header.data(), header.size());
    if (!coordsName.empty()) {
        out.Write(coordsHead.data(), coordsHead.size());
        BlockWriter<std::int16_t> block(out);
        for (int pass = 0; pass < 4; ++pass)
            for (const auto& p : view.parts)
                for (std::uint32_t i = 0; i < p.points; ++i) {
                    if (!view.Selected(p, i, planeAxis, planeCoordinate, x, y, z, cube))
                        continue;
                    const std::int16_t v[4] = {x, y, z, static_cast<std::int16_t>(cube ? 1 : 0)};
                    block.Put(v[pass]);
                }
        block.Flush();
    }
    if (!valuesName.empty()) {
        out.Write(valuesHead.data(), valuesHead.size());
        BlockWriter<double> block(out);
        for (char code : codes)
            for (const auto& p : view.parts) {
                const std::uint8_t* chunk = nullptr;
                for (std::uint32_t i = 0; i < p.points; ++i) {
                    const std::uint64_t offset = i % chunkEntries;
                    if (offset == 0)
                        chunk = view.Fetch(p, code - '0', i,
                                           static_cast<std::uint32_t>(std::min<std::uint64_t>(chunkEntries, p.points - i)),
                                           scratch, "DumpMatMulti");
                    if (view.Selected(p, i, planeAxis, planeCoordinate, x, y, z, cube))
                        block.Put(SensorBuffer::ValueAt(chunk, offset, view.doublePrecision));
                }
            }
        block.Flush();
    }
    out.Close();
}
