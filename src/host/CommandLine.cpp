#include "host/CommandLine.h"

#include <charconv>
#include <limits>
#include <optional>

#include "host/Hdf5Results.h"

namespace {

int64_t integer(const std::string& option, const std::string& text, int64_t low, int64_t high)
{
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
        throw UsageError(option + " expects an integer from " + std::to_string(low) + " to " + std::to_string(high)
                         + ", got '" + text + "'");
    return value;
}

// AXIS:COORD, AXIS one of x, y, z; `option` and `form` name the option in messages.
void planeOf(const std::string& plane, const std::string& option, const std::string& form, const std::string& text,
             int& axisNumber, int& coordinate)
{
    const auto bad = [&](const std::string& why) {
        return UsageError(option + " expects " + form + " (" + why + "), got '" + text + "'");
    };
    const auto second = plane.find(':');
    if (second == std::string::npos)
        throw bad("a plane needs both AXIS and COORD");
    const std::string axis = plane.substr(0, second);
    if (axis == "x" || axis == "X")
        axisNumber = 1;
    else if (axis == "y" || axis == "Y")
        axisNumber = 2;
    else if (axis == "z" || axis == "Z")
        axisNumber = 3;
    else
        throw bad("AXIS is x, y or z");
    coordinate = static_cast<int>(integer(option + " COORD", plane.substr(second + 1), -32768, 32767));
}

// ID@STEP[:AXIS:COORD], AXIS one of x, y, z.
DumpRequest dumpRequest(const std::string& text, int64_t maxStep)
{
    const auto bad = [&](const std::string& why) {
        return UsageError("--dump expects ID@STEP[:AXIS:COORD] (" + why + "), got '" + text + "'");
    };
    const auto at = text.find('@');
    if (at == std::string::npos)
        throw bad("no '@'");
    DumpRequest request;
    request.id = static_cast<int>(integer("--dump ID", text.substr(0, at), 1, std::numeric_limits<int32_t>::max()));
    const std::string rest = text.substr(at + 1);
    const auto colon = rest.find(':');
    request.step = integer("--dump STEP", rest.substr(0, colon), 0, maxStep);
    if (colon == std::string::npos)
        return request;
    planeOf(rest.substr(colon + 1), "--dump", "ID@STEP[:AXIS:COORD]", text, request.axis, request.coordinate);
    return request;
}

// N[:AXIS:COORD]
void snapshotsEvery(const std::string& text, SnapshotRequest& request)
{
    const auto colon = text.find(':');
    request.every = integer("--snapshots N", text.substr(0, colon), 1, std::numeric_limits<int64_t>::max() / 2);
    request.axis = 0;
    if (colon != std::string::npos)
        planeOf(text.substr(colon + 1), "--snapshots", "N[:AXIS:COORD]", text, request.axis, request.coordinate);
}

// u,v,w (the current displacement) or u0..w2 (a time level as a DUMP names it), comma-separated.
std::string snapshotComponents(const std::string& text)
{
    std::string output;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        std::string name = text.substr(start, comma - start);
        if (name.size() == 1)
            name += '0';
        if (name.size() != 2 || (name[0] != 'u' && name[0] != 'v' && name[0] != 'w') || name[1] < '0' || name[1] > '2')
            throw UsageError("--snapshot-output expects components u, v, w or u0 ... w2, comma-separated, got '" + text
                             + "'");
        output += name;
        if (comma == std::string::npos)
            return output;
        start = comma + 1;
    }
}

std::vector<int64_t> stepList(const std::string& option, const std::string& text)
{
    std::vector<int64_t> steps;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        steps.push_back(integer(option, text.substr(start, comma - start), 0, std::numeric_limits<int64_t>::max() / 2));
        if (comma == std::string::npos)
            return steps;
        start = comma + 1;
    }
}

std::vector<int> idList(const std::string& option, const std::string& text)
{
    std::vector<int> ids;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        ids.push_back(static_cast<int>(
            integer(option, text.substr(start, comma - start), 1, std::numeric_limits<int32_t>::max())));
        if (comma == std::string::npos)
            return ids;
        start = comma + 1;
    }
}

