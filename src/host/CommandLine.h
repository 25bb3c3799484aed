#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A command line the program cannot act on; exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class SolverKind { Cpu, Gpu, Damping, Multi };

struct DumpRequest {
    int id = 0;
    int64_t step = 0;    // steps done when the dump is written
    int axis = 0;        // 0 all points, 1 x, 2 y, 3 z
    int coordinate = 0;  // model coordinate of the plane
};

// The field written for ParaView every `every` steps (0: never).
struct SnapshotRequest {
    int64_t every = 0;
    int axis = 0;                         // 0 all points, 1 x, 2 y, 3 z
    int coordinate = 0;                   // model coordinate of the plane
    std::string output = "u0v0w0";        // components as a DUMP section lists them
    std::string directory = "snapshots";  // relative to the output directory
};

struct RunOptions {
    std::string file;
    int64_t steps = 0;
    int64_t batch = 100;
    SolverKind solver = SolverKind::Cpu;
    int threads = 0;   // 0: one per core
    int devices = 0;   // multi: 0 all usable devices
    int parts = 0;     // multi: 0 one per device
    int exponent = 0;  // damping: coefficients scaled by 10^exponent
    bool doublePrecision = true;
    int neighbourhood = 0;
    std::vector<DumpRequest> dumps;
    SnapshotRequest snapshots;
    std::vector<int> sensors;  // empty: every sensor of the analysis
    std::string outputDir = ".";
    std::string json;
    std::string hdf5;  // one HDF5 file of the run's sensors and materials, or empty
    bool quiet = false;
    bool allowUnstable = false;  // run even with a time step above the stability limit
    std::string absorbing;       // --absorbing: an ABSORBING section added to the analysis
};

struct CheckOptions {
    std::string file;
    bool doublePrecision = true;
    std::string json;  // the summary as JSON too: a file, or "-" for standard output instead of the text
};

struct DevicesOptions {
    std::string json;  // as for check
};

// `zemra3d export`: dump files of earlier runs as VTK image files.
struct ExportOptions {
    std::string file;                // the analysis the dumps came from
    std::vector<std::string> dumps;  // dump files, text or MAT
    std::vector<int64_t> steps;      // the step of each dump, for the collection's times; may be empty
    std::string outputDir = ".";
};

struct Command {
    enum class Kind { Run, Check, Devices, Export, Help, Version };
    Kind kind = Kind::Help;
    RunOptions run;
    CheckOptions check;
    ExportOptions exportFiles;
    DevicesOptions devices;
    std::string topic;  // help: a command's name, "analysis", or empty for the usage
};

class CommandLine {
public:
    // Throws UsageError with a one-line reason.
    static Command Parse(const std::vector<std::string>& arguments);
    static const char* Usage();
    // The text `zemra3d help TOPIC` and `zemra3d COMMAND --help` print.
    static std::string Help(const std::string& topic);
    // The analysis-file format in short: sections, properties and units.
    static const char* AnalysisHelp();
};
