#include "monitor/MirrorSnapshot.h"

#include <cstddef>
#include <cstring>

// The monitor's only tie to the record: its field offsets. Nothing of the library is linked.
#include "cuZEMRA3DSolver/main/cuZEMRA3DSolverState.h"

namespace {
template <typename T>
T fieldAt(const StateMirrorReader::Copy& copy, std::size_t offset)
{
    T value;
    std::memcpy(&value, copy.data() + offset, sizeof value);
    return value;
}
}  // namespace

MirrorSnapshot MirrorSnapshot::Decode(const StateMirrorReader::Copy& copy)
{
    constexpr std::size_t nameOffset = offsetof(cuZEMRA3DSolver_State, analysisFile);
    constexpr std::size_t nameSize = sizeof(cuZEMRA3DSolver_State::analysisFile);
    static_assert(nameOffset + nameSize <= std::tuple_size_v<StateMirrorReader::Copy>);

    MirrorSnapshot snapshot;
    snapshot.state = fieldAt<int32_t>(copy, offsetof(cuZEMRA3DSolver_State, state));
    snapshot.step = fieldAt<int32_t>(copy, offsetof(cuZEMRA3DSolver_State, step));
    snapshot.totalSteps = fieldAt<int32_t>(copy, offsetof(cuZEMRA3DSolver_State, totalSteps));
    snapshot.averageStepMs = fieldAt<double>(copy, offsetof(cuZEMRA3DSolver_State, averageStepMs));
    // A writer that left no NUL must not make us read past the field.
    const char* name = reinterpret_cast<const char*>(copy.data() + nameOffset);
    snapshot.analysisFile.assign(name, strnlen(name, nameSize));
    return snapshot;
}
