#include "host/RunCommand.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "cuZEMRA3DReader/Model/Model.h"
#include "host/InputFiles.h"
#include "host/JsonWriter.h"
#include "host/AnalysisCheck.h"
#include "host/AnalysisSource.h"
#include "host/BlowUpWatch.h"
#include "host/MaterialCheck.h"
#include "host/ModelLoader.h"
#include "host/ProgressRelay.h"
#include "host/NumberText.h"
#include "host/OutputPlan.h"
#include "host/ProgressReporter.h"
#include "host/StabilityReport.h"
#include "host/StopSignal.h"
#include "platform/MirrorNames.h"
#include "platform/StateMirrorHost.h"

namespace fs = std::filesystem;

namespace {
const char* solverName(SolverKind kind)
{
    switch (kind) {
    case SolverKind::Cpu: return "cpu";
    case SolverKind::Gpu: return "gpu";
    case SolverKind::Damping: return "damping";
    case SolverKind::Multi: return "multi";
    }
    return "?";
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            result.push_back(line);
    return result;
}

// The source with the largest peak value, for the diagnosis of a blow-up.
std::string strongestSource(const Model& model)
{
    double peak = 0.0;
    std::string which;
    const auto consider = [&](double value, const std::string& name) {
        if (std::fabs(value) > peak) {
            peak = std::fabs(value);
            which = name;
        }
    };
    const auto tablePeak = [](const Table* t) {
        double largest = 0.0;
        for (std::uint64_t i = 0; t && i < t->count; ++i)
            largest = std::max(largest, std::fabs(t->Get(i)));
        return largest;
    };
    for (std::size_t k = 0; k < model.actuators.size(); ++k) {
        const Actuator& a = model.actuators[k];
        const double factor = std::max({std::fabs(a.factorU), std::fabs(a.factorV), std::fabs(a.factorW)});
        consider(a.amplitude * factor * tablePeak(a.table), "actuator " + std::to_string(k + 1));
    }
    for (const Piezo* p : model.piezos)
        for (const auto& [id, table] : p->tables)
            consider(p->amplitude * tablePeak(table), "piezo " + std::to_string(p->id));
    return which.empty() ? std::string() : "the strongest source, " + which + ", peaks at " + NumberText::of(peak);
}

void timing(JsonWriter& json, const char* name, const TimingStatsInfo& t)
{
    json.key(name).beginObject();
    json.key("count").value(static_cast<std::uint64_t>(t.count));
    json.key("minMs").value(t.min).key("minAt").value(static_cast<std::uint64_t>(t.minAt));
    json.key("maxMs").value(t.max).key("maxAt").value(static_cast<std::uint64_t>(t.maxAt));
    json.key("averageMs").value(t.avg);
    json.endObject();
}
}

RunCommand::RunCommand(const RunOptions& options, std::ostream& out, std::ostream& err)
    : options(options), out(out), err(err)
{
    std::stable_sort(this->options.dumps.begin(), this->options.dumps.end(),
                     [](const DumpRequest& a, const DumpRequest& b) { return a.step < b.step; });
}

void RunCommand::warn(const std::string& text)
{
    warnings.push_back(text);
    err << "zemra3d: warning: " << text << '\n';
}

void RunCommand::fail(const SolverLibrary::Error& error, const std::string& context)
{
    if (reporter)
        reporter->finish(); // the message starts on a line of its own
    err << "zemra3d: " << context << ": " << error.message() << '\n';
    if (!firstError) {
        firstError = error;
        errorContext = context;
    }
}

// The library writes sensor and dump files relative to the working directory; the program therefore
// resolves its own paths first and then works inside the output directory.
bool RunCommand::prepareOutput()
{
    std::error_code ec;
    paths.analysis = fs::absolute(options.file, ec).lexically_normal().string();
    if (!options.json.empty())
        paths.json = fs::absolute(options.json, ec).lexically_normal().string();
    paths.outputDir = fs::absolute(options.outputDir, ec).lexically_normal().string();
    fs::create_directories(paths.outputDir, ec);
    if (ec || chdir(paths.outputDir.c_str()) != 0) {
        err << "zemra3d: cannot use output directory '" << options.outputDir << "'"
            << (ec ? ": " + ec.message() : std::string()) << '\n';
        firstError = {1, "cannot use output directory '" + options.outputDir + "'"};
        errorContext = "output";
        return false;
    }
    return true;
}

