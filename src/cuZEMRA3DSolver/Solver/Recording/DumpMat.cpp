/*
 * Writes the selected entries of one or more runs as a coordinates matrix and a values matrix. MAT
 * data is stored column by column, so the entries are walked once for each column instead of once
 * for each row. The heads carry the row count, which takes a counting walk before anything is
 * written. Every later walk repeats the same selection, and `selected` must answer the same each
 * time or the data would no longer match the heads.
 */
#include "cuZEMRA3DSolver/Solver/Recording/DumpMat.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/FileProperties.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpView.h"
#include "cuZEMRA3DSolver/Solver/Common/Invariant.h"
#include "cuZEMRA3DSolver/Solver/Recording/MatFile.h"
#include "cuZEMRA3DSolver/Solver/Recording/OutputFile.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorBuffer.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

namespace {

constexpr std::size_t ChunkBytes = 1 << 20;

// Collects little pieces and writes them in large blocks.
template <typename T>
class BlockWriter {
public:
    // The reserved capacity is the flush threshold: about 131,072 doubles or 524,288 16-bit
    // integers a block.
    explicit BlockWriter(OutputFile& file) : out(file) { block.reserve(ChunkBytes / sizeof(T)); }
    void Put(T v)
    {
        block.push_back(v);
        if (block.size() == block.capacity())
            Flush();
    }
    // There is no flush on destruction, so the caller must call this after the last Put or the
    // tail of the matrix is lost.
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

void DumpMat::Write(int planeAxis, int planeCoordinate, const std::string& coordsName, const std::string& valuesName,
                    const FileProperties& file, const DumpView& view, const std::string& codes, void* scratch,
                    uint64_t scratchBytes)
{
    Write(coordsName, valuesName, file, {DumpText::RowsOf(view, planeAxis, planeCoordinate)}, view.doublePrecision,
          codes, scratch, scratchBytes);
}

void DumpMat::Write(const std::string& coordsName, const std::string& valuesName, const FileProperties& file,
                    const std::vector<DumpText::Rows>& runs, bool doublePrecision, const std::string& codes,
                    void* scratch, uint64_t scratchBytes)
{
    const uint32_t element = doublePrecision ? 8 : 4;
    // One array at a time uses the whole scratch area, so 144 MiB hold 18,874,368 doubles in one
    // chunk.
    const uint64_t chunkEntries = scratchBytes / element;
    ZEMRA_INVARIANT(chunkEntries > 0);

    uint32_t rows = 0;
    int16_t x, y, z;
    bool cube;
    for (const DumpText::Rows& run : runs)
        for (uint32_t e = 0; e < run.count; ++e)
            rows += run.selected(e, x, y, z, cube) ? 1 : 0;
    const auto columns = static_cast<uint32_t>(codes.size());
    // Both heads are built before the file is opened: matrices too large for the format leave no file.
    std::vector<uint8_t> coordsHead, valuesHead;
    // Four 16-bit columns make 8 bytes a row, so the data ends on an 8-byte boundary for any row
    // count and needs no padding.
    if (!coordsName.empty())
        coordsHead = MatFile::ElementHead(rows, 4, coordsName, MatFile::Int16);
    if (!valuesName.empty())
        valuesHead = MatFile::ElementHead(rows, columns, valuesName, MatFile::Double);

    OutputFile out(file.name, static_cast<OutputFile::Mode>(file.writeMode), true);
    const auto header = MatFile::Header(std::time(nullptr));
    out.Write(header.data(), header.size());

    if (!coordsName.empty()) {
        out.Write(coordsHead.data(), coordsHead.size());
        BlockWriter<int16_t> block(out);
        // Pass 0 writes x of all rows, pass 1 y, pass 2 z and pass 3 the cube flag, which gives
        // the column order without holding the matrix in memory.
        for (int pass = 0; pass < 4; ++pass) {
            for (const DumpText::Rows& run : runs) {
                for (uint32_t e = 0; e < run.count; ++e) {
                    if (!run.selected(e, x, y, z, cube))
                        continue;
                    const int16_t v[4] = {x, y, z, static_cast<int16_t>(cube ? 1 : 0)};
                    block.Put(v[pass]);
                }
            }
        }
        block.Flush();
    }

    if (!valuesName.empty()) {
        out.Write(valuesHead.data(), valuesHead.size());
        BlockWriter<double> block(out);
        for (char code : codes) {
            for (const DumpText::Rows& run : runs) {
                const uint8_t* chunk = nullptr;
                for (uint32_t e = 0; e < run.count; ++e) {
                    // The position within the current chunk; 0 means the next chunk is due. With
                    // 1,000 entries a chunk, a run of 2,500 is fetched at 0, 1,000 and 2,000, the
                    // last time with a count of 500.
                    const uint64_t offset = e % chunkEntries;
                    if (offset == 0) {
                        const auto count = static_cast<uint32_t>(std::min<uint64_t>(chunkEntries, run.count - e));
                        chunk = run.fetch(code - '0', e, count, scratch);
                    }
                    // The fetch above comes before this test because a chunk may start at an entry
                    // that is not selected, while later entries of it are.
                    if (run.selected(e, x, y, z, cube))
                        block.Put(SensorBuffer::ValueAt(chunk, offset, doublePrecision));
                }
            }
        }
        block.Flush();
    }
    out.Close();
}
