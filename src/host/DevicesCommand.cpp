#include "host/DevicesCommand.h"

#include <ostream>
#include <sstream>
#include <vector>

#include "host/JsonOutput.h"
#include "host/JsonWriter.h"
#include "host/SolverLibrary.h"

int DevicesCommand::Execute()
{
    SolverLibrary library;
    library.Initialize(true);
    if (auto e = library.GetLastError()) {
        err << "zemra3d: " << e.Message() << '\n';
        return 1;
    }
    std::vector<SolverLibrary::Device> devices;
    for (int i = 0; i < library.DeviceCount(); ++i)
        devices.push_back(library.GetDeviceInfo(i));

    // With the JSON on standard output the text has no place there.
    std::ostringstream discarded;
    std::ostream& text = JsonOutput::ToStandardOutput(options.json) ? discarded : out;
    const std::size_t count = devices.size();
    if (count == 0)
        text << "No usable CUDA device; the cpu solver runs without one.\n";
    else
        text << count << " usable CUDA device" << (count == 1 ? "" : "s") << ":\n";
    for (std::size_t i = 0; i < count; ++i) {
        const auto& d = devices[i];
        text << "  " << i << ": device #" << d.number << ' ' << d.name << ", compute capability " << d.major << '.'
             << d.minor << ", " << d.cores << " cores, clock " << d.clock << " (kHz/1024), " << d.memoryMiB << " MiB\n";
    }
    if (options.json.empty())
        return 0;
    JsonWriter json;
    json.BeginObject().Key("devices").BeginArray();
    for (std::size_t i = 0; i < count; ++i) {
        const auto& d = devices[i];
        json.BeginObject();
        json.Key("index").Value(static_cast<int64_t>(i)).Key("number").Value(d.number).Key("name").Value(d.name);
        json.Key("computeCapability").BeginArray().Value(d.major).Value(d.minor).EndArray();
        json.Key("cores").Value(d.cores).Key("clockKHzOver1024").Value(d.clock).Key("memoryMiB").Value(d.memoryMiB);
        json.EndObject();
    }
    json.EndArray().EndObject();
    return JsonOutput::Write(options.json, json.Text(), out, err) ? 0 : 1;
}