// Read here too: the interface tells nothing of the materials, the sensors or their files. What no
// run survives is refused before the library builds anything.
bool RunCommand::checkModel()
{
    // Read once: a pipe or /dev/stdin gives its text only once, and a FIFO blocks once.
    source = std::make_unique<AnalysisSource>(paths.analysis);
    if (!source->error().empty()) {
        fail({1, source->error()}, "cannot load the analysis");
        return false;
    }
    auto inputs = InputFiles::of(source->path());
    inputs.push_back(paths.analysis);
    const auto refuse = [&](const std::string& text) { fail({1, text}, "cannot run the analysis"); };
    // The summary is written whatever happens, so its name is checked before anything can fail.
    const Model none;
    const auto jsonProblems = OutputPlan(none, {}, {}, paths.outputDir, paths.json).problems(inputs);
    if (!jsonProblems.empty()) {
        refuse(jsonProblems.front().text);
        paths.json.clear(); // it must not replace what is there
        return false;
    }
    SolverLibrary::Error readError;
    model = ModelLoader::load(source->path(), options.doublePrecision, readError);
    if (!model) {
        fail(readError, "cannot load the analysis");
        return false;
    }
    const auto errors = AnalysisCheck::errors(*model, options.neighbourhood);
    for (const auto& e : errors)
        refuse(e);
    if (!errors.empty())
        return false;
    for (const auto& line : MaterialCheck::unitWarnings(*model))
        warn(line);
    noteDamping();
    const StabilityReport stability(*model);
    stabilityNote = stability.anyCubes() ? stability.note() : std::string();
    if (stability.exceeded()) {
        if (!options.allowUnstable) {
            refuse(stability.exceededText() + "; the solution would grow without bound (--allow-unstable runs it anyway)");
            return false;
        }
        warn(stability.exceededText());
    }
    const std::string memory = AnalysisCheck::memoryError(*model, options.neighbourhood, options.doublePrecision,
                                                          AnalysisCheck::availableBytes());
    if (!memory.empty()) {
        refuse(memory);
        return false;
    }
    findSensors();
    std::vector<int> dumpIds;
    for (const auto& d : options.dumps)
        dumpIds.push_back(d.id);
    const OutputPlan outputs(*model, sensors, dumpIds, paths.outputDir, paths.json);
    const auto clashes = outputs.problems(inputs);
    for (const auto& c : clashes) {
        refuse(c.text);
        if (c.what == "--json")
            paths.json.clear(); // the summary must not replace what is there
    }
    if (!clashes.empty())
        return false;
    if (options.snapshots.every > 0) {
        // Relative to the output directory, the working directory by now.
        std::error_code ec;
        const std::string directory = fs::absolute(options.snapshots.directory, ec).lexically_normal().string();
        snapshots = std::make_unique<SnapshotSeries>(options.snapshots, directory,
                                                     fs::path(paths.analysis).stem().string(), options.steps);
        const std::string why = snapshots->prepare();
        if (!why.empty()) {
            refuse("--snapshot-dir: cannot write snapshots into '" + directory + "': " + why);
            return false;
        }
    }
    sourceNote = strongestSource(*model);
    model->cubes.Free(); // only the library needs them from here on
    return true;
}

