/*
 * Holds the solver library's error table: each entry pairs a fixed numeric code with a
 * printf-style text, and a lookup turns a code back into its entry. Failing code names an entry
 * directly, as AllocHostArray does with OutOfMemory, and supplies the values for its placeholders.
 * A new message needs its declaration in the class, its definition here and a line in the list
 * inside Find; without that last line it can still be raised, but the lookup by code returns null.
 */
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

// The code table reads best one message a line, however long.
// clang-format off
const ExceptionMessage SolverMessages::NoError = {0, "No error."};
const ExceptionMessage SolverMessages::DriversNotInstalled = {1, "NVidia drivers not installed. CUDA Device not found."};
// Takes one double, the oldest acceptable version; an integer argument would not match %0.2f.
const ExceptionMessage SolverMessages::UnknownDrivers = {2, "Unknown NVidia Drivers. Please install drivers %0.2f or newer."};
// Takes two doubles, the installed version first and the required one second. Swapping them still
// compiles but reverses the meaning.
const ExceptionMessage SolverMessages::OutdatedDrivers = {3, "Outdated drivers installed: %0.2f. Please install drivers %0.2f or newer."};
const ExceptionMessage SolverMessages::DeviceNotFound = {4, "CUDA Device not found."};
const ExceptionMessage SolverMessages::EmulationNotAccepted = {5, "CUDA Device not found (emulation is not accepted)."};
const ExceptionMessage SolverMessages::NotInitialized = {6, "Library not initialized (call cuZEMRA3D_Initialize first)."};
const ExceptionMessage SolverMessages::ModelNotLoaded = {11, "Model not loaded."};
// AllocHostArray raises this both when the byte size of the requested count would overflow and
// when the allocation itself returns null.
const ExceptionMessage SolverMessages::OutOfMemory = {12, "Out of memory."};
const ExceptionMessage SolverMessages::CudaAllocation = {13, "CUDA memory allocation error."};
const ExceptionMessage SolverMessages::TranslateStructures = {14, "Internal Failure: unable to create translate-coordinates-structures."};
// The placeholder is a single character, not a string.
const ExceptionMessage SolverMessages::UnsupportedSensorOutput = {15, "Internal Failure: unsupported sensor output ('%c')."};
const ExceptionMessage SolverMessages::CudaMemoryInit = {16, "CUDA Memory initialization failed."};
const ExceptionMessage SolverMessages::HostToDeviceTransfer = {17, "CPU-to-CUDA Device memory transfer failed."};
const ExceptionMessage SolverMessages::DeviceToHostTransfer = {18, "CUDA-to-CPU Device memory transfer failed."};
const ExceptionMessage SolverMessages::ActuatorOutside = {19, "Actuator is placed outside of the model (%d, %d, %d)."};
// Takes ten integers: the sensor number, its three coordinates, then the two corners of the span
// with three coordinates each.
const ExceptionMessage SolverMessages::SensorOutside = {20, "Sensor #%d is placed outside of the model (%d, %d, %d). The model's cubes span (%d, %d, %d) to (%d, %d, %d)."};
const ExceptionMessage SolverMessages::KernelFailed = {21, "CUDA Device kernel routine %s: execution failed."};
const ExceptionMessage SolverMessages::PiezoInterpolation = {22, "Unable to interpolate piezo #%d point (%d, %d)."};
const ExceptionMessage SolverMessages::SensorNotFound = {23, "Specified sensor does not exist."};
const ExceptionMessage SolverMessages::DumpNotFound = {24, "Specified dump does not exist."};
const ExceptionMessage SolverMessages::FileName = {25, "Cannot establish correct filename."};
const ExceptionMessage SolverMessages::FileOpen = {26, "Cannot open file for writing (security issue?)."};
const ExceptionMessage SolverMessages::FileWrite = {27, "Cannot write to the file (disk full?)"};
const ExceptionMessage SolverMessages::Stopped = {28, "Solver stopped by external signal."};
// The coordinates come first and the set number last, unlike SensorOutside and PiezoBaseOutside,
// which start with the number.
const ExceptionMessage SolverMessages::SetPointOutside = {29, "Point (%d, %d, %d) of Set #%d is placed outside of the model."};
const ExceptionMessage SolverMessages::SetNotFound = {30, "Specified set does not exist."};
const ExceptionMessage SolverMessages::ColumnsIncorrect = {31, "Columns specified incorrectly."};
const ExceptionMessage SolverMessages::SetCount = {32, "Wrong number of set elements (%d expected)."};
const ExceptionMessage SolverMessages::PiezoBaseOutside = {33, "Piezo #%d base point is outside of the model (%d, %d, %d)."};
const ExceptionMessage SolverMessages::InvalidSolverId = {34, "Invalid solver ID (1, 2 and 3 are correct)."};
const ExceptionMessage SolverMessages::InvalidArgument = {35, "Invalid argument."};
const ExceptionMessage SolverMessages::SplitFailed = {36, "Unable to split the model."};
// ZEMRA_INVARIANT raises this only when NDEBUG is defined; otherwise the macro prints the failed
// condition and aborts, so no exception reaches the caller.
const ExceptionMessage SolverMessages::InternalFailure = {37, "Internal failure. Please report."};
const ExceptionMessage SolverMessages::NotEnoughDevices = {38, "Not enough CUDA devices ready to use."};
const ExceptionMessage SolverMessages::NotEnoughCapabilities = {39, "Not enough capabilities on physical CUDA device #%d."};
const ExceptionMessage SolverMessages::UnsupportedConfiguration = {40, "Unsupported configuration (at least one model part per device expected."};
const ExceptionMessage SolverMessages::SelectDevice = {41, "Unable to select physical CUDA device #%d (routine %s)."};
// The part number sits between the device number and the routine name, so the argument list of
// SelectDevice cannot be reused unchanged.
const ExceptionMessage SolverMessages::SelectDevicePart = {42, "Unable to select physical CUDA device #%d (model part = %d, routine %s)."};
const ExceptionMessage SolverMessages::PeerTransfer = {43, "Peer-to-peer memory transfer between two CUDA devices failed."};
const ExceptionMessage SolverMessages::DeviceInternalTransfer = {44, "Internal memory transfer on CUDA device failed."};
const ExceptionMessage SolverMessages::CallOverlaps = {45, "Another call into the solver library is still running (calls must not overlap)."};
// Takes two integers, the layer width and then the model's cell count, followed by the face as a C
// string.
const ExceptionMessage SolverMessages::AbsorbingTooWide = {46, "ABSORBING Width of %d cells is not less than the model's %d cells along the axis of face %s."};
const ExceptionMessage SolverMessages::AbsorbingFrequency = {47, "ABSORBING needs a Frequency: no excitation of the model has one."};
// clang-format on

