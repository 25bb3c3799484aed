/*
 * Declares the solver library's errors as shared static constants, together with the lookup from a
 * numeric code to its entry. Code that fails names a constant and passes values matching the
 * placeholders of its text, while Find serves callers that hold only the number. The constants are
 * defined in a single source file, so all users refer to the same objects.
 */
#pragma once

#include "cuZEMRA3DReader/Model/ReaderMessages.h"

// The solver library's own errors (codes 0-45); raised with ZEMRA_THROW as reader Exceptions.
// Codes 1-5 are for hosts to report through __cuZEMRA3DSolver_SetError; 7-10 are unused.
class SolverMessages {
public:
    // Code 0 is an ordinary entry: Find(0) returns it, so a non-null result does not by itself
    // mean an error.
    static const ExceptionMessage NoError;
    static const ExceptionMessage DriversNotInstalled;
    static const ExceptionMessage UnknownDrivers;
    static const ExceptionMessage OutdatedDrivers;
    static const ExceptionMessage DeviceNotFound;
    static const ExceptionMessage EmulationNotAccepted;
    static const ExceptionMessage NotInitialized;
    static const ExceptionMessage ModelNotLoaded;
    // Concerns host memory; CUDA allocation has its own entry below.
    static const ExceptionMessage OutOfMemory;
    static const ExceptionMessage CudaAllocation;
    static const ExceptionMessage TranslateStructures;
    static const ExceptionMessage UnsupportedSensorOutput;
    static const ExceptionMessage CudaMemoryInit;
    static const ExceptionMessage HostToDeviceTransfer;
    static const ExceptionMessage DeviceToHostTransfer;
    static const ExceptionMessage ActuatorOutside;
    static const ExceptionMessage SensorOutside;
    static const ExceptionMessage KernelFailed;
    static const ExceptionMessage PiezoInterpolation;
    static const ExceptionMessage SensorNotFound;
    static const ExceptionMessage DumpNotFound;
    static const ExceptionMessage FileName;
    static const ExceptionMessage FileOpen;
    static const ExceptionMessage FileWrite;
    static const ExceptionMessage Stopped;
    static const ExceptionMessage SetPointOutside;
    static const ExceptionMessage SetNotFound;
    static const ExceptionMessage ColumnsIncorrect;
    // The number in the text is the expected element count, not the one received.
    static const ExceptionMessage SetCount;
    static const ExceptionMessage PiezoBaseOutside;
    static const ExceptionMessage InvalidSolverId;
    static const ExceptionMessage InvalidArgument;
    static const ExceptionMessage SplitFailed;
    static const ExceptionMessage InternalFailure;
    static const ExceptionMessage NotEnoughDevices;
    static const ExceptionMessage NotEnoughCapabilities;
    static const ExceptionMessage UnsupportedConfiguration;
    static const ExceptionMessage SelectDevice;
    static const ExceptionMessage SelectDevicePart;
    static const ExceptionMessage PeerTransfer;
    static const ExceptionMessage DeviceInternalTransfer;
    // A call made while another one runs (from a progress callback or another thread).
    static const ExceptionMessage CallOverlaps;
    // Equality is covered too: a width of 40 cells on an axis of 40 cells is already too wide.
    static const ExceptionMessage AbsorbingTooWide;
    static const ExceptionMessage AbsorbingFrequency;

    // The entry for `code`, or null when the table has none.
    static const ExceptionMessage* Find(int code);
};
