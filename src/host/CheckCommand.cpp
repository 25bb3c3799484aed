#include "host/CheckCommand.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Checks/NumberText.h"
#include "cuZEMRA3DReader/Checks/AnalysisCheck.h"
#include "host/AbsorbingReport.h"
#include "host/AnalysisSource.h"
#include "cuZEMRA3DReader/Checks/DampingCheck.h"
#include "host/InputFiles.h"
#include "cuZEMRA3DReader/Checks/MaterialCheck.h"
#include "host/JsonOutput.h"
#include "host/JsonWriter.h"
#include "host/ModelLoader.h"
#include "host/OutputPlan.h"
#include "host/SolverLibrary.h"
#include "cuZEMRA3DReader/Checks/StabilityReport.h"
#include "host/ModelStability.h"

namespace {

std::string number(double value)
{
    return NumberText::Of(value);
}

template <typename Map>
std::string idsOf(const Map& map)
{
    std::string text = std::to_string(map.size());
    if (map.empty())
        return text;
    text += " (id";
    text += map.size() > 1 ? "s " : " ";
    bool first = true;
    for (const auto& [id, item] : map) {
        (void)item;
        text += (first ? "" : ", ") + std::to_string(id);
        first = false;
    }
    return text + ")";
}

// The damping cubes as the damping solver sees them: how many damp, their coefficients (before the
// solver's power of ten) and the thinnest run of them from an ordinary cube.
std::string dampingSummary(const Model& model)
{
    const Cubes& cubes = model.cubes;
    if (cubes.DampingCubesCount() == 0)
        return "none";
    double low = std::numeric_limits<double>::infinity(), high = -low;
    uint64_t damped = 0;
    for (uint64_t i = 0; i < cubes.DampingCubesCount(); ++i) {
        const double value = cubes.GetDampingCube(i)->damping;
        if (value == 0.0)
            continue;
        ++damped;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    std::string text = std::to_string(cubes.DampingCubesCount()) + " damping cubes";
    if (damped == 0)
        return text + ", all with coefficient 0: nothing is damped";
    text += ", coefficients " + number(low) + " to " + number(high);
    const DampingCheck::Thinnest t = DampingCheck::FindThinnest(model);
    if (t.cells > 0)
        text += ", " + std::to_string(t.cells) + " cells thick at the thinnest";
    text += " (used by --solver damping only";
    const int largest = DampingCheck::LargestExponent(model);
    if (largest >= -40)
        text += ", whose update is stable with --exponent up to " + std::to_string(largest);
    return text + ")";
}

// Device memory of the gpu solver (device structures and buffers): index map, coordinates,
// materials, the nine displacement levels, the sensor staging buffer and, with sets, the set
// staging buffer.
uint64_t gpuDeviceBytes(const AnalysisInfo& info, bool doublePrecision, bool withSets)
{
    const auto a16 = [](uint64_t n) { return (n + 15) / 16 * 16; };
    const uint64_t entries = static_cast<uint64_t>(info.allNodes);
    const uint64_t positions =
        static_cast<uint64_t>(info.nx) * static_cast<uint64_t>(info.ny) * static_cast<uint64_t>(info.nz);
    const uint64_t valueArray = a16(entries * (doublePrecision ? 8 : 4));
    return 4 * positions + 3 * a16(2 * entries) + 12 * valueArray + 1048576 + (withSets ? 4194304 : 0);
}

}  // namespace

CheckCommand::CheckCommand(const CheckOptions& options, std::ostream& out, std::ostream& err)
    : options(options), jsonOut(out), out(JsonOutput::ToStandardOutput(options.json) ? discarded : out), err(err)
{
}

int CheckCommand::Fail(const std::vector<std::string>& reasons)
{
    for (const auto& reason : reasons)
        err << "zemra3d: " << reason << '\n';
    if (!options.json.empty()) {
        std::error_code ec;
        JsonWriter json;
        json.BeginObject().Key("valid").Value(false);
        json.Key("analysisFile").Value(std::filesystem::absolute(options.file, ec).lexically_normal().string());
        json.Key("errors").BeginArray();
        for (const auto& reason : reasons)
            json.Value(reason);
        json.EndArray().EndObject();
        JsonOutput::Write(options.json, json.Text(), jsonOut, err);
    }
    return 1;
}

int CheckCommand::Execute()
{
    std::error_code ec;
    const std::string path = std::filesystem::absolute(options.file, ec).lexically_normal().string();

    // Read once: a pipe or /dev/stdin gives its text only once, and a FIFO blocks once.
    const AnalysisSource source(path);
    if (!source.Error().empty())
        return Fail({source.Error()});
    SolverLibrary::Error readError;
    std::vector<int> formats;
    const auto loaded = ModelLoader::Load(source.Path(), options.doublePrecision, readError, &formats);
    if (!loaded)
        return Fail({readError.Message()});
    const Model& model = *loaded;
    // What no run survives is reported before the library builds anything.
    auto errors = AnalysisCheck::Errors(model, 0);
    const std::string memory =
        AnalysisCheck::MemoryError(model, 0, options.doublePrecision, AnalysisCheck::AvailableBytes());
    if (!memory.empty())
        errors.push_back(memory);
    // Files as a run without --output-dir would write them: into the current directory.
    std::vector<int> sensorIds, dumpIds;
    for (const auto& [id, sensor] : model.sensors)
        sensorIds.push_back(id);
    for (const auto& [id, dump] : model.dumps)
        dumpIds.push_back(id);
    const OutputPlan outputs(model, sensorIds, dumpIds, std::filesystem::current_path(ec).string(), "");
    for (const auto& problem : outputs.Problems(InputFiles::Of(source.Path())))
        errors.push_back(problem.text);
    if (!errors.empty())
        return Fail(errors);

    SolverLibrary library;
    library.Initialize(false);
    library.ChooseSolver(1, 1, 0, 0);
    library.LoadAnalysis(options.doublePrecision, 0, source.Path());
    if (auto e = library.GetLastError())
        return Fail({e.Message()});
    const AnalysisInfo info = library.GetAnalysisInfo();
    const std::string warnings = library.Warnings();
    library.CleanUp();
    const uint64_t deviceBytes = gpuDeviceBytes(info, options.doublePrecision, !model.sets.empty());
    library.Initialize(true);
    std::vector<SolverLibrary::Device> devices;
    for (int i = 0; i < library.DeviceCount(); ++i)
        devices.push_back(library.GetDeviceInfo(i));

    const StabilityReport stability(model);
    const auto& use = stability.Uses();
    // The model's own limit; a line every few seconds while a large model takes its time.
    const auto started = std::chrono::steady_clock::now();
    auto nextLine = started + std::chrono::seconds(2);
    const StableTimeStepInfo found = library.StableTimeStep(
        0, source.Path(), static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u)),
        [&](int32_t done, int32_t most, double estimate) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextLine) {
                err << "zemra3d: largest stable time step: iteration " << done << " of at most " << most << ", "
                    << number(estimate * 1e6) << " us so far\n";
                nextLine = now + std::chrono::seconds(5);
            }
            return true;
        });
    if (auto e = library.GetLastError())
        return Fail({"cannot find the largest stable time step: " + e.Message()});
    const ModelStability modelStability(model, found);
    const double timeStepUs = model.timeStep * 1e6;
    out << "Analysis file:  " << path << '\n';
    out << "Precision:      " << (options.doublePrecision ? "double" : "single") << '\n';
    out << "Units:          " << MaterialCheck::unitSystem << '\n';
    out << "Cell size:      " << number(model.cellSize) << '\n';
    out << "Time step:      " << number(timeStepUs) << " us\n";
    out << "Grid:           " << info.nx << " x " << info.ny << " x " << info.nz << " nodes (margin included)\n";
    out << "Cubes:          " << model.cubes.CubesCount() << " (damping cubes " << model.cubes.DampingCubesCount()
        << ", model cells " << info.modelCells << ")\n";
    out << "Nodes:          " << info.calculatedNodes << " calculated, " << info.allNodes << " in all\n";
    out << "Memory:         " << info.hostMemoryMiB << " MiB on the host (CPU solver)\n";
    out << "Device memory:  " << (deviceBytes + (1u << 20) - 1) / (1u << 20) << " MiB on the device (gpu solver)\n";
    if (devices.empty())
        out << "                no usable CUDA device\n";
    for (const auto& d : devices) {
        const bool fits = deviceBytes <= static_cast<uint64_t>(d.memoryMiB) << 20;
        out << "                device #" << d.number << ' ' << d.name << ": " << d.memoryMiB << " MiB, "
            << (fits ? "fits" : "does not fit") << '\n';
    }
    out << "Materials:      " << model.materials.Count() - 1 << '\n';
    for (int p = 1; p < model.materials.Count(); ++p) {
        const Material& m = model.materials[p];
        out << "  #" << model.materials.Vec2File(p) << ' ' << m.name << ": ";
        if (m.temperatureDependent)
            out << "temperature-dependent";
        else
            out << "density " << number(m.density) << ", cL " << number(m.longitudinalVelocity) << ", cT "
                << number(m.transverseVelocity);
        out << ", " << use[static_cast<std::size_t>(p)].cubes << " cubes";
        if (use[static_cast<std::size_t>(p)].cubes > 0)
            out << ", stable up to " << number(use[static_cast<std::size_t>(p)].maxTimeStep * 1e6) << " us";
        out << '\n';
    }
    out << "Actuators:      " << model.actuators.size() << '\n';
    out << "Piezos:         " << model.piezos.size() << '\n';
    out << "Sensors:        " << idsOf(model.sensors) << '\n';
    out << "Dumps:          " << idsOf(model.dumps) << '\n';
    out << "Sets:           " << idsOf(model.sets) << '\n';
    out << "Damping:        " << dampingSummary(model) << '\n';
    const AbsorbingReport layer(model);
    if (layer.Defined())
        out << "Absorbing:      " << layer.Summary() << '\n';
    std::istringstream warningLines(warnings);
    std::vector<std::string> warningList;
    for (std::string line; std::getline(warningLines, line);)
        if (!line.empty())
            warningList.push_back(line);
    for (const auto& line : AnalysisCheck::Warnings(model, formats)) {
        warningList.push_back(line);
        err << "zemra3d: warning: " << line << '\n';
    }
    for (const auto& line : layer.Warnings()) {
        warningList.push_back(line);
        err << "zemra3d: warning: " << line << '\n';
    }
    int warningCount = 0;
    for (const auto& line : warningList)
        out << (warningCount++ == 0 ? "Warnings:       " : "                ") << line << '\n';
    if (warningCount == 0)
        out << "Warnings:       none\n";
    if (!options.json.empty()
        && !WriteJson(path, model, info, deviceBytes, devices, warningList, stability, modelStability))
        return 1;

    if (!stability.AnyCubes() || !modelStability.Found()) {
        out << "Stability:      no cubes, nothing to check\n";
        return 0;
    }
    if (modelStability.Exceeded()) {
        out << "Stability:      WARNING: " << modelStability.ExceededText()
            << "; the solution will grow without bound\n";
        err << "zemra3d: warning: " << modelStability.ExceededText() << '\n';
    } else {
        out << "Stability:      " << modelStability.Note() << '\n';
        if (modelStability.Close())
            err << "zemra3d: warning: " << modelStability.CloseText() << '\n';
    }
    return 0;
}

