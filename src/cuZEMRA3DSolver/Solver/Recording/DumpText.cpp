/*
 * Writes the selected entries of one or more runs as text lines, with a header unless the file is
 * appended to. A line needs a value from every requested array at once, so the scratch area is
 * split into nine slots and all arrays in use advance chunk by chunk together. Lines gather in one
 * string that is written out whenever it grows past a threshold, and once more at the end.
 */
#include "cuZEMRA3DSolver/Solver/Recording/DumpText.h"

#include <algorithm>
#include <charconv>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/FileProperties.h"
#include "cuZEMRA3DSolver/Solver/Recording/DumpView.h"
#include "cuZEMRA3DSolver/Solver/Common/Invariant.h"
#include "cuZEMRA3DSolver/Solver/Recording/NumberFormat.h"
#include "cuZEMRA3DSolver/Solver/Recording/OutputFile.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorBuffer.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

namespace {

constexpr std::size_t FlushAt = 1 << 20;
// Two characters a code, in code order: code '5' starts at position 10 and reads "W1".
constexpr const char* HeaderNames = "U0V0W0U1V1W1U2V2W2";

void AppendInt(std::string& out, int v)
{
    // A 32-bit int takes at most 11 characters with its sign, so the conversion cannot run out of
    // room. It adds no terminator; the returned pointer marks the end.
    char text[16];
    out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
}

}  // namespace

DumpText::Rows DumpText::RowsOf(const DumpView& view, int planeAxis, int planeCoordinate)
{
    Rows rows;
    rows.count = view.entries;
    // Both functions keep a reference to the view, so the rows must not be used after the view is
    // gone.
    rows.selected = [&view, planeAxis, planeCoordinate](uint32_t e, int16_t& x, int16_t& y, int16_t& z, bool& cube) {
        return view.Selected(e, planeAxis, planeCoordinate, x, y, z, cube);
    };
    rows.fetch = [&view](int code, uint32_t first, uint32_t count, void* slot) {
        return view.Fetch(code, first, count, slot);
    };
    return rows;
}

void DumpText::Write(int planeAxis, int planeCoordinate, const FileProperties& file, const DumpView& view,
                     const std::string& codes, void* scratch, uint64_t scratchBytes)
{
    Write(file, {RowsOf(view, planeAxis, planeCoordinate)}, view.doublePrecision, codes, scratch, scratchBytes);
}

void DumpText::Write(const FileProperties& file, const std::vector<Rows>& runs, bool doublePrecision,
                     const std::string& codes, void* scratch, uint64_t scratchBytes)
{
    const uint32_t element = doublePrecision ? 8 : 4;
    // Rounded down to whole elements, so that every slot starts on an element boundary. A scratch
    // area of 100 bytes with doubles gives 100 / 9 = 11, then 8 bytes, one entry a slot.
    const uint64_t slotBytes = scratchBytes / 9 / element * element;
    const uint64_t chunkEntries = slotBytes / element;
    ZEMRA_INVARIANT(chunkEntries > 0);

    // An appended dump gets no header, since its lines continue those already in the file.
    const bool append = file.writeMode == OutputFile::Append;
    OutputFile out(file.name, static_cast<OutputFile::Mode>(file.writeMode), false);

    std::string text;
    if (!append) {
        // Without components the line ends after "f", like any other last column.
        text += codes.empty() ? "x\ty\tz\tf" : "x\ty\tz\tf\t";
        for (std::size_t c = 0; c < codes.size(); ++c) {
            text.append(HeaderNames + 2 * (codes[c] - '0'), 2);
            if (c + 1 < codes.size())
                text += '\t';
        }
        text += '\n';
    }

    // The arrays this dump reads, each fetched into its own slot of the scratch area.
    bool used[9] = {};
    for (char c : codes)
        used[c - '0'] = true;
    auto* slots = static_cast<uint8_t*>(scratch);

    for (const Rows& run : runs) {
        // Chunks restart with each run because entry numbers count from 0 within a run; entry 0
        // fills the pointers before any value is read.
        const uint8_t* chunk[9] = {};
        for (uint32_t e = 0; e < run.count; ++e) {
            const uint64_t offset = e % chunkEntries;
            if (offset == 0) {
                const auto count = static_cast<uint32_t>(std::min<uint64_t>(chunkEntries, run.count - e));
                // Slot k belongs to code k even when other codes are unused, so the positions do
                // not depend on the list. A code listed twice is fetched once and printed twice.
                for (int k = 0; k < 9; ++k)
                    if (used[k])
                        chunk[k] = run.fetch(k, e, count, slots + k * slotBytes);
            }
            int16_t x, y, z;
            bool cube;
            if (!run.selected(e, x, y, z, cube))
                continue;
            AppendInt(text, x);
            text += '\t';
            AppendInt(text, y);
            text += '\t';
            AppendInt(text, z);
            text += '\t';
            text += cube ? '1' : '0';
            for (char c : codes) {
                text += '\t';
                NumberFormat::Append(text, SensorBuffer::ValueAt(chunk[c - '0'], offset, doublePrecision),
                                     file.notation);
            }
            text += '\n';
            // Checked after whole lines only, so the text can pass the threshold by up to one
            // line.
            if (text.size() >= FlushAt) {
                out.Write(text);
                text.clear();
            }
        }
    }
    out.Write(text);
    out.Close();
}
