// Work rate of one against two host devices of one worker each, driven from one host thread: the
// same independent kernels are launched on every device in turn, then each device is waited for.
// With devices that run at the same time, two reach about twice the rate of one on a machine with
// two free cores. Prints the median rates of interleaved repetitions, their ratio, and the
// processor seconds the process used a second (about 1 and 2 when the devices overlap; on a loaded
// machine both rates, and the ratio, fall with the share of the cores the process gets, while the
// rate per processor second shows what the second device costs).
//
//   bench_cudahost_devices [--reps N] [--launches L]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <vector>

#include "BusyKernel.h"
#include "cudahost/HostRuntime.h"

namespace {

constexpr unsigned elements = 1 << 18;  // 1 MiB of floats a device: stays in the caches
constexpr unsigned rounds = 64;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Sample {
    double rate;         // million element rounds a second
    double utilisation;  // processor seconds a second
};

// `devices` devices, each running `launches` kernels.
Sample Measure(const std::vector<float*>& values, int devices, int launches)
{
    using Clock = std::chrono::steady_clock;
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = Clock::now();
    for (int k = 0; k < launches; ++k)
        for (int d = 0; d < devices; ++d) {
            zdev::SetDevice(d);
            if (LaunchBusy(values[std::size_t(d)], elements, rounds) != zdev::Error::Success) {
                std::fprintf(stderr, "launch failed\n");
                std::exit(1);
            }
        }
    for (int d = 0; d < devices; ++d) {
        zdev::SetDevice(d);
        if (zdev::DeviceSynchronize() != zdev::Error::Success) {
            std::fprintf(stderr, "device %d failed\n", d);
            std::exit(1);
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return {double(elements) * rounds * launches * devices / seconds * 1e-6, (ProcessCpuSeconds() - cpu0) / seconds};
}

}  // namespace

int main(int argc, char** argv)
{
    int reps = 5, launches = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--reps") == 0)
            reps = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--launches") == 0)
            launches = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: %s [--reps N] [--launches L]\n", argv[0]);
            return 2;
        }
    }
    zdev::HostRuntime::Declare("Bench0:7.5:1:1000000:64:65536:1024;Bench1:7.5:1:1000000:64:65536:1024", "1");
    std::vector<float*> values(2, nullptr);
    for (int d = 0; d < 2; ++d) {
        zdev::SetDevice(d);
        const std::vector<float> start(elements, 0.5f);
        if (zdev::Malloc(reinterpret_cast<void**>(&values[std::size_t(d)]), elements * sizeof(float))
                != zdev::Error::Success
            || zdev::Memcpy(values[std::size_t(d)], start.data(), elements * sizeof(float),
                            zdev::CopyKind::HostToDevice)
                   != zdev::Error::Success) {
            std::fprintf(stderr, "device %d: allocation failed\n", d);
            return 1;
        }
    }
    Measure(values, 2, 2);  // warm-up: starts the device threads
    std::vector<double> one, two, busyOne, busyTwo;
    for (int r = 0; r < reps; ++r) {
        const Sample a = Measure(values, 1, launches), b = Measure(values, 2, launches);
        one.push_back(a.rate);
        busyOne.push_back(a.utilisation);
        two.push_back(b.rate);
        busyTwo.push_back(b.utilisation);
    }
    const double rateOne = Median(one), rateTwo = Median(two);
    std::printf("host devices of 1 worker each, %d launches a device of %u elements x %u rounds, "
                "median of %d interleaved repetitions\n",
                launches, elements, rounds, reps);
    std::printf("  1 device : %10.1f million element rounds/s, %.2f processor s/s\n", rateOne, Median(busyOne));
    std::printf("  2 devices: %10.1f million element rounds/s, %.2f processor s/s\n", rateTwo, Median(busyTwo));
    std::printf("  ratio 2/1: %10.2f (per processor second: %.2f)\n", rateTwo / rateOne,
                (rateTwo / Median(busyTwo)) / (rateOne / Median(busyOne)));
    return 0;
}
