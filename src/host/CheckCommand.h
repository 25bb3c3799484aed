#pragma once
#include <iosfwd>

#include "host/CommandLine.h"

// `zemra3d check`: validates an analysis file by loading it into the solver library, prints a
// summary from the reader library's model and checks the time step against the stability limit.
class CheckCommand {
public:
    CheckCommand(const CheckOptions& options, std::ostream& out, std::ostream& err);
    int Execute();  // the exit code

private:
    CheckOptions options;
    std::ostream& out;
    std::ostream& err;
};
