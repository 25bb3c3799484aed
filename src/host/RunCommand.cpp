#include "host/RunCommand.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "basic_types/UsableCpus.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "host/Hdf5Results.h"
#include "host/InputFiles.h"
#include "host/JsonOutput.h"
#include "host/JsonWriter.h"
#include "cuZEMRA3DReader/Checks/AnalysisCheck.h"
#include "cuZEMRA3DReader/Checks/DampingCheck.h"
#include "host/AnalysisSource.h"
#include "host/BlowUpWatch.h"
#include "cuZEMRA3DReader/Checks/MaterialCheck.h"
#include "host/ModelLoader.h"
#include "host/ModelStability.h"
#include "host/ProgressRelay.h"
#include "cuZEMRA3DReader/Checks/NumberText.h"
#include "host/OutputPlan.h"
#include "host/ProgressReporter.h"
#include "host/StopSignal.h"
#include "platform/MirrorNames.h"
#include "platform/StateMirrorHost.h"

namespace fs = std::filesystem;

namespace {
const char* solverName(SolverKind kind)
{
    switch (kind) {
    case SolverKind::Cpu:
        return "cpu";
    case SolverKind::Gpu:
        return "gpu";
    case SolverKind::Damping:
        return "damping";
    case SolverKind::Multi:
        return "multi";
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
        for (uint64_t i = 0; t && i < t->count; ++i)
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
    return which.empty() ? std::string() : "the strongest source, " + which + ", peaks at " + NumberText::Of(peak);
}

void timing(JsonWriter& json, const char* name, const TimingStatsInfo& t)
{
    json.Key(name).BeginObject();
    json.Key("count").Value(static_cast<uint64_t>(t.count));
    json.Key("minMs").Value(t.min).Key("minAt").Value(static_cast<uint64_t>(t.minAt));
    json.Key("maxMs").Value(t.max).Key("maxAt").Value(static_cast<uint64_t>(t.maxAt));
    json.Key("averageMs").Value(t.avg);
    json.EndObject();
}
}  // namespace

RunCommand::RunCommand(const RunOptions& options, std::ostream& out, std::ostream& err)
    : options(options), out(out), err(err)
{
    std::stable_sort(this->options.dumps.begin(), this->options.dumps.end(),
                     [](const DumpRequest& a, const DumpRequest& b) { return a.step < b.step; });
}

void RunCommand::Warn(const std::string& text)
{
    warnings.push_back(text);
    err << "zemra3d: warning: " << text << '\n';
}

void RunCommand::Fail(const SolverLibrary::Error& error, const std::string& context)
{
    if (reporter)
        reporter->Finish();  // the message starts on a line of its own
    err << "zemra3d: " << context << ": " << error.Message() << '\n';
    if (!firstError) {
        firstError = error;
        errorContext = context;
    }
}

// The library writes sensor and dump files relative to the working directory; the program therefore
// resolves its own paths first and then works inside the output directory.
bool RunCommand::PrepareOutput()
{
    std::error_code ec;
    paths.analysis = fs::absolute(options.file, ec).lexically_normal().string();
    if (JsonOutput::ToStandardOutput(options.json))
        paths.json = options.json;
    else if (!options.json.empty())
        paths.json = fs::absolute(options.json, ec).lexically_normal().string();
    if (!options.hdf5.empty())
        paths.hdf5 = fs::absolute(options.hdf5, ec).lexically_normal().string();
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
bool RunCommand::CheckModel()
{
    // Read once: a pipe or /dev/stdin gives its text only once, and a FIFO blocks once.
    source = std::make_unique<AnalysisSource>(paths.analysis, options.absorbing);
    if (!source->Error().empty()) {
        Fail({1, source->Error()}, "cannot load the analysis");
        return false;
    }
    auto inputs = InputFiles::Of(source->Path());
    inputs.push_back(paths.analysis);
    const auto refuse = [&](const std::string& text) { Fail({1, text}, "cannot run the analysis"); };
    // The summary is written whatever happens, so its name is checked before anything can fail.
    const Model none;
    const std::string jsonFile = JsonOutput::ToStandardOutput(paths.json) ? std::string() : paths.json;
    const auto jsonProblems = OutputPlan(none, {}, {}, paths.outputDir, jsonFile).Problems(inputs);
    if (!jsonProblems.empty()) {
        refuse(jsonProblems.front().text);
        paths.json.clear();  // it must not replace what is there
        return false;
    }
    SolverLibrary::Error readError;
    std::vector<int> formats;
    model = ModelLoader::Load(source->Path(), options.doublePrecision, readError, &formats);
    if (!model && !options.absorbing.empty() && readError.code == 186) {
        Fail({1, "--absorbing: the analysis has an ABSORBING section of its own"}, "cannot load the analysis");
        return false;
    }
    if (!model) {
        Fail(readError, "cannot load the analysis");
        return false;
    }
    const auto errors = AnalysisCheck::Errors(*model, options.neighbourhood);
    for (const auto& e : errors)
        refuse(e);
    if (!errors.empty())
        return false;
    for (const auto& line : AnalysisCheck::Warnings(*model, formats))
        Warn(line);
    NoteDamping();
    const std::string memory = AnalysisCheck::MemoryError(*model, options.neighbourhood, options.doublePrecision,
                                                          AnalysisCheck::AvailableBytes());
    if (!memory.empty()) {
        refuse(memory);
        return false;
    }
    if (!FindStableStep())
        return false;
    const ModelStability stability(*model, stableStep);
    stabilityNote = stability.Found() ? stability.Note() : std::string();
    if (stability.Exceeded()) {
        if (!options.allowUnstable) {
            refuse(stability.ExceededText()
                   + "; the solution would grow without bound (--allow-unstable runs it anyway)");
            return false;
        }
        Warn(stability.ExceededText());
    } else if (stability.Close())
        Warn(stability.CloseText());
    if (options.solver == SolverKind::Damping) {
        const std::string damped = DampingCheck::SolverLimit(*model, options.exponent);
        if (!damped.empty()) {
            if (!options.allowUnstable) {
                refuse(damped + " (--allow-unstable runs it anyway)");
                return false;
            }
            Warn(damped);
        }
    }
    FindSensors();
    std::vector<int> dumpIds;
    for (const auto& d : options.dumps)
        if (!model->dumps.count(d.id)) {
            refuse("--dump " + std::to_string(d.id) + "@" + std::to_string(d.step) + ": the analysis has no dump "
                   + std::to_string(d.id) + " ("
                   + (model->dumps.empty() ? "it defines none" : "its dumps: " + DumpIds()) + ")");
            return false;
        } else
            dumpIds.push_back(d.id);
    OutputPlan outputs(*model, sensors, dumpIds, paths.outputDir, jsonFile);
    if (!paths.hdf5.empty())
        outputs.AddRunFile("--hdf5", paths.hdf5);
    const auto clashes = outputs.Problems(inputs);
    for (const auto& c : clashes) {
        refuse(c.text);
        if (c.what == "--json")
            paths.json.clear();  // the summary must not replace what is there
    }
    if (!clashes.empty())
        return false;
    if (options.snapshots.every > 0) {
        // Relative to the output directory, the working directory by now.
        std::error_code ec;
        const std::string directory = fs::absolute(options.snapshots.directory, ec).lexically_normal().string();
        snapshots = std::make_unique<SnapshotSeries>(options.snapshots, directory,
                                                     fs::path(paths.analysis).stem().string(), options.steps);
        const std::string why = snapshots->Prepare();
        if (!why.empty()) {
            refuse("--snapshot-dir: cannot write snapshots into '" + directory + "': " + why);
            return false;
        }
    }
    sourceNote = strongestSource(*model);
    model->cubes.Free();  // only the library needs them from here on
    return true;
}

// The model's own stable time step, from the library. A large model takes a while: a line every few
// seconds says how far it got, and a stop request ends it like a run.
bool RunCommand::FindStableStep()
{
    const int threads = options.solver == SolverKind::Cpu
                            ? options.threads
                            : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
    const auto started = std::chrono::steady_clock::now();
    auto nextLine = started + std::chrono::seconds(2);
    stableStep = library.StableTimeStep(
        options.neighbourhood, source->Path(), threads, [&](int32_t done, int32_t most, double estimate) {
            if (relay->StopRequested())
                return false;
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextLine) {
                reporter->Message("zemra3d: largest stable time step: iteration " + std::to_string(done)
                                  + " of at most " + std::to_string(most) + ", " + NumberText::Of(estimate * 1e6)
                                  + " us so far");
                nextLine = now + std::chrono::seconds(5);
            }
            return true;
        });
    if (auto e = library.GetLastError()) {
        Fail(e, "cannot find the largest stable time step");
        return false;
    }
    if (relay->StopRequested()) {
        stopped = true;
        return false;
    }
    return true;
}

// Damping cubes take effect only in the damping solver; either mismatch is said once.
void RunCommand::NoteDamping()
{
    const Cubes& cubes = model->cubes;
    uint64_t damped = 0;
    for (uint64_t i = 0; i < cubes.DampingCubesCount(); ++i)
        damped += cubes.GetDampingCube(i)->damping != 0.0;
    if (options.solver == SolverKind::Damping && damped == 0)
        err << "zemra3d: note: the analysis has no damping cubes with a non-zero coefficient: nothing is damped\n";
    else if (options.solver != SolverKind::Damping && cubes.DampingCubesCount() > 0)
        err << "zemra3d: note: the " << solverName(options.solver) << " solver ignores the damping of the "
            << cubes.DampingCubesCount() << " damping cubes and treats them as ordinary cubes of their material"
            << " (--solver damping uses it)\n";
    if (options.solver == SolverKind::Damping && model->absorbing.Defined())
        err << "zemra3d: note: the damping solver leaves the ABSORBING layer to the standard solvers (cpu, gpu, multi);"
            << " only the damping cubes absorb\n";
    if (options.solver == SolverKind::Damping && options.exponent != 0 && !model->sensors.empty())
        err << "zemra3d: note: with an exponent other than 0 the damping solver's sensors record its damping sums"
            << " (x, y, z and 0), not displacements\n";
}

bool RunCommand::Start()
{
    library.Initialize(options.solver != SolverKind::Cpu);
    if (auto e = library.GetLastError()) {
        Fail(e, "initialization failed");
        return false;
    }
    switch (options.solver) {
    case SolverKind::Cpu: {
        int threads = options.threads;
        if (threads == 0)
            threads = static_cast<int>(std::clamp(zemra::UsableCpus(), 1u, 64u));
        options.threads = threads;
        library.ChooseSolver(1, threads, 0, 0);
        break;
    }
    case SolverKind::Gpu:
        library.ChooseSolver(1, 0, 0, 0);
        break;
    case SolverKind::Damping:
        library.ChooseSolver(2, 0, options.exponent, 0);
        break;
    case SolverKind::Multi:
        library.ChooseSolver(3, options.devices, options.parts, 0);
        break;
    }
    if (auto e = library.GetLastError()) {
        Fail(e, std::string("cannot use the ") + solverName(options.solver) + " solver");
        return false;
    }
    if (!CheckModel())
        return false;
    library.LoadAnalysis(options.doublePrecision, options.neighbourhood, source->Path());
    // A failed load keeps the library's warnings about its environment: they may say why.
    for (const auto& line : lines(library.Warnings()))
        Warn(line);
    if (auto e = library.GetLastError()) {
        Fail(e, "cannot load the analysis");
        return false;
    }
    loaded = true;
    info = library.GetAnalysisInfo();
    return true;
}

void RunCommand::FindSensors()
{
    if (!options.sensors.empty()) {
        for (int id : options.sensors) {
            if (model->sensors.count(id))
                sensors.push_back(id);
            else
                Warn("the analysis has no sensor " + std::to_string(id));
        }
        return;
    }
    for (const auto& [id, sensor] : model->sensors)
        sensors.push_back(id);
}

// The first non-finite sample any sensor recorded in the last batch ends the run with what was
// recorded up to there.
bool RunCommand::BlewUp()
{
    std::optional<BlowUpWatch::Finding> first;
    for (int id : sensors) {
        const auto finding = watch.Look(id, library.GetSensorData(id));
        if (finding && (!first || finding->step < first->step))
            first = finding;
    }
    if (!first)
        return false;
    std::string text = "sensor " + std::to_string(first->sensor) + " recorded " + NumberText::Of(first->value)
                       + " at step " + std::to_string(first->step) + ": the solution is no longer finite";
    if (!stabilityNote.empty())
        text += "; " + stabilityNote;
    if (!sourceNote.empty())
        text += "; " + sourceNote;
    Fail({1, text}, "the solution blew up");
    return true;
}

// A value that is not finite anywhere in the field, where no sensor looks: the library looks at
// the whole current level every fieldCheckSteps steps at the most, and no more often than keeps
// the looks below 1 % of the time spent stepping (a look is one pass over the field, a step many);
// always before a dump or a snapshot and after the last step, so that no file of the run holds
// one unnoticed.
bool RunCommand::FieldBlewUp(bool due)
{
    if (!due && (stepsDone - lastFieldCheck < fieldCheckSteps || stepSecondsSinceLook < 100.0 * lookSeconds))
        return false;
    const int64_t finiteBefore = lastFieldCheck;
    lastFieldCheck = stepsDone;
    const auto start = std::chrono::steady_clock::now();
    const FieldCheckInfo f = library.CheckField();
    lookSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stepSecondsSinceLook = 0.0;
    if (auto e = library.GetLastError()) {
        Fail(e, "cannot look at the field after step " + std::to_string(stepsDone));
        return true;
    }
    if (f.nonFinite == 0)
        return false;
    firstNonFiniteStep = stepsDone;
    std::string text = std::to_string(f.nonFinite) + " of the " + std::to_string(f.values)
                       + " displacement values are not finite at step " + std::to_string(stepsDone)
                       + " (the first at node (" + std::to_string(f.x) + ", " + std::to_string(f.y) + ", "
                       + std::to_string(f.z) + "); at step " + std::to_string(finiteBefore)
                       + " every value was finite): the solution is no longer finite";
    if (!stabilityNote.empty())
        text += "; " + stabilityNote;
    if (!sourceNote.empty())
        text += "; " + sourceNote;
    Fail({1, text}, "the solution blew up");
    return true;
}

bool RunCommand::DumpsAt(int64_t step)
{
    while (nextDump < options.dumps.size() && options.dumps[nextDump].step == step) {
        const DumpRequest& d = options.dumps[nextDump++];
        const auto dump = model->dumps.find(d.id);
        const std::string name = dump == model->dumps.end() ? std::string() : PlannedName(dump->second.file);
        library.Dump(d.id, d.axis, d.coordinate, "coords", "values");
        if (auto e = library.GetLastError()) {
            Fail(e, "dump " + std::to_string(d.id) + " at step " + std::to_string(step) + " failed");
            return false;
        }
        NoteFileWritten(name);
    }
    return true;
}

bool RunCommand::SnapshotAt(int64_t step)
{
    if (!snapshots || !snapshots->Due(step))
        return true;
    const auto start = std::chrono::steady_clock::now();
    const auto e = snapshots->Write(library, step, info.timeStep);
    snapshotSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (e) {
        std::string context =
            "snapshot at step " + std::to_string(step) + " ('" + snapshots->FileOf(step) + "') failed";
        if (e.code == SolverLibrary::invalidArgumentCode && options.snapshots.axis != 0)
            context += std::string(" (no node of the model lies in the plane ") + "xyz"[options.snapshots.axis - 1]
                       + " = " + std::to_string(options.snapshots.coordinate) + ")";
        context += lastSnapshot < 0 ? std::string("; no snapshot was completed")
                                    : "; '" + snapshots->CollectionPath() + "' lists the snapshots up to step "
                                          + std::to_string(lastSnapshot);
        Fail(e, context);
        return false;
    }
    if (lastSnapshot < 0)
        filesWritten.push_back(snapshots->CollectionPath());
    filesWritten.push_back(snapshots->LastFile());
    snapshotFiles.emplace_back(step, snapshots->LastFile());
    lastSnapshot = step;
    ++snapshotsWritten;
    return true;
}

void RunCommand::Iterate()
{
    relay->BeginRun(options.steps);
    reporter->Start(options.steps);
    bool ok = DumpsAt(0) && SnapshotAt(0);
    while (ok && stepsDone < options.steps) {
        if (relay->StopRequested()) {
            stopped = true;
            break;
        }
        int64_t batch = std::min(options.batch, options.steps - stepsDone);
        if (nextDump < options.dumps.size())
            batch = std::min(batch, options.dumps[nextDump].step - stepsDone);
        if (snapshots)
            batch = std::min(batch, snapshots->NextAfter(stepsDone) - stepsDone);
        relay->SetStepsBefore(stepsDone);
        const auto batchStart = std::chrono::steady_clock::now();
        const int done = library.Iterate(static_cast<int>(batch));
        stepSecondsSinceLook += std::chrono::duration<double>(std::chrono::steady_clock::now() - batchStart).count();
        stepsDone += done;
        reporter->Update(stepsDone);
        const auto e = library.GetLastError();
        if (e.code == SolverLibrary::stoppedCode) {
            stopped = true;
            break;
        }
        if (e) {
            Fail(e, "iteration failed at step " + std::to_string(stepsDone));
            break;
        }
        if (BlewUp())
            break;
        const bool filesDue = (nextDump < options.dumps.size() && options.dumps[nextDump].step == stepsDone)
                              || (snapshots && snapshots->Due(stepsDone));
        if (FieldBlewUp(filesDue || stepsDone == options.steps))
            break;
        ok = DumpsAt(stepsDone) && SnapshotAt(stepsDone);
    }
    relay->EndRun();
    seconds = reporter->ElapsedSeconds();
    reporter->Finish();
    stopByMonitor = relay->StopFromMonitor();
}

// The name the library will write for a file now: in create mode it numbers the name until no
// file has it. Relative names are relative to the output directory, the working directory.
std::string RunCommand::PlannedName(const FileProperties& file)
{
    return file.writeMode == 1 ? OutputPlan::CreateModeName(file.name) : file.name;
}

// A file written again (a dump in overwrite or append mode) is one file.
void RunCommand::NoteFileWritten(const std::string& name)
{
    if (name.empty())
        return;
    const std::string path = (fs::path(paths.outputDir) / name).lexically_normal().string();
    if (std::find(filesWritten.begin(), filesWritten.end(), path) == filesWritten.end())
        filesWritten.push_back(path);
}

std::string RunCommand::DumpIds() const
{
    std::string ids;
    for (const auto& [id, dump] : model->dumps)
        ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    return ids;
}

void RunCommand::SaveSensors()
{
    for (int id : sensors) {
        const std::string name = PlannedName(model->sensors.at(id).file);
        library.SaveSensor(id);
        if (auto e = library.GetLastError())
            Fail(e, "cannot save sensor " + std::to_string(id));
        else
            NoteFileWritten(name);
    }
}

int RunCommand::Execute()
{
    const bool ready = PrepareOutput();
    StopSignal::Install();

    const bool terminal = isatty(STDERR_FILENO) != 0;
    ProgressReporter progress(err, options.quiet ? ProgressReporter::Mode::Quiet
                                   : terminal    ? ProgressReporter::Mode::Bar
                                                 : ProgressReporter::Mode::Lines);
    std::string why;
    auto mirror = StateMirrorHost::Create(MirrorNames::Standard(), why);
    if (!mirror)
        Warn("progress is not shared with a monitor: " + why);
    {
        ProgressRelay progressRelay(library, std::move(mirror), progress);
        relay = &progressRelay;
        reporter = &progress;
        if (ready && Start()) {
            Iterate();
            // Also after a failed batch: what the sensors recorded up to there is kept.
            SaveSensors();
            WriteHdf5();
            benchmark = library.GetBenchmarkInfo();
        }
        library.CleanUp();
        relay = nullptr;
        reporter = nullptr;
    }
    if (loaded && !options.quiet) {
        std::ostringstream summary;
        summary << "zemra3d: " << stepsDone << " of " << options.steps << " steps in "
                << ProgressReporter::Duration(seconds) << ", " << filesWritten.size() << " file(s) written in "
                << paths.outputDir;
        // Standard output may be the JSON's alone.
        (JsonOutput::ToStandardOutput(paths.json) ? err : out) << summary.str() << '\n';
    }
    if (stopped)
        err << "zemra3d: stopped " << (stopByMonitor ? "by the monitor " : "") << "after " << stepsDone << " of "
            << options.steps << " steps; the sensor files hold those " << stepsDone << " steps\n";
    const bool summaryWritten = WriteJson();
    if (firstError || !summaryWritten)
        return 1;
    return stopped ? 130 : 0;
}

void RunCommand::WriteHdf5()
{
    if (paths.hdf5.empty())
        return;
    Hdf5Results::Run run;
    run.analysis = paths.analysis;
    run.info = info;
    run.steps = stepsDone;
    run.quantity = options.solver == SolverKind::Damping && options.exponent != 0 ? "damping sums" : "displacement";
    run.snapshots = snapshotFiles;
    const std::string why = Hdf5Results::Write(paths.hdf5, *model, run, sensors, library);
    if (why.empty())
        filesWritten.push_back(paths.hdf5);
    else
        Fail({1, "cannot write '" + paths.hdf5 + "': " + why}, "--hdf5");
}

bool RunCommand::WriteJson()
{
    if (paths.json.empty())
        return true;
    JsonWriter json;
    json.BeginObject();
    json.Key("analysisFile").Value(paths.analysis);
    json.Key("outputDirectory").Value(paths.outputDir);
    json.Key("solver").BeginObject();
    json.Key("kind").Value(solverName(options.solver));
    if (options.solver == SolverKind::Cpu)
        json.Key("threads").Value(options.threads);
    if (options.solver == SolverKind::Multi)
        json.Key("devices").Value(options.devices).Key("parts").Value(options.parts);
    if (options.solver == SolverKind::Damping)
        json.Key("exponent").Value(options.exponent);
    json.Key("precision").Value(options.doublePrecision ? "double" : "single");
    json.Key("neighbourhood").Value(options.neighbourhood);
    json.EndObject();
    json.Key("analysis");
    if (loaded) {
        json.BeginObject();
        json.Key("cellSize").Value(info.cellSize);
        json.Key("timeStepMicroseconds").Value(info.timeStep);
        json.Key("grid").BeginArray().Value(info.nx).Value(info.ny).Value(info.nz).EndArray();
        json.Key("modelCells").Value(info.modelCells);
        json.Key("calculatedNodes").Value(info.calculatedNodes);
        json.Key("allNodes").Value(info.allNodes);
        json.Key("hostMemoryMiB").Value(info.hostMemoryMiB);
        json.Key("deviceMemoryMiB").Value(info.deviceMemoryMiB);
        json.EndObject();
    } else
        json.Null();
    json.Key("timing").BeginObject();
    timing(json, "step", benchmark.stats[0]);
    timing(json, "iteration", benchmark.stats[1]);
    timing(json, "sensors", benchmark.stats[2]);
    timing(json, "excitation", benchmark.stats[3]);
    json.EndObject();
    json.Key("stability");
    if (stableStep.timeStep > 0.0) {
        json.BeginObject();
        json.Key("limitMicroseconds").Value(stableStep.timeStep * 1e6);
        json.Key("interiorLimitMicroseconds").Value(stableStep.interior * 1e6);
        json.Key("iterations").Value(stableStep.iterations);
        json.EndObject();
    } else
        json.Null();
    json.Key("stepsRequested").Value(static_cast<int64_t>(options.steps));
    json.Key("stepsDone").Value(static_cast<int64_t>(stepsDone));
    json.Key("seconds").Value(seconds);
    json.Key("stopped").Value(stopped);
    if (snapshots) {
        json.Key("snapshots").BeginObject();
        json.Key("collection").Value(snapshots->CollectionPath());
        json.Key("written").Value(snapshotsWritten);
        json.Key("seconds").Value(snapshotSeconds);
        json.EndObject();
    }
    json.Key("sensors").BeginArray();
    for (int id : sensors)
        json.Value(id);
    json.EndArray();
    json.Key("filesWritten").BeginArray();
    for (const auto& file : filesWritten)
        json.Value(file);
    json.EndArray();
    json.Key("warnings").BeginArray();
    for (const auto& w : warnings)
        json.Value(w);
    json.EndArray();
    json.Key("error");
    if (firstError) {
        json.BeginObject().Key("code").Value(firstError.code).Key("context").Value(errorContext);
        json.Key("message").Value(firstError.Message()).EndObject();
    } else
        json.Null();
    json.Key("firstNonFiniteStep");
    if (firstNonFiniteStep >= 0)
        json.Value(static_cast<int64_t>(firstNonFiniteStep));
    else
        json.Null();
    json.Key("exitCode").Value(firstError ? 1 : stopped ? 130 : 0);
    json.EndObject();

    return JsonOutput::Write(paths.json, json.Text(), out, err);
}
