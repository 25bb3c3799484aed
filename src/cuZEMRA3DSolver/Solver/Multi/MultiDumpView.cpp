/*
 * Picks the points that a dump plane takes and copies displacement values from a part's device
 * into host memory. Both methods number a part's points alike, so the value of point i that
 * Selected accepts lies at position i - first of a Fetch covering it.
 */
#include "cuZEMRA3DSolver/Solver/Multi/MultiDumpView.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"
#include "cuZEMRA3DSolver/Solver/Grid/WholeModelGrid.h"
#include "cudahost/DeviceRuntime.h"

bool MultiDumpView::Selected(const Part& p, uint32_t i, int planeAxis, int planeCoordinate, int16_t& mx, int16_t& my,
                             int16_t& mz, bool& cube) const
{
    if (planeAxis < 0 || planeAxis > 3)
        return false;
    const int32_t gx = p.x[i] + p.origin[0], gy = p.y[i] + p.origin[1], gz = p.z[i] + p.origin[2];
    const int32_t* o = whole->Offset();
    // The plane is compared in model coordinates: local x 5 with part origin 100 and grid offset 8
    // gives 97. These outputs are set even when the plane then rejects the point, while cube is
    // not.
    mx = static_cast<int16_t>(gx - o[0]);
    my = static_cast<int16_t>(gy - o[1]);
    mz = static_cast<int16_t>(gz - o[2]);
    const auto plane = static_cast<int16_t>(planeCoordinate);
    if ((planeAxis == 1 && mx != plane) || (planeAxis == 2 && my != plane) || (planeAxis == 3 && mz != plane))
        return false;
    cube = whole->Cells().Material(whole->Index(gx, gy, gz)) != 0;
    return true;
}

const uint8_t* MultiDumpView::Fetch(const Part& p, int code, uint32_t first, uint32_t count, void* slot,
                                    const char* routine) const
{
    if (zdev::SetDevice(p.physicalDevice) != zdev::Error::Success) {
        zdev::GetLastError();
        ZEMRA_THROW(SolverMessages::SelectDevicePart, int(p.physicalDevice), int(p.number), routine);
    }
    // Widened to 64 bits before multiplying; with 8-byte elements a 32-bit product would wrap from
    // point 536870912 on.
    const auto* source = static_cast<const uint8_t*>(p.levels[code]) + uint64_t{first} * p.elementSize;
    if (zdev::Memcpy(slot, source, uint64_t{count} * p.elementSize, zdev::CopyKind::DeviceToHost)
        != zdev::Error::Success) {
        zdev::GetLastError();
        ZEMRA_THROW(SolverMessages::DeviceToHostTransfer);
    }
    return static_cast<const uint8_t*>(slot);
}