// The facts of the text, in the same units.
bool CheckCommand::WriteJson(const std::string& path, const Model& model, const AnalysisInfo& info,
                             uint64_t deviceBytes, const std::vector<SolverLibrary::Device>& devices,
                             const std::vector<std::string>& warnings, const StabilityReport& stability,
                             const ModelStability& modelStability)
{
    const auto ids = [](JsonWriter& json, const auto& map) {
        json.BeginArray();
        for (const auto& [id, item] : map) {
            (void)item;
            json.Value(static_cast<int64_t>(id));
        }
        json.EndArray();
    };
    JsonWriter json;
    json.BeginObject().Key("valid").Value(true);
    json.Key("analysisFile").Value(path);
    json.Key("precision").Value(options.doublePrecision ? "double" : "single");
    json.Key("units").Value(MaterialCheck::unitSystem);
    json.Key("cellSize").Value(model.cellSize);
    json.Key("timeStepMicroseconds").Value(model.timeStep * 1e6);
    json.Key("grid").BeginArray().Value(info.nx).Value(info.ny).Value(info.nz).EndArray();
    json.Key("cubes").Value(static_cast<uint64_t>(model.cubes.CubesCount()));
    json.Key("dampingCubes").Value(static_cast<uint64_t>(model.cubes.DampingCubesCount()));
    json.Key("modelCells").Value(info.modelCells);
    json.Key("calculatedNodes").Value(info.calculatedNodes).Key("allNodes").Value(info.allNodes);
    json.Key("hostMemoryMiB").Value(info.hostMemoryMiB);
    json.Key("deviceMemoryMiB").Value(static_cast<uint64_t>((deviceBytes + (1u << 20) - 1) / (1u << 20)));
    json.Key("devices").BeginArray();
    for (const auto& d : devices) {
        json.BeginObject().Key("number").Value(d.number).Key("name").Value(d.name);
        json.Key("memoryMiB").Value(d.memoryMiB);
        json.Key("fits").Value(deviceBytes <= static_cast<uint64_t>(d.memoryMiB) << 20).EndObject();
    }
    json.EndArray();
    const auto& use = stability.Uses();
    json.Key("materials").BeginArray();
    for (int p = 1; p < model.materials.Count(); ++p) {
        const Material& m = model.materials[p];
        const auto& used = use[static_cast<std::size_t>(p)];
        json.BeginObject().Key("index").Value(model.materials.Vec2File(p)).Key("name").Value(m.name);
        json.Key("temperatureDependent").Value(m.temperatureDependent);
        if (!m.temperatureDependent) {
            json.Key("density").Value(m.density);
            json.Key("cL").Value(m.longitudinalVelocity).Key("cT").Value(m.transverseVelocity);
        }
        json.Key("cubes").Value(static_cast<uint64_t>(used.cubes));
        json.Key("maxTimeStepMicroseconds");
        if (used.cubes > 0)
            json.Value(used.maxTimeStep * 1e6);
        else
            json.Null();
        json.EndObject();
    }
    json.EndArray();
    json.Key("actuators").Value(static_cast<uint64_t>(model.actuators.size()));
    json.Key("piezos").Value(static_cast<uint64_t>(model.piezos.size()));
    json.Key("sensors");
    ids(json, model.sensors);
    json.Key("dumps");
    ids(json, model.dumps);
    json.Key("sets");
    ids(json, model.sets);
    json.Key("damping").Value(dampingSummary(model));
    if (const AbsorbingReport layer(model); layer.Defined())
        json.Key("absorbing").Value(layer.Summary());
    json.Key("warnings").BeginArray();
    for (const auto& w : warnings)
        json.Value(w);
    json.EndArray();
    json.Key("stability");
    if (stability.AnyCubes() && modelStability.Found()) {
        // The model's own limit; the interior one of its most demanding material beside it.
        json.BeginObject().Key("limitMicroseconds").Value(modelStability.Limit() * 1e6);
        json.Key("interiorLimitMicroseconds").Value(stability.Limit() * 1e6);
        json.Key("limitingMaterial").Value(stability.LimitingMaterial());
        json.Key("exceeded").Value(modelStability.Exceeded()).EndObject();
    } else
        json.Null();
    json.Key("errors").BeginArray().EndArray();
    json.EndObject();
    return JsonOutput::Write(options.json, json.Text(), jsonOut, err);
}
