#include "cuZEMRA3DSolver/Solver/MultiDumpView.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/SolverMessages.h"
#include "cuZEMRA3DSolver/Solver/WholeModelGrid.h"
#include "cudahost/DeviceRuntime.h"

bool MultiDumpView::Selected(const Part& p, std::uint32_t i, int planeAxis, int planeCoordinate, std::int16_t& mx,
                             std::int16_t& my, std::int16_t& mz, bool& cube) const
{
    if (planeAxis < 0 || planeAxis > 3)
        return false;
    const std::int32_t gx = p.x[i] + p.origin[0], gy = p.y[i] + p.origin[1], gz = p.z[i] + p.origin[2];
    const std::int32_t* o = whole->Offset();
    mx = static_cast<std::int16_t>(gx - o[0]);
    my = static_cast<std::int16_t>(gy - o[1]);
    mz = static_cast<std::int16_t>(gz - o[2]);
    const auto plane = static_cast<std::int16_t>(planeCoordinate);
    if ((planeAxis == 1 && mx != plane) || (planeAxis == 2 && my != plane) || (planeAxis == 3 && mz != plane))
        return false;
    cube = whole->Cells().Material(whole->Index(gx, gy, gz)) != 0;
    return true;
}

const std::uint8_t* MultiDumpView::Fetch(const Part& p, int code, std::uint32_t first, std::uint32_t count,
                                         void* slot, const char* routine) const
{
    if (zdev::SetDevice(p.physicalDevice) != zdev::Error::Success) {
        zdev::GetLastError();
        ZEMRA_THROW(SolverMessages::SelectDevicePart, int(p.physicalDevice), int(p.number), routine);
    }
    const auto* source = static_cast<const std::uint8_t*>(p.levels[code]) + std::uint64_t{first} * p.elementSize;
    if (zdev::Memcpy(slot, source, std::uint64_t{count} * p.elementSize, zdev::CopyKind::DeviceToHost) !=
        zdev::Error::Success) {
        zdev::GetLastError();
        ZEMRA_THROW(SolverMessages::DeviceToHostTransfer);
    }
    return static_cast<const std::uint8_t*>(slot);
}