// Walks "--name value" and "--name=value" forms.
class Arguments {
public:
    Arguments(const std::vector<std::string>& all, std::size_t first) : all(all), index(first) {}
    bool Done() const { return index >= all.size(); }
    // The next argument; for "--name=value" splits off the value for ValueOf().
    std::string Next()
    {
        std::string argument = all[index++];
        pending.reset();
        const auto equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            pending = argument.substr(equals + 1);
            argument.resize(equals);
        }
        return argument;
    }
    std::string ValueOf(const std::string& option)
    {
        if (pending) {
            std::string value = *pending;
            pending.reset();
            return value;
        }
        if (Done())
            throw UsageError(option + " needs a value");
        return all[index++];
    }
    void NoValue(const std::string& option) const
    {
        if (pending)
            throw UsageError(option + " takes no value");
    }

private:
    const std::vector<std::string>& all;
    std::size_t index;
    std::optional<std::string> pending;
};

// --absorbing FACES:WIDTH, faces as the section names them separated by commas ("x-,x+,y-" or
// "all"), as the ABSORBING section that says the same.
std::string absorbingSection(const std::string& text)
{
    const auto bad = [&](const std::string& why) {
        return UsageError("--absorbing expects FACES:WIDTH such as x-,x+,y-:60 or all:40 (" + why + "), got '" + text
                          + "'");
    };
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw bad("faces and width");
    std::string faces;
    std::size_t at = 0;
    while (at < colon) {
        const std::size_t end = std::min(text.find(',', at), colon);
        const std::string face = text.substr(at, end - at);
        if (face != "all"
            && !(face.size() == 2 && std::string("xyz").find(face[0]) != std::string::npos
                 && (face[1] == '-' || face[1] == '+')))
            throw bad("'" + face + "' is no face: x-, x+, y-, y+, z-, z+ or all");
        faces += " " + face;
        at = end + 1;
    }
    const std::string width = text.substr(colon + 1);
    if (width.empty() || width.size() > 5 || width.find_first_not_of("0123456789") != std::string::npos
        || std::stoi(width) < 1 || std::stoi(width) > 32767)
        throw bad("the width is a number of cells from 1 to 32767");
    return "ABSORBING\n  Faces =" + faces + "\n  Width = " + width + "\nEND\n";
}

RunOptions parseRun(const std::vector<std::string>& arguments)
{
    RunOptions run;
    bool haveSteps = false;
    std::optional<int> threads, devices, parts, exponent;
    std::vector<std::string> dumpTexts;
    Arguments args(arguments, 1);
    while (!args.Done()) {
        const std::string a = args.Next();
        if (a == "--steps") {
            run.steps = integer(a, args.ValueOf(a), 0, std::numeric_limits<int64_t>::max() / 2);
            haveSteps = true;
        } else if (a == "--batch")
            run.batch = integer(a, args.ValueOf(a), 1, std::numeric_limits<int32_t>::max());
        else if (a == "--solver") {
            const std::string s = args.ValueOf(a);
            if (s == "cpu")
                run.solver = SolverKind::Cpu;
            else if (s == "gpu")
                run.solver = SolverKind::Gpu;
            else if (s == "damping")
                run.solver = SolverKind::Damping;
            else if (s == "multi")
                run.solver = SolverKind::Multi;
            else
                throw UsageError("--solver expects cpu, gpu, damping or multi, got '" + s + "'");
        } else if (a == "--threads")
            threads = static_cast<int>(integer(a, args.ValueOf(a), 1, 64));
        else if (a == "--devices")
            devices = static_cast<int>(integer(a, args.ValueOf(a), 0, 4));
        else if (a == "--parts")
            parts = static_cast<int>(integer(a, args.ValueOf(a), 0, 16));
        else if (a == "--exponent")
            exponent = static_cast<int>(integer(a, args.ValueOf(a), -40, 40));
        else if (a == "--single" || a == "--double") {
            args.NoValue(a);
            run.doublePrecision = a == "--double";
        } else if (a == "--neighbourhood" || a == "--neighborhood")
            run.neighbourhood = static_cast<int>(integer(a, args.ValueOf(a), 0, 2));
        else if (a == "--dump")
            dumpTexts.push_back(args.ValueOf(a));
        else if (a == "--sensors")
            run.sensors = idList(a, args.ValueOf(a));
        else if (a == "--snapshots")
            snapshotsEvery(args.ValueOf(a), run.snapshots);
        else if (a == "--snapshot-output")
            run.snapshots.output = snapshotComponents(args.ValueOf(a));
        else if (a == "--snapshot-dir") {
            run.snapshots.directory = args.ValueOf(a);
            if (run.snapshots.directory.empty())
                throw UsageError("--snapshot-dir needs a directory");
        } else if (a == "--output-dir") {
            run.outputDir = args.ValueOf(a);
            if (run.outputDir.empty())
                throw UsageError("--output-dir needs a directory");
        } else if (a == "--json") {
            run.json = args.ValueOf(a);
            if (run.json.empty())
                throw UsageError("--json needs a file name");
        } else if (a == "--absorbing") {
            run.absorbing = absorbingSection(args.ValueOf(a));
        } else if (a == "--hdf5") {
            run.hdf5 = args.ValueOf(a);
            if (run.hdf5.empty())
                throw UsageError("--hdf5 needs a file name");
            if (!Hdf5Results::Available())
                throw UsageError("--hdf5: this zemra3d was built without HDF5 (libhdf5-dev at configure time)");
        } else if (a == "--allow-unstable") {
            args.NoValue(a);
            run.allowUnstable = true;
        } else if (a == "--quiet" || a == "-q") {
            args.NoValue(a);
            run.quiet = true;
        } else if (a.rfind("-", 0) == 0 && a.size() > 1)
            throw UsageError("unknown option '" + a + "' for run");
        else if (run.file.empty())
            run.file = a;
        else
            throw UsageError("run takes one analysis file, got a second one: '" + a + "'");
    }
    if (run.file.empty())
        throw UsageError("run needs an analysis file");
    if (!haveSteps)
        throw UsageError("run needs --steps N");
    for (const auto& text : dumpTexts)
        run.dumps.push_back(dumpRequest(text, run.steps));

    const auto only = [](const std::optional<int>& given, bool allowed, const char* option, const char* solver) {
        if (given && !allowed)
            throw UsageError(std::string(option) + " applies to --solver " + solver + " only");
    };
    only(threads, run.solver == SolverKind::Cpu, "--threads", "cpu");
    only(devices, run.solver == SolverKind::Multi, "--devices", "multi");
    only(parts, run.solver == SolverKind::Multi, "--parts", "multi");
    only(exponent, run.solver == SolverKind::Damping, "--exponent", "damping");
    run.threads = threads.value_or(0);
    run.devices = devices.value_or(0);
    run.parts = parts.value_or(0);
    run.exponent = exponent.value_or(0);
    return run;
}

