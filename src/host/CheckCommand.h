#pragma once
#include <cstdint>
#include <iosfwd>
#include <sstream>
#include <string>
#include <vector>

#include "host/CommandLine.h"
#include "host/SolverLibrary.h"

class Model;
class ModelStability;
class StabilityReport;

// `zemra3d check`: validates an analysis file by loading it into the solver library, prints a
// summary from the reader library's model and checks the time step against the stability limit.
class CheckCommand {
public:
    CheckCommand(const CheckOptions& options, std::ostream& out, std::ostream& err);
    int Execute();  // the exit code

private:
    // Prints the reasons the file cannot run (and writes them as JSON when asked); returns 1.
    int Fail(const std::vector<std::string>& reasons);
    bool WriteJson(const std::string& path, const Model& model, const AnalysisInfo& info, uint64_t deviceBytes,
                   const std::vector<SolverLibrary::Device>& devices, const std::vector<std::string>& warnings,
                   const StabilityReport& stability, const ModelStability& modelStability);

    CheckOptions options;
    std::ostream& jsonOut;
    std::ostringstream discarded;  // the text, when the JSON has standard output to itself
    std::ostream& out;
    std::ostream& err;
};
