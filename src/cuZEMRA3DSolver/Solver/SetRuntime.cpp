#include "cuZEMRA3DSolver/Solver/SetRuntime.h"

#include "cuZEMRA3DSolver/Solver/HostMemory.h"

SetRuntime::SetRuntime(int32_t id_, uint32_t count_) : id(id_), count(count_), entries(AllocHostArray<int32_t>(count_, 0xFF))
{
}
