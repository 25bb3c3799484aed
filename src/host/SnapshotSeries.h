#pragma once
#include <cstdint>
#include <string>

#include "host/CommandLine.h"
#include "host/SolverLibrary.h"
#include "host/VtkCollection.h"

// The snapshots of one run: a VTK image file of the field every N steps, written by the solver
// library, and the collection that lists them with their times. The collection is rewritten after
// every snapshot, so that it always lists exactly the complete files.
class SnapshotSeries {
public:
    // `directory` absolute; `base` names the files (base.pvd, base_000100.vti); `lastStep` sets the
    // width of the step numbers.
    SnapshotSeries(const SnapshotRequest& request, const std::string& directory, const std::string& base,
                   int64_t lastStep);

    // Creates the directory and tries a file in it: empty when snapshots can be written there.
    std::string Prepare() const;
    bool Due(int64_t step) const { return request.every > 0 && step % request.every == 0; }
    // The next step after `step` at which a snapshot is due.
    int64_t NextAfter(int64_t step) const { return (step / request.every + 1) * request.every; }
    // Writes the snapshot of `step` at `timeStep` microseconds a step; empty on success, else the
    // error (the library's message, or why the collection could not be written).
    SolverLibrary::Error Write(SolverLibrary& library, int64_t step, double timeStep);

    std::string FileOf(int64_t step) const;
    std::string CollectionPath() const { return directory + "/" + base + ".pvd"; }
    const std::string& LastFile() const { return last; }

private:
    SnapshotRequest request;
    std::string directory;
    std::string base;
    int digits;
    VtkCollection collection;
    std::string last;
};