ExportOptions parseExport(const std::vector<std::string>& arguments)
{
    ExportOptions options;
    Arguments args(arguments, 1);
    while (!args.Done()) {
        const std::string a = args.Next();
        if (a == "--output-dir") {
            options.outputDir = args.ValueOf(a);
            if (options.outputDir.empty())
                throw UsageError("--output-dir needs a directory");
        } else if (a == "--steps")
            options.steps = stepList(a, args.ValueOf(a));
        else if (a.rfind("-", 0) == 0 && a.size() > 1)
            throw UsageError("unknown option '" + a + "' for export");
        else if (options.file.empty())
            options.file = a;
        else
            options.dumps.push_back(a);
    }
    if (options.file.empty())
        throw UsageError("export needs the analysis file the dumps came from");
    if (options.dumps.empty())
        throw UsageError("export needs at least one dump file");
    if (!options.steps.empty() && options.steps.size() != options.dumps.size())
        throw UsageError("--steps names " + std::to_string(options.steps.size()) + " step(s) for "
                         + std::to_string(options.dumps.size()) + " dump file(s)");
    return options;
}

CheckOptions parseCheck(const std::vector<std::string>& arguments)
{
    CheckOptions check;
    Arguments args(arguments, 1);
    while (!args.Done()) {
        const std::string a = args.Next();
        if (a == "--json") {
            check.json = args.ValueOf(a);
            if (check.json.empty())
                throw UsageError("--json needs a file name (- for standard output)");
        } else if (a == "--single" || a == "--double") {
            args.NoValue(a);
            check.doublePrecision = a == "--double";
        } else if (a.rfind("-", 0) == 0 && a.size() > 1)
            throw UsageError("unknown option '" + a + "' for check");
        else if (check.file.empty())
            check.file = a;
        else
            throw UsageError("check takes one analysis file, got a second one: '" + a + "'");
    }
    if (check.file.empty())
        throw UsageError("check needs an analysis file");
    return check;
}

DevicesOptions parseDevices(const std::vector<std::string>& arguments)
{
    DevicesOptions devices;
    Arguments args(arguments, 1);
    while (!args.Done()) {
        const std::string a = args.Next();
        if (a != "--json")
            throw UsageError("devices takes no arguments other than --json FILE");
        devices.json = args.ValueOf(a);
        if (devices.json.empty())
            throw UsageError("--json needs a file name (- for standard output)");
    }
    return devices;
}