// Damping cubes take effect only in the damping solver; either mismatch is said once.
void RunCommand::noteDamping()
{
    const Cubes& cubes = model->cubes;
    std::uint64_t damped = 0;
    for (std::uint64_t i = 0; i < cubes.DampingCubesCount(); ++i)
        damped += cubes.GetDampingCube(i)->damping != 0.0;
    if (options.solver == SolverKind::Damping && damped == 0)
        err << "zemra3d: note: the analysis has no damping cubes with a non-zero coefficient: nothing is damped\n";
    else if (options.solver != SolverKind::Damping && cubes.DampingCubesCount() > 0)
        err << "zemra3d: note: the " << solverName(options.solver) << " solver ignores the damping of the "
            << cubes.DampingCubesCount() << " damping cubes and treats them as ordinary cubes of their material"
            << " (--solver damping uses it)\n";
    if (options.solver == SolverKind::Damping && options.exponent != 0 && !model->sensors.empty())
        err << "zemra3d: note: with an exponent other than 0 the damping solver's sensors record its damping sums"
            << " (x, y, z and 0), not displacements\n";
}

bool RunCommand::start()
{
    library.initialize(options.solver != SolverKind::Cpu);
    if (auto e = library.error()) {
        fail(e, "initialization failed");
        return false;
    }
    switch (options.solver) {
    case SolverKind::Cpu: {
        int threads = options.threads;
        if (threads == 0)
            threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
        options.threads = threads;
        library.chooseSolver(1, threads, 0, 0);
        break;
    }
    case SolverKind::Gpu: library.chooseSolver(1, 0, 0, 0); break;
    case SolverKind::Damping: library.chooseSolver(2, 0, options.exponent, 0); break;
    case SolverKind::Multi: library.chooseSolver(3, options.devices, options.parts, 0); break;
    }
    if (auto e = library.error()) {
        fail(e, std::string("cannot use the ") + solverName(options.solver) + " solver");
        return false;
    }
    if (!checkModel())
        return false;
    library.loadAnalysis(options.doublePrecision, options.neighbourhood, source->path());
    if (auto e = library.error()) {
        fail(e, "cannot load the analysis");
        return false;
    }
    loaded = true;
    info = library.analysisInfo();
    for (const auto& line : lines(library.warnings()))
        warn(line);
    return true;
}

void RunCommand::findSensors()
{
    if (!options.sensors.empty()) {
        for (int id : options.sensors) {
            if (model->sensors.count(id))
                sensors.push_back(id);
            else
                warn("the analysis has no sensor " + std::to_string(id));
        }
        return;
    }
    for (const auto& [id, sensor] : model->sensors)
        sensors.push_back(id);
}

// The first non-finite sample any sensor recorded in the last batch ends the run with what was
// recorded up to there.
bool RunCommand::blewUp()
{
    std::optional<BlowUpWatch::Finding> first;
    for (int id : sensors) {
        const auto finding = watch.look(id, library.sensorData(id));
        if (finding && (!first || finding->step < first->step))
            first = finding;
    }
    if (!first)
        return false;
    std::string text = "sensor " + std::to_string(first->sensor) + " recorded " + NumberText::of(first->value) + " at step "
                       + std::to_string(first->step) + ": the solution is no longer finite";
    if (!stabilityNote.empty())
        text += "; " + stabilityNote;
    if (!sourceNote.empty())
        text += "; " + sourceNote;
    fail({1, text}, "the solution blew up");
    return true;
}

bool RunCommand::dumpsAt(std::int64_t step)
{
    while (nextDump < options.dumps.size() && options.dumps[nextDump].step == step) {
        const DumpRequest& d = options.dumps[nextDump++];
        const auto dump = model->dumps.find(d.id);
        const std::string name = dump == model->dumps.end() ? std::string() : plannedName(dump->second.file);
        library.dump(d.id, d.axis, d.coordinate, "coords", "values");
        if (auto e = library.error()) {
            fail(e, "dump " + std::to_string(d.id) + " at step " + std::to_string(step) + " failed");
            return false;
        }
        noteFileWritten(name);
    }
    return true;
}

