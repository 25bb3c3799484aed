#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "host/CommandLine.h"

class Model;
class Results;

// `zemra3d export`: turns dump files of earlier runs (text or MAT, read with the results reader)
// and the analysis's cubes into the VTK image files a run's snapshots are, and one collection.
class ExportCommand {
public:
    ExportCommand(const ExportOptions& options, std::ostream& out, std::ostream& err);
    int Execute();  // the exit code

private:
    // The names of the dump's value columns: the text file's header, or for a MAT file the
    // components of the DUMP section that writes a file of its name (else C1, C2, ...).
    static std::vector<std::string> ColumnNames(const std::string& path, const Results& results, const Model& model);
    // Empty on success, else why.
    static std::string WriteImage(const std::string& path, Results& results, const std::vector<std::string>& names,
                                  const Model& model);

    ExportOptions options;
    std::ostream& out;
    std::ostream& err;
};
