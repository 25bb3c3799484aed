#include "cuZEMRA3DSolver/Solver/Devices/DevicePlan.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

void DevicePlan::Reset(const DeviceList& devices)
{
    devicesToUse = 1;
    parts = 0;
    partDevices.clear();
    partMaxThreads.clear();
    partChosenThreads.clear();
    chosenThreads.clear();
    for (int32_t i = 0; i < devices.Count(); ++i)
        chosenThreads.push_back(devices[i].capability);
    Finalise(devices);
}

void DevicePlan::Finalise(const DeviceList& devices)
{
    chosenThreads.resize(std::size_t(devices.Count()));
    for (int32_t i = 0; i < devices.Count(); ++i) {
        int32_t threads = devices[i].maxThreadsPerBlock;
        if (threads <= 0)
            continue;
        int32_t registers = devices[i].registersPerBlock / threads;
        // Halving the block doubles each thread's share. A device with fewer registers than
        // threads starts from a share of 0, which doubling never raises: recount from the block.
        while (registers < 48 && threads > 1) {
            threads >>= 1;
            registers = registers > 0 ? registers * 2 : devices[i].registersPerBlock / threads;
        }
        int32_t& chosen = chosenThreads[std::size_t(i)];
        if (chosen > threads)
            chosen = threads;
    }
    partMaxThreads.clear();
    partChosenThreads.clear();
    for (int32_t physical : partDevices) {
        const int32_t index = devices.IndexOf(physical);
        partMaxThreads.push_back(devices[index].maxThreadsPerBlock);
        partChosenThreads.push_back(chosenThreads[std::size_t(index)]);
    }
}

void DevicePlan::PlanMultiDevice(const DeviceList& devices, int32_t deviceCount, int32_t partCount,
                                 int32_t threadsPerBlock)
{
    if (uint32_t(deviceCount) > 4)
        ZEMRA_THROW(SolverMessages::InvalidArgument);
    if (deviceCount != 0 && devices.Count() < deviceCount)
        ZEMRA_THROW(SolverMessages::NotEnoughDevices);
    devicesToUse = deviceCount != 0 ? deviceCount : devices.Count();
    if (uint32_t(partCount) > 16)
        ZEMRA_THROW(SolverMessages::InvalidArgument);

    partDevices.clear();
    if (partCount > 0) {
        if (partCount < devicesToUse)
            ZEMRA_THROW(SolverMessages::UnsupportedConfiguration);
        // Parts cannot be spread over no devices at all.
        if (devicesToUse == 0)
            ZEMRA_THROW(SolverMessages::NotEnoughDevices);
        const int32_t perDevice = (partCount + devicesToUse - 1) / devicesToUse;
        for (int32_t part = 0; part < partCount; ++part)
            partDevices.push_back(devices[part / perDevice].physicalDevice);
        parts = partCount;
    } else {
        for (int32_t i = 0; i < devicesToUse; ++i)
            partDevices.push_back(devices[i].physicalDevice);
        parts = devicesToUse;
    }

    switch (threadsPerBlock) {
    case 0:
        break;
    case 64:
    case 128:
    case 256:
    case 512:
    case 1024:
        for (int32_t i = 0; i < devicesToUse; ++i) {
            if (devices[i].capability < threadsPerBlock)
                ZEMRA_THROW(SolverMessages::NotEnoughCapabilities, devices[i].physicalDevice);
            chosenThreads[std::size_t(i)] = threadsPerBlock;
        }
        break;
    default:
        ZEMRA_THROW(SolverMessages::InvalidArgument);
    }
}

SolverSelection DevicePlan::Choose(const DeviceList& devices, int32_t solverId, int32_t deviceOrThreadCount,
                                   int32_t partsOrExponent, int32_t threadsPerBlock)
{
    switch (solverId) {
    case 1:
        if (uint32_t(deviceOrThreadCount) > 64)
            ZEMRA_THROW(SolverMessages::InvalidArgument);
        break;
    case 2:
        if (uint32_t(deviceOrThreadCount) > 1 || partsOrExponent < -40 || partsOrExponent > 40)
            ZEMRA_THROW(SolverMessages::InvalidArgument);
        break;
    case 3:
        PlanMultiDevice(devices, deviceOrThreadCount, partsOrExponent, threadsPerBlock);
        break;
    default:
        ZEMRA_THROW(SolverMessages::InvalidSolverId);
    }
    Finalise(devices);
    return SolverSelection{solverId, deviceOrThreadCount, partsOrExponent, threadsPerBlock};
}