const char* const commandNames[] = {"run", "check", "export", "devices"};

bool isCommand(const std::string& name)
{
    for (const char* c : commandNames)
        if (name == c)
            return true;
    return false;
}

// The lines of the usage text that belong to `name`: its synopsis (with its continuation lines)
// and its paragraph.
std::string commandUsage(const std::string& name)
{
    const std::string text = CommandLine::Usage();
    std::string synopsis, paragraph, owner;
    bool inSynopsis = false;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        const std::string program = "zemra3d ";
        const bool synopsisLine = line.rfind("usage: " + program, 0) == 0 || line.rfind("       " + program, 0) == 0;
        if (synopsisLine) {
            const std::size_t word = 7 + program.size();
            owner = line.substr(word, line.find(' ', word) - word);
            inSynopsis = true;
            line.replace(0, 7, "usage: ");
        } else if (line.empty()) {
            owner.clear();
        } else if (line[0] != ' ') {
            owner = line.substr(0, line.find(' '));
            inSynopsis = false;
        }
        if (owner == name)
            (inSynopsis ? synopsis : paragraph) += line + '\n';
    }
    return synopsis + '\n' + paragraph;
}

}  // namespace

Command CommandLine::Parse(const std::vector<std::string>& arguments)
{
    Command command;
    if (arguments.empty())
        throw UsageError("no command given");
    const std::string& name = arguments[0];
    // `zemra3d COMMAND --help` asks for the command's help, whatever else is given.
    if (isCommand(name))
        for (std::size_t i = 1; i < arguments.size(); ++i)
            if (arguments[i] == "--help" || arguments[i] == "-h") {
                command.kind = Command::Kind::Help;
                command.topic = name;
                return command;
            }
    if (name == "run") {
        command.kind = Command::Kind::Run;
        command.run = parseRun(arguments);
    } else if (name == "check") {
        command.kind = Command::Kind::Check;
        command.check = parseCheck(arguments);
    } else if (name == "export") {
        command.kind = Command::Kind::Export;
        command.exportFiles = parseExport(arguments);
    } else if (name == "devices") {
        command.kind = Command::Kind::Devices;
        command.devices = parseDevices(arguments);
    } else if (name == "help" || name == "--help" || name == "-h") {
        command.kind = Command::Kind::Help;
        if (arguments.size() > 2)
            throw UsageError("help takes one topic");
        if (arguments.size() == 2) {
            command.topic = arguments[1];
            if (!isCommand(command.topic) && command.topic != "analysis")
                throw UsageError("no help on '" + command.topic + "' (topics: run, check, export, devices, analysis)");
        }
    } else if (name == "--version") {
        if (arguments.size() > 1)
            throw UsageError("--version takes no arguments");
        command.kind = Command::Kind::Version;
    } else
        throw UsageError("unknown command '" + name + "'");
    return command;
}

const char* CommandLine::Usage()
{
    return "usage: zemra3d run FILE --steps N [--batch N] [--solver cpu|gpu|damping|multi] [--threads N]\n"
           "                   [--devices N] [--parts N] [--exponent K] [--single|--double] [--absorbing FACES:WIDTH]\n"
           "                   [--neighbourhood 0|1|2] [--dump ID@STEP[:AXIS:COORD]]... [--sensors ID,...]\n"
           "                   [--output-dir DIR] [--json FILE] [--hdf5 FILE] [--quiet] [--allow-unstable]\n"
           "                   [--snapshots N[:AXIS:COORD]] [--snapshot-output u,v,w] [--snapshot-dir DIR]\n"
           "       zemra3d export FILE DUMPFILE... [--steps STEP,...] [--output-dir DIR]\n"
           "       zemra3d check FILE [--single|--double] [--json FILE]\n"
           "       zemra3d devices [--json FILE]\n"
           "       zemra3d help [run|check|export|devices|analysis]\n"
           "       zemra3d --version\n"
           "\n"
           "run       runs the analysis FILE for N time steps in batches (default 100) and writes every\n"
           "          sensor's file at the end, and each --dump after STEP steps (AXIS x|y|z and COORD\n"
           "          select one plane), into the output directory (default: the current one).\n"
           "          Solvers: cpu (default; --threads, default one per core), gpu, damping (--exponent),\n"
           "          multi (--devices, --parts). Ctrl-C stops after the current step and still saves.\n"
           "          A time step above the stability limit is refused unless --allow-unstable; a run\n"
           "          whose sensors record values that are not finite stops there and exits 1.\n"
           "          --snapshots writes the field every N steps (and before the first) as VTK image\n"
           "          files and a ParaView collection (.pvd, times in microseconds) into the snapshot\n"
           "          directory (default: snapshots in the output directory).\n"
           "          --json writes a summary of the run (- for standard output). --hdf5 writes\n"
           "          every sensor's samples, times, positions and the materials into one HDF5 file.\n"
           "export    writes dump files of FILE (text or MAT) as the same VTK image files and a\n"
           "          collection; --steps gives each dump's step for its time.\n"
           "check     validates FILE, prints a summary and checks the time step for stability;\n"
           "          --json writes the same facts as JSON (- for standard output, instead of the text).\n"
           "devices   lists the CUDA devices the solver library can use (--json as for check).\n"
           "help      prints this, one command's part of it (also COMMAND --help), or the analysis\n"
           "          file's sections and units in short (help analysis).\n"
           "\n"
           "Exit codes: 0 success, 1 analysis or runtime error, 2 usage error, 130 stopped.\n";
}

