#pragma once
#include <iosfwd>

// `zemra3d devices`: the CUDA devices the solver library finds usable.
class DevicesCommand {
public:
    explicit DevicesCommand(std::ostream& out, std::ostream& err) : out(out), err(err) {}
    int Execute();

private:
    std::ostream& out;
    std::ostream& err;
};
