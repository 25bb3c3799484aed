#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cuZEMRA3DReader/Model/Model.h"
#include "host/AnalysisSource.h"
#include "host/BlowUpWatch.h"
#include "host/CommandLine.h"
#include "host/SnapshotSeries.h"
#include "host/SolverLibrary.h"

// `zemra3d run`: loads the analysis, iterates in batches, writes the requested dumps at their
// steps and every sensor's file once at the end, on every path the program controls.
class RunCommand {
public:
    RunCommand(const RunOptions& options, std::ostream& out, std::ostream& err);
    int Execute();  // the exit code

private:
    struct Paths {
        std::string analysis;  // absolute
        std::string json;      // absolute, or empty
        std::string hdf5;      // absolute, or empty
        std::string outputDir;
    };

    bool PrepareOutput();
    bool CheckModel();
    bool FindStableStep();
    void NoteDamping();
    bool Start();
    bool BlewUp();
    bool FieldBlewUp(bool due);
    void Iterate();
    bool DumpsAt(int64_t step);
    bool SnapshotAt(int64_t step);
    void FindSensors();
    void SaveSensors();
    bool WriteJson();
    void WriteHdf5();
    static std::string PlannedName(const FileProperties& file);
    void NoteFileWritten(const std::string& name);
    std::string DumpIds() const;  // "1, 3"
    void Fail(const SolverLibrary::Error& error, const std::string& context);
    void Warn(const std::string& text);

    RunOptions options;
    std::ostream& out;
    std::ostream& err;
    SolverLibrary library;
    std::unique_ptr<AnalysisSource> source;  // what both readers read
    std::unique_ptr<Model> model;            // as the reader classes read it
    class ProgressRelay* relay = nullptr;    // while the library runs
    class ProgressReporter* reporter = nullptr;
    Paths paths;

    bool loaded = false;
    bool stopped = false;
    bool stopByMonitor = false;
    SolverLibrary::Error firstError;
    std::string errorContext;
    int64_t stepsDone = 0;
    double seconds = 0.0;
    AnalysisInfo info{};
    BenchmarkInfo benchmark{};
    std::vector<int> sensors;
    std::vector<std::string> filesWritten;
    std::vector<std::string> warnings;
    std::size_t nextDump = 0;                   // dumps sorted by step
    std::unique_ptr<SnapshotSeries> snapshots;  // when asked for
    int64_t lastSnapshot = -1;
    int snapshotsWritten = 0;
    std::vector<std::pair<int64_t, std::string>> snapshotFiles;  // step, file: for --hdf5
    double snapshotSeconds = 0.0;                                // spent writing them
    StableTimeStepInfo stableStep{};                             // the model's own, from the library
    std::string stabilityNote;                                   // the time step against the stability limit
    std::string sourceNote;
    BlowUpWatch watch;
    // The field is looked at as a whole at most this often (and before every file), and no more
    // often than keeps the looks below 1 % of the stepping time.
    static constexpr int64_t fieldCheckSteps = 50;
    int64_t lastFieldCheck = 0;
    double lookSeconds = 0.0;           // the last look took
    double stepSecondsSinceLook = 0.0;  // spent in the library's steps since it
    int64_t firstNonFiniteStep = -1;
};
