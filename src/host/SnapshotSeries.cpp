#include "host/SnapshotSeries.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

SnapshotSeries::SnapshotSeries(const SnapshotRequest& request, const std::string& directory, const std::string& base,
                               int64_t lastStep)
    : request(request), directory(directory), base(base), digits(std::max<int>(6, int(std::to_string(lastStep).size())))
{
}

std::string SnapshotSeries::Prepare() const
{
    if (!VtkCollection::Listable(FileOf(0)))
        return "the name '" + FileOf(0) + "' holds a control character, which a collection cannot list";
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec)
        return ec.message();
    if (!fs::is_directory(directory, ec))
        return "not a directory";
    // Permissions alone do not tell (a read-only file system, an administrator's run): try a file.
    const std::string probe = directory + "/." + base + ".probe";
    std::FILE* file = std::fopen(probe.c_str(), "wb");
    if (!file)
        return std::strerror(errno);
    std::fclose(file);
    std::remove(probe.c_str());
    return {};
}

std::string SnapshotSeries::FileOf(int64_t step) const
{
    char number[32];
    std::snprintf(number, sizeof number, "_%0*lld.vti", digits, static_cast<long long>(step));
    return base + number;
}

SolverLibrary::Error SnapshotSeries::Write(SolverLibrary& library, int64_t step, double timeStep)
{
    const std::string name = FileOf(step);
    library.WriteSnapshot(directory + "/" + name, request.output, request.axis, request.coordinate);
    if (auto e = library.GetLastError())
        return e;
    last = directory + "/" + name;
    collection.Add(name, double(step) * timeStep);
    const std::string why = collection.Write(CollectionPath());
    if (!why.empty())
        return {1, "cannot write '" + CollectionPath() + "': " + why};
    return {};
}
