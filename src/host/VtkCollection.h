#pragma once
#include <string>
#include <vector>

// A ParaView collection file (.pvd): the VTK files of a series with the time of each, so that
// ParaView's time slider runs over them. Written aside and renamed, so that the file on disk is
// always a complete collection.
class VtkCollection {
public:
    // `file` relative to the collection's directory; `time` in microseconds.
    void add(const std::string& file, double time);
    std::string text() const;
    // Empty on success, else why the file could not be written (the previous one stays).
    std::string write(const std::string& path) const;

private:
    struct Entry {
        std::string file;
        double time;
    };
    std::vector<Entry> entries;
};