std::string CommandLine::Help(const std::string& topic)
{
    if (topic.empty())
        return Usage();
    if (topic == "analysis")
        return AnalysisHelp();
    const std::string usage = Usage();
    return commandUsage(topic) + '\n' + usage.substr(usage.rfind("Exit codes:"));
}

const char* CommandLine::AnalysisHelp()
{
    return "An analysis file is plain text: sections, each closed by END, with properties written\n"
           "`Name = value` or `Name value`. Keywords are not case-sensitive; `%`, `$` or `;` start a\n"
           "comment; `include \"file.txt\"` reads a file from the analysis file's folder (names in\n"
           "double quotes, plain lower-case names).\n"
           "\n"
           "Units: lengths in the unit of the cell size (mm), times in microseconds, frequencies in\n"
           "kHz, velocities in mm/s, densities in g/mm^3, moduli in Pa, temperatures in degrees\n"
           "Celsius, angles in degrees; positions are whole cell indices (x y z).\n"
           "\n"
           "Sections, in this order first, each once:\n"
           "  ANALYSIS   CellSize, TimeStep (us), StartTime (us), RoomTemperature (C)\n"
           "  MATERIALS  one line a material: INDEX FORMAT \"name\" VALUES, INDEX 1 to 255;\n"
           "             format 0: density cL cT; 1: density E nu;\n"
           "             2: density, E and nu each as a T^2, T, 1 polynomial (9 numbers)\n"
           "  CUBES      Count, Format (0, or 1 with a temperature a cube), DATA x y z material ... END\n"
           "Then in any order and number:\n"
           "  ACTUATOR   Enabled, Shape point, Position, Input definition|wave, Start (us), Table,\n"
           "             Type fullpulse|halfpulse|continuouswave, Method force|absolute,\n"
           "             Direction u v w|all, Waveform square|sine|gaussian, Envelope none|hannwindow,\n"
           "             Frequency (kHz), Duration (us), Phase (degrees), Amplitude, FactorU/V/W,\n"
           "             Processing none|invert\n"
           "  PIEZO      ID, Enabled, Position, Direction (1 0 0, 0 1 0 or 0 0 1), Start (us),\n"
           "             Method, Amplitude, Count, DATA a b t TU TV TW (or a b i) ... END, TABLE blocks\n"
           "  TABLE      ID, Count, DATA samples ... END\n"
           "  SENSOR     Enabled, ID, Shape point, Position, Output u v w m, FileName,\n"
           "             WriteMode create|append|overwrite, Notation decimal|scientific,\n"
           "             FileFormat txt|mat\n"
           "  DUMP       Enabled, ID, Output u0 v0 w0 u1 ... w2|all, FileName, WriteMode, Notation,\n"
           "             FileFormat\n"
           "  SET        ID, Count, DATA x y z ... END\n"
           "  DAMPING    (once) Count, DATA x y z material coefficient ... END\n"
           "\n"
           "At least one ACTUATOR or PIEZO and one SENSOR or DUMP are needed. `zemra3d check FILE`\n"
           "reads a file as `run` would and says what is wrong, with the file, line and column.\n";
}
