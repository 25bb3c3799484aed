#include "host/CommandLine.h"

#include <charconv>
#include <limits>
#include <optional>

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
        if (a == "--single" || a == "--double") {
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

}  // namespace

Command CommandLine::Parse(const std::vector<std::string>& arguments)
{
    Command command;
    if (arguments.empty())
        throw UsageError("no command given");
    const std::string& name = arguments[0];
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
        if (arguments.size() > 1)
            throw UsageError("devices takes no arguments");
        command.kind = Command::Kind::Devices;
    } else if (name == "help" || name == "--help" || name == "-h")
        command.kind = Command::Kind::Help;
    else if (name == "--version") {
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
           "                   [--devices N] [--parts N] [--exponent K] [--single|--double]\n"
           "                   [--neighbourhood 0|1|2] [--dump ID@STEP[:AXIS:COORD]]... [--sensors ID,...]\n"
           "                   [--output-dir DIR] [--json FILE] [--quiet] [--allow-unstable]\n"
           "                   [--snapshots N[:AXIS:COORD]] [--snapshot-output u,v,w] [--snapshot-dir DIR]\n"
           "       zemra3d export FILE DUMPFILE... [--steps STEP,...] [--output-dir DIR]\n"
           "       zemra3d check FILE [--single|--double]\n"
           "       zemra3d devices\n"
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
           "export    writes dump files of FILE (text or MAT) as the same VTK image files and a\n"
           "          collection; --steps gives each dump's step for its time.\n"
           "check     validates FILE, prints a summary and checks the time step for stability.\n"
           "devices   lists the CUDA devices the solver library can use.\n"
           "\n"
           "Exit codes: 0 success, 1 analysis or runtime error, 2 usage error, 130 stopped.\n";
}