bool RunCommand::snapshotAt(std::int64_t step)
{
    if (!snapshots || !snapshots->due(step))
        return true;
    const auto start = std::chrono::steady_clock::now();
    const auto e = snapshots->write(library, step, info.timeStep);
    snapshotSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (e) {
        std::string context = "snapshot at step " + std::to_string(step) + " ('" + snapshots->fileOf(step) + "') failed";
        if (e.code == SolverLibrary::invalidArgumentCode && options.snapshots.axis != 0)
            context += std::string(" (no node of the model lies in the plane ") + "xyz"[options.snapshots.axis - 1] + " = "
                       + std::to_string(options.snapshots.coordinate) + ")";
        context += lastSnapshot < 0 ? std::string("; no snapshot was completed")
                                    : "; '" + snapshots->collectionPath() + "' lists the snapshots up to step "
                                          + std::to_string(lastSnapshot);
        fail(e, context);
        return false;
    }
    if (lastSnapshot < 0)
        filesWritten.push_back(snapshots->collectionPath());
    filesWritten.push_back(snapshots->lastFile());
    lastSnapshot = step;
    ++snapshotsWritten;
    return true;
}

void RunCommand::iterate()
{
    reporter->start(options.steps);
    bool ok = dumpsAt(0) && snapshotAt(0);
    while (ok && stepsDone < options.steps) {
        if (relay->stopRequested()) {
            stopped = true;
            break;
        }
        std::int64_t batch = std::min(options.batch, options.steps - stepsDone);
        if (nextDump < options.dumps.size())
            batch = std::min(batch, options.dumps[nextDump].step - stepsDone);
        if (snapshots)
            batch = std::min(batch, snapshots->nextAfter(stepsDone) - stepsDone);
        relay->setStepsBefore(stepsDone);
        const int done = library.iterate(static_cast<int>(batch));
        stepsDone += done;
        reporter->update(stepsDone);
        const auto e = library.error();
        if (e.code == SolverLibrary::stoppedCode) {
            stopped = true;
            break;
        }
        if (e) {
            fail(e, "iteration failed at step " + std::to_string(stepsDone));
            break;
        }
        if (blewUp())
            break;
        ok = dumpsAt(stepsDone) && snapshotAt(stepsDone);
    }
    seconds = reporter->elapsedSeconds();
    reporter->finish();
    stopByMonitor = relay->stopFromMonitor();
}

// The name the library will write for a file now: in create mode it numbers the name until no
// file has it. Relative names are relative to the output directory, the working directory.
std::string RunCommand::plannedName(const FileProperties& file)
{
    return file.writeMode == 1 ? OutputPlan::createModeName(file.name) : file.name;
}

void RunCommand::noteFileWritten(const std::string& name)
{
    if (!name.empty())
        filesWritten.push_back((fs::path(paths.outputDir) / name).lexically_normal().string());
}

void RunCommand::saveSensors()
{
    for (int id : sensors) {
        const std::string name = plannedName(model->sensors.at(id).file);
        library.saveSensor(id);
        if (auto e = library.error())
            fail(e, "cannot save sensor " + std::to_string(id));
        else
            noteFileWritten(name);
    }
}

int RunCommand::execute()
{
    const bool ready = prepareOutput();
    StopSignal::install();

    const bool terminal = isatty(STDERR_FILENO) != 0;
    ProgressReporter progress(err, options.quiet ? ProgressReporter::Mode::Quiet
                                   : terminal    ? ProgressReporter::Mode::Bar
                                                 : ProgressReporter::Mode::Lines);
    std::string why;
    auto mirror = StateMirrorHost::create(MirrorNames::standard(), why);
    if (!mirror)
        warn("progress is not shared with a monitor: " + why);
    {
        ProgressRelay progressRelay(library, std::move(mirror), progress);
        relay = &progressRelay;
        reporter = &progress;
        if (ready && start()) {
            iterate();
            // Also after a failed batch: what the sensors recorded up to there is kept.
            saveSensors();
            benchmark = library.benchmarkInfo();
        }
        library.cleanUp();
        relay = nullptr;
        reporter = nullptr;
    }
    if (loaded && !options.quiet) {
        std::ostringstream summary;
        summary << "zemra3d: " << stepsDone << " of " << options.steps << " steps in "
                << ProgressReporter::duration(seconds) << ", " << filesWritten.size() << " file(s) written in "
                << paths.outputDir;
        out << summary.str() << '\n';
    }
    if (stopped)
        err << "zemra3d: stopped " << (stopByMonitor ? "by the monitor " : "") << "after " << stepsDone << " of "
            << options.steps << " steps; the sensor files hold those " << stepsDone << " steps\n";
    const bool summaryWritten = writeJson();
    if (firstError || !summaryWritten)
        return 1;
    return stopped ? 130 : 0;
}