const ExceptionMessage* SolverMessages::Find(int code)
{
    // Holds addresses instead of copies, so Find returns the very object that throw sites name. A
    // position in this list is not a code: ModelNotLoaded stands at index 7 but has code 11, which
    // is why the lookup compares the code field.
    static const ExceptionMessage* const all[] = {
        &NoError,
        &DriversNotInstalled,
        &UnknownDrivers,
        &OutdatedDrivers,
        &DeviceNotFound,
        &EmulationNotAccepted,
        &NotInitialized,
        &ModelNotLoaded,
        &OutOfMemory,
        &CudaAllocation,
        &TranslateStructures,
        &UnsupportedSensorOutput,
        &CudaMemoryInit,
        &HostToDeviceTransfer,
        &DeviceToHostTransfer,
        &ActuatorOutside,
        &SensorOutside,
        &KernelFailed,
        &PiezoInterpolation,
        &SensorNotFound,
        &DumpNotFound,
        &FileName,
        &FileOpen,
        &FileWrite,
        &Stopped,
        &SetPointOutside,
        &SetNotFound,
        &ColumnsIncorrect,
        &SetCount,
        &PiezoBaseOutside,
        &InvalidSolverId,
        &InvalidArgument,
        &SplitFailed,
        &InternalFailure,
        &NotEnoughDevices,
        &NotEnoughCapabilities,
        &UnsupportedConfiguration,
        &SelectDevice,
        &SelectDevicePart,
        &PeerTransfer,
        &DeviceInternalTransfer,
        &CallOverlaps,
        &AbsorbingTooWide,
        &AbsorbingFrequency,
    };
    // The first match wins, so two entries sharing a code would make the later one unreachable
    // through this lookup.
    for (const ExceptionMessage* m : all)
        if (m->code == code)
            return m;
    // Reached for the unused codes 7 to 10, for negative values and for codes above the table's
    // last, so a caller has to test the result before reading it.
    return nullptr;
}
