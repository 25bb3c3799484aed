#include "host/CommandLine.h"

#include <charconv>
#include <limits>
#include <optional>

namespace {

std::int64_t integer(const std::string& option, const std::string& text, std::int64_t low, std::int64_t high)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
        throw UsageError(option + " expects an integer from " + std::to_string(low) + " to " + std::to_string(high)
                         + ", got '" + text + "'");
    return value;
}

// ID@STEP[:AXIS:COORD], AXIS one of x, y, z.
DumpRequest dumpRequest(const std::string& text, std::int64_t maxStep)
{
    const auto bad = [&](const std::string& why) {
        return UsageError("--dump expects ID@STEP[:AXIS:COORD] (" + why + "), got '" + text + "'");
    };
    const auto at = text.find('@');
    if (at == std::string::npos)
        throw bad("no '@'");
    DumpRequest request;
    request.id = static_cast<int>(integer("--dump ID", text.substr(0, at), 1, std::numeric_limits<std::int32_t>::max()));
    const std::string rest = text.substr(at + 1);
    const auto colon = rest.find(':');
    request.step = integer("--dump STEP", rest.substr(0, colon), 0, maxStep);
    if (colon == std::string::npos)
        return request;
    const std::string plane = rest.substr(colon + 1);
    const auto second = plane.find(':');
    if (second == std::string::npos)
        throw bad("a plane needs both AXIS and COORD");
    const std::string axis = plane.substr(0, second);
    if (axis == "x" || axis == "X")
        request.axis = 1;
    else if (axis == "y" || axis == "Y")
        request.axis = 2;
    else if (axis == "z" || axis == "Z")
        request.axis = 3;
    else
        throw bad("AXIS is x, y or z");
    request.coordinate = static_cast<int>(integer("--dump COORD", plane.substr(second + 1), -32768, 32767));
    return request;
}

std::vector<int> idList(const std::string& option, const std::string& text)
{
    std::vector<int> ids;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        ids.push_back(static_cast<int>(integer(option, text.substr(start, comma - start), 1,
                                               std::numeric_limits<std::int32_t>::max())));
        if (comma == std::string::npos)
            return ids;
        start = comma + 1;
    }
}

// Walks "--name value" and "--name=value" forms.
class Arguments {
public:
    Arguments(const std::vector<std::string>& all, std::size_t first) : all(all), index(first) {}
    bool done() const { return index >= all.size(); }
    // The next argument; for "--name=value" splits off the value for valueOf().
    std::string next()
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
    std::string valueOf(const std::string& option)
    {
        if (pending) {
            std::string value = *pending;
            pending.reset();
            return value;
        }
        if (done())
            throw UsageError(option + " needs a value");
        return all[index++];
    }
    void noValue(const std::string& option) const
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
    while (!args.done()) {
        const std::string a = args.next();
        if (a == "--steps") {
            run.steps = integer(a, args.valueOf(a), 0, std::numeric_limits<std::int64_t>::max() / 2);
            haveSteps = true;
        } else if (a == "--batch")
            run.batch = integer(a, args.valueOf(a), 1, std::numeric_limits<std::int32_t>::max());
        else if (a == "--solver") {
            const std::string s = args.valueOf(a);
            if (s == "cpu") run.solver = SolverKind::Cpu;
            else if (s == "gpu") run.solver = SolverKind::Gpu;
            else if (s == "damping") run.solver = SolverKind::Damping;
            else if (s == "multi") run.solver = SolverKind::Multi;
            else throw UsageError("--solver expects cpu, gpu, damping or multi, got '" + s + "'");
        } else if (a == "--threads")
            threads = static_cast<int>(integer(a, args.valueOf(a), 1, 64));
        else if (a == "--devices")
            devices = static_cast<int>(integer(a, args.valueOf(a), 0, 4));
        else if (a == "--parts")
            parts = static_cast<int>(integer(a, args.valueOf(a), 0, 16));
        else if (a == "--exponent")
            exponent = static_cast<int>(integer(a, args.valueOf(a), -40, 40));
        else if (a == "--single" || a == "--double") {
            args.noValue(a);
            run.doublePrecision = a == "--double";
        } else if (a == "--neighbourhood" || a == "--neighborhood")
            run.neighbourhood = static_cast<int>(integer(a, args.valueOf(a), 0, 2));
        else if (a == "--dump")
            dumpTexts.push_back(args.valueOf(a));
        else if (a == "--sensors")
            run.sensors = idList(a, args.valueOf(a));
        else if (a == "--output-dir") {
            run.outputDir = args.valueOf(a);
            if (run.outputDir.empty())
                throw UsageError("--output-dir needs a directory");
        } else if (a == "--json") {
            run.json = args.valueOf(a);
            if (run.json.empty())
                throw UsageError("--json needs a file name");
        } else if (a == "--allow-unstable") {
            args.noValue(a);
            run.allowUnstable = true;
        } else if (a == "--quiet" || a == "-q") {
            args.noValue(a);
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

CheckOptions parseCheck(const std::vector<std::string>& arguments)
{
    CheckOptions check;
    Arguments args(arguments, 1);
    while (!args.done()) {
        const std::string a = args.next();
        if (a == "--single" || a == "--double") {
            args.noValue(a);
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

} // namespace

Command CommandLine::parse(const std::vector<std::string>& arguments)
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
    } else if (name == "devices") {
        if (arguments.size() > 1)
            throw UsageError("devices takes no arguments");
        command.kind = Command::Kind::Devices;
    } else if (name == "help" || name == "--help" || name == "-h")
        command.kind = Command::Kind::Help;
    else
        throw UsageError("unknown command '" + name + "'");
    return command;
}

const char* CommandLine::usage()
{
    return "usage: zemra3d run FILE --steps N [--batch N] [--solver cpu|gpu|damping|multi] [--threads N]\n"
           "                   [--devices N] [--parts N] [--exponent K] [--single|--double]\n"
           "                   [--neighbourhood 0|1|2] [--dump ID@STEP[:AXIS:COORD]]... [--sensors ID,...]\n"
           "                   [--output-dir DIR] [--json FILE] [--quiet] [--allow-unstable]\n"
           "       zemra3d check FILE [--single|--double]\n"
           "       zemra3d devices\n"
           "\n"
           "run       runs the analysis FILE for N time steps in batches (default 100) and writes every\n"
           "          sensor's file at the end, and each --dump after STEP steps (AXIS x|y|z and COORD\n"
           "          select one plane), into the output directory (default: the current one).\n"
           "          Solvers: cpu (default; --threads, default one per core), gpu, damping (--exponent),\n"
           "          multi (--devices, --parts). Ctrl-C stops after the current step and still saves.\n"
           "          A time step above the stability limit is refused unless --allow-unstable; a run\n"
           "          whose sensors record values that are not finite stops there and exits 1.\n"
           "check     validates FILE, prints a summary and checks the time step for stability.\n"
           "devices   lists the CUDA devices the solver library can use.\n"
           "\n"
           "Exit codes: 0 success, 1 analysis or runtime error, 2 usage error, 130 stopped.\n";
}
