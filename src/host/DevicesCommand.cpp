#include "host/DevicesCommand.h"

#include <ostream>

#include "host/SolverLibrary.h"

int DevicesCommand::execute()
{
    SolverLibrary library;
    library.initialize(true);
    if (auto e = library.error()) {
        err << "zemra3d: " << e.message() << '\n';
        return 1;
    }
    const int count = library.deviceCount();
    if (count == 0) {
        out << "No usable CUDA device; the cpu solver runs without one.\n";
        return 0;
    }
    out << count << " usable CUDA device" << (count == 1 ? "" : "s") << ":\n";
    for (int i = 0; i < count; ++i) {
        const auto d = library.device(i);
        out << "  " << i << ": device #" << d.number << ' ' << d.name << ", compute capability " << d.major << '.'
            << d.minor << ", " << d.cores << " cores, clock " << d.clock << " (kHz/1024), " << d.memoryMiB
            << " MiB\n";
    }
    return 0;
}