bool RunCommand::writeJson()
{
    if (paths.json.empty())
        return true;
    JsonWriter json;
    json.beginObject();
    json.key("analysisFile").value(paths.analysis);
    json.key("outputDirectory").value(paths.outputDir);
    json.key("solver").beginObject();
    json.key("kind").value(solverName(options.solver));
    if (options.solver == SolverKind::Cpu)
        json.key("threads").value(options.threads);
    if (options.solver == SolverKind::Multi)
        json.key("devices").value(options.devices).key("parts").value(options.parts);
    if (options.solver == SolverKind::Damping)
        json.key("exponent").value(options.exponent);
    json.key("precision").value(options.doublePrecision ? "double" : "single");
    json.key("neighbourhood").value(options.neighbourhood);
    json.endObject();
    json.key("analysis");
    if (loaded) {
        json.beginObject();
        json.key("cellSize").value(info.cellSize);
        json.key("timeStepMicroseconds").value(info.timeStep);
        json.key("grid").beginArray().value(info.nx).value(info.ny).value(info.nz).endArray();
        json.key("modelCells").value(info.modelCells);
        json.key("calculatedNodes").value(info.calculatedNodes);
        json.key("allNodes").value(info.allNodes);
        json.key("hostMemoryMiB").value(info.hostMemoryMiB);
        json.key("deviceMemoryMiB").value(info.deviceMemoryMiB);
        json.endObject();
    } else
        json.null();
    json.key("timing").beginObject();
    timing(json, "step", benchmark.stats[0]);
    timing(json, "iteration", benchmark.stats[1]);
    timing(json, "sensors", benchmark.stats[2]);
    timing(json, "excitation", benchmark.stats[3]);
    json.endObject();
    json.key("stepsRequested").value(static_cast<std::int64_t>(options.steps));
    json.key("stepsDone").value(static_cast<std::int64_t>(stepsDone));
    json.key("seconds").value(seconds);
    json.key("stopped").value(stopped);
    if (snapshots) {
        json.key("snapshots").beginObject();
        json.key("collection").value(snapshots->collectionPath());
        json.key("written").value(snapshotsWritten);
        json.key("seconds").value(snapshotSeconds);
        json.endObject();
    }
    json.key("sensors").beginArray();
    for (int id : sensors)
        json.value(id);
    json.endArray();
    json.key("filesWritten").beginArray();
    for (const auto& file : filesWritten)
        json.value(file);
    json.endArray();
    json.key("warnings").beginArray();
    for (const auto& w : warnings)
        json.value(w);
    json.endArray();
    json.key("error");
    if (firstError) {
        json.beginObject().key("code").value(firstError.code).key("context").value(errorContext);
        json.key("message").value(firstError.message()).endObject();
    } else
        json.null();
    json.key("exitCode").value(firstError ? 1 : stopped ? 130 : 0);
    json.endObject();

    // Written aside and renamed, so that a reader never sees half a summary.
    const std::string temporary = paths.json + ".part";
    std::error_code ignored;
    fs::create_directories(fs::path(paths.json).parent_path(), ignored);
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << json.text() << '\n';
        file.close();
        if (!file) {
            err << "zemra3d: cannot write '" << paths.json << "'\n";
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, paths.json, ec);
    if (ec)
        err << "zemra3d: cannot write '" << paths.json << "': " << ec.message() << '\n';
    return !ec;
}
