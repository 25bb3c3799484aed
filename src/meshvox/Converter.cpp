#include "meshvox/Converter.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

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
// How far the cubes' volume of a property may stray from the mesh's before a warning.
constexpr double volumeTolerance = 0.05;

// The volume of a tetrahedron: a sixth of the triple product of its edges from one vertex.
double TetraVolume(const Grid::Point& a, const Grid::Point& b, const Grid::Point& c, const Grid::Point& d)
{
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const double wx = d.x - a.x, wy = d.y - a.y, wz = d.z - a.z;
    return std::fabs(ux * (vy * wz - vz * wy) - uy * (vx * wz - vz * wx) + uz * (vx * wy - vy * wx)) / 6.0;
}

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

void Converter::Convert(const char* input, const char* output, double dc, double cmpLimit, Engine::Centres centres)
{
    LapTimer timer;
    Grid grid;
    BDFReader::Read(input, grid);
    Print("BDF Loading time : %d ms\n", timer.Lap());
    if (grid.points.empty())
        throw ConverterException("No points loaded.");
    grid.ComputeBounds();
    grid.CheckReferences();

    Engine engine(dc, cmpLimit, centres);
    const uint64_t bytes = engine.AllocateHost(grid);
    Print("Memory needed    : %0.1f MB\n", double(bytes) / 1048576.0);
    engine.AllocateDevice();
    engine.Execute(grid);
    Print("Convert time     : %d ms\n", timer.Lap());

    const CubesWriter::Written written = CubesWriter::Write(output, engine.Cubes().data(), engine.Dimensions());
    Print("Writing time     : %d ms (%d cubes)\n", timer.Lap(), int(written.cubes));
    engine.Release();
    ReportVolumes(grid, written.perMaterial, dc, centres);
    Print("Done!\n");
}

void Converter::ReportVolumes(const Grid& grid, const std::array<uint64_t, 256>& perMaterial, double dc,
                              Engine::Centres centres)
{
    // Property IDs that share a material byte share its cubes: they are reported together.
    std::map<int, std::vector<int32_t>> properties;  // by material byte
    std::map<int32_t, double> meshVolume;
    for (const auto& [id, tetra] : grid.tetras) {
        const auto& p = grid.points;
        const double volume =
            TetraVolume(p.at(tetra.nodes[0]), p.at(tetra.nodes[1]), p.at(tetra.nodes[2]), p.at(tetra.nodes[3]));
        if (meshVolume.emplace(tetra.property, 0.0).second)
            properties[int(uint8_t(tetra.property))].push_back(tetra.property);
        meshVolume[tetra.property] += volume;
    }
    const double cube = dc * dc * dc;
    for (const auto& [material, ids] : properties) {
        std::string names;
        double mesh = 0;
        for (const int32_t id : ids) {
            names += (names.empty() ? "" : ", ") + std::to_string(id);
            mesh += meshVolume[id];
        }
        const std::string label = (ids.size() > 1 ? "Properties " : "Property ") + names;
        if (material == 0) {
            Print("%-17s: mesh volume %.6g, no cubes (an ID that is a multiple of 256 leaves its cubes empty)\n",
                  label.c_str(), mesh);
            continue;
        }
        const double cubes = double(perMaterial[std::size_t(material)]) * cube;
        if (!(mesh > 0)) {
            Print("%-17s: mesh volume %.6g, cube volume %.6g\n", label.c_str(), mesh, cubes);
            continue;
        }
        const double ratio = cubes / mesh;
        Print("%-17s: mesh volume %.6g, cube volume %.6g, ratio %.4f\n", label.c_str(), mesh, cubes, ratio);
        if (std::fabs(ratio - 1.0) > volumeTolerance)
            Print("WARNING: the cubes of %s %s hold %.4f times their mesh volume (more than %.0f %% off).%s\n",
                  ids.size() > 1 ? "properties" : "property", names.c_str(), ratio, volumeTolerance * 100,
                  centres == Engine::Centres::OnTheBox
                      ? " Faces on the bounding box get a whole layer of cubes; --inside places the cube centres"
                        " half an edge inside the box."
                      : "");
    }
}

int Converter::Run(int argc, const char* const* arguments)
{
    Print("meshvox %d-bit v%d.%d.%d (%s)\n", int(sizeof(void*) * 8), 0, 8, 6, "2015-11-30");
    Engine::Centres centres = Engine::Centres::OnTheBox;
    std::vector<const char*> argv;
    for (int n = 0; n < argc; ++n) {
        if (n > 0 && std::string(arguments[n]) == "--inside")
            centres = Engine::Centres::Inside;
        else
            argv.push_back(arguments[n]);
    }
    argc = int(argv.size());
    if (argc != 4 && argc != 5) {
        Print("Usage: meshvox <input_filename> <output_filename> <cube_edge_length> [<cmp_limit>] [--inside]\n");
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
    if (centres == Engine::Centres::Inside)
        Print("Cube centres     : half an edge inside the bounding box\n");
    Print("Converting...\n");
    try {
        Convert(argv[1], argv[2], dc, cmpLimit, centres);
    } catch (const ConverterException& e) {
        Print("An exception thrown in '%s', line %d:\n%s\n", e.unit().c_str(), e.line(), e.what());
        return -1;
    }
    return 0;
}
