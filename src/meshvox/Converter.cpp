#include "meshvox/Converter.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>

#include "cudahost/DeviceRuntime.h"
#include "meshvox/Conversion/CubesWriter.h"
#include "meshvox/Conversion/Engine.h"
#include "meshvox/Conversion/Grid.h"
#include "meshvox/DriverCheck.h"
#include "meshvox/Reader/BDFReader.h"
#include "meshvox/types/ConverterException.h"

namespace {

constexpr double defaultCmpLimit = 0.01;
constexpr double lowestCmpLimit = 0.00001;
constexpr double highestCmpLimit = 0.4;

// Whole milliseconds since the previous call (or construction), on a monotonic clock.
class LapTimer {
public:
    int Lap()
    {
        const auto now = std::chrono::steady_clock::now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        last = now;
        return int(elapsed);
    }

private:
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
};

}  // namespace

void Converter::Print(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(console, format, arguments);
    va_end(arguments);
    std::fflush(console);
}

bool Converter::CheckDevice()
{
    int count = 0;
    if (zdev::GetDeviceCount(&count) != zdev::Error::Success)
        count = 0;
    int device = 0;
    zdev::DeviceProperties properties{};
    bool usable = count > 0 && zdev::GetDevice(&device) == zdev::Error::Success
                  && zdev::GetDeviceProperties(&properties, device) == zdev::Error::Success;
    if (usable && count == 1) {
        zdev::DeviceProperties only{};
        usable =
            zdev::GetDeviceProperties(&only, 0) == zdev::Error::Success && !(only.major == 9999 && only.minor == 9999);
    }
    if (!usable) {
        Print("FATAL ERROR: CUDA hardware and/or CUDA computing environment not found.\n");
        return false;
    }
    if (properties.major < 1) {
        Print("FATAL ERROR: CUDA Compute capability 1.0 is required (%d.%d found).\n", properties.major,
              properties.minor);
        return false;
    }
    Print("CUDA Device      : %s (%d multiprocessors, %d MB)\n", properties.name, properties.multiprocessors,
          int(std::lround(double(properties.globalMemory) / 1048576.0)));
    return true;
}

void Converter::Convert(const char* input, const char* output, double dc, double cmpLimit)
{
    LapTimer timer;
    Grid grid;
    BDFReader::Read(input, grid);
    Print("BDF Loading time : %d ms\n", timer.Lap());
    if (grid.points.empty())
        throw ConverterException("No points loaded.");
    grid.ComputeBounds();
    grid.CheckReferences();

    Engine engine(dc, cmpLimit);
    const uint64_t bytes = engine.AllocateHost(grid);
    Print("Memory needed    : %0.1f MB\n", double(bytes) / 1048576.0);
    engine.AllocateDevice();
    engine.Execute(grid);
    Print("Convert time     : %d ms\n", timer.Lap());

    const uint64_t written = CubesWriter::Write(output, engine.Cubes().data(), engine.Dimensions());
    Print("Writing time     : %d ms (%d cubes)\n", timer.Lap(), int(written));
    engine.Release();
    Print("Done!\n");
}

int Converter::Run(int argc, const char* const* argv)
{
    Print("meshvox %d-bit v%d.%d.%d (%s)\n", int(sizeof(void*) * 8), 0, 8, 6, "2015-11-30");
    if (argc != 4 && argc != 5) {
        Print("Usage: meshvox <input_filename> <output_filename> <cube_edge_length> [<cmp_limit>]\n");
        return -1;
    }

    double found = 0;
    const DriverCheck::Result driver = DriverCheck::Run(found);
    if (driver != DriverCheck::Result::OK) {
        Print("%s\n", DriverCheck::Message(driver, found).c_str());
        if (driver != DriverCheck::Result::Unknown)
            return -1;
    }
    if (!CheckDevice())
        return -1;

    const double dc = std::strtod(argv[3], nullptr);
    if (!(dc > 0) || !std::isfinite(dc)) {
        Print("ERROR: Incorrect cubes edge length.\n");
        return -1;
    }
    const double cmpLimit = argc == 5 ? std::strtod(argv[4], nullptr) : defaultCmpLimit;
    if (!(cmpLimit >= lowestCmpLimit && cmpLimit <= highestCmpLimit)) {
        Print("ERROR: Incorrect cmp_limit value.\n");
        return -1;
    }

    Print("Input filename   : %s\n", argv[1]);
    Print("Output filename  : %s\n", argv[2]);
    Print("Cube edge length : %s\n", argv[3]);
    Print("Converting...\n");
    try {
        Convert(argv[1], argv[2], dc, cmpLimit);
    } catch (const ConverterException& e) {
        Print("An exception thrown in '%s', line %d:\n%s\n", e.unit().c_str(), e.line(), e.what());
        return -1;
    }
    return 0;
}
