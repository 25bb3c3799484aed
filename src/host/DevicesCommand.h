#pragma once
#include <iosfwd>

#include "host/CommandLine.h"

// `zemra3d devices`: the CUDA devices the solver library finds usable, as text or as JSON.
class DevicesCommand {
public:
    DevicesCommand(const DevicesOptions& options, std::ostream& out, std::ostream& err)
        : options(options), out(out), err(err)
    {
    }
    int Execute();

private:
    DevicesOptions options;
    std::ostream& out;
    std::ostream& err;
};
