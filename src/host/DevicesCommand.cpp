#include "host/DevicesCommand.h"

#include <ostream>

#include "host/SolverLibrary.h"

int DevicesCommand::Execute()
{
    SolverLibrary library;
    library.Initialize(true);
    if (auto e = library.GetLastError()) {
        err << "zemra3d: " << e.Message() << '\n';
        return 1;
    }
    const int count = library.DeviceCount();
    if (count == 0) {
        out << "No usable CUDA device; the cpu solver runs without one.\n";
        return 0;
    }
    out << count << " usable CUDA device" << (count == 1 ? "" : "s") << ":\n";
    for (int i = 0; i < count; ++i) {
        const auto d = library.GetDeviceInfo(i);
        out << "  " << i << ": device #" << d.number << ' ' << d.name << ", compute capability " << d.major << '.'
            << d.minor << ", " << d.cores << " cores, clock " << d.clock << " (kHz/1024), " << d.memoryMiB << " MiB\n";
    }
    return 0;
}
