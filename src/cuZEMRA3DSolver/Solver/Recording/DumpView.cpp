/*
 * Translates between the solver's storage and the dump writers' terms. SetDisplacements and Codes
 * must agree on one numbering, 3 * level + component, because a code is used directly as an index
 * into `levels`. Selected decides which entries are written, and Fetch delivers values for a range
 * of entries whether or not they are selected.
 */
#include "cuZEMRA3DSolver/Solver/Recording/DumpView.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Common/Invariant.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

namespace {

bool TestBit(const uint8_t* bits, uint64_t rowSize, uint64_t layerSize, unsigned x, unsigned y, unsigned z)
{
    // The leftmost bit of a byte is the lowest x: x = 10 reads byte 1 of its row with mask 0x80 >>
    // 2 = 0x20.
    return (bits[z * layerSize + y * rowSize + x / 8] & (0x80u >> (x % 8))) != 0;
}

}  // namespace

void DumpView::SetDisplacements(const void* uPrev, const void* uCur, const void* uNext, const void* vPrev,
                                const void* vCur, const void* vNext, const void* wPrev, const void* wCur,
                                const void* wNext)
{
    // Current level first, then previous, then next, each as u, v, w. Code 4, "v1", thus finds
    // vPrev.
    const void* const ordered[9] = {uCur, vCur, wCur, uPrev, vPrev, wPrev, uNext, vNext, wNext};
    for (int k = 0; k < 9; ++k)
        levels[k] = ordered[k];
}

std::string DumpView::Codes(const std::string& output)
{
    ZEMRA_INVARIANT(output.size() % 2 == 0);
    std::string codes;
    for (std::size_t i = 0; i < output.size(); i += 2) {
        const char letter = output[i];
        const char level = output[i + 1];
        const int component = letter == 'u' ? 0 : letter == 'v' ? 1 : letter == 'w' ? 2 : -1;
        ZEMRA_INVARIANT(component >= 0 && level >= '0' && level <= '2');
        // For example "w2" gives '0' + 3 * 2 + 2 = '8'.
        codes += static_cast<char>('0' + 3 * (level - '0') + component);
    }
    return codes;
}

bool DumpView::Selected(uint32_t e, int planeAxis, int planeCoordinate, int16_t& mx, int16_t& my, int16_t& mz,
                        bool& cube) const
{
    if (planeAxis < 0 || planeAxis > 3)
        return false;
    const unsigned gx = x[e], gy = y[e], gz = z[e];
    // The bit-grids are addressed by grid coordinates, so this test uses gx, gy, gz, while the
    // plane below is compared in model coordinates. The outputs are set only from here on; a
    // caller may read them all only after a true result.
    if (!TestBit(calculatedBits, rowSize, layerSize, gx, gy, gz))
        return false;
    mx = static_cast<int16_t>(gx - offsetX);
    my = static_cast<int16_t>(gy - offsetY);
    mz = static_cast<int16_t>(gz - offsetZ);
    const auto plane = static_cast<int16_t>(planeCoordinate);
    if ((planeAxis == 1 && mx != plane) || (planeAxis == 2 && my != plane) || (planeAxis == 3 && mz != plane))
        return false;
    cube = TestBit(cellBits, rowSize, layerSize, gx, gy, gz);
    return true;
}

const uint8_t* DumpView::Fetch(int code, uint32_t first, uint32_t count, void* slot) const
{
    // Widened before multiplying, as 32 bits would overflow from entry 536,870,912 on with
    // doubles.
    const auto* source = static_cast<const uint8_t*>(levels[code]) + uint64_t{first} * ElementSize();
    // On the host the slot stays untouched and the result points into the solver's own array, so
    // it follows any later change there.
    if (!onDevice)
        return source;
    // A missing copy routine counts as a failed copy.
    if (!fetch || !fetch(fetchContext, slot, source, uint64_t{count} * ElementSize()))
        ZEMRA_THROW(SolverMessages::DeviceToHostTransfer);
    return static_cast<const uint8_t*>(slot);
}
