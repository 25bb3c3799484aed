#pragma once
#include <string>
#include <vector>

// A ParaView collection file (.pvd): the VTK files of a series with the time of each, so that
// ParaView's time slider runs over them. Written as the library saves its files (FileReplacement),
// so that the file on disk is always a complete collection.
class VtkCollection {
public:
    // `file` relative to the collection's directory; `time` in microseconds.
    void Add(const std::string& file, double time);
    std::string Text() const;
    // Whether a collection can name the file: XML cannot hold most control characters.
    static bool Listable(const std::string& file);
    // Empty on success, else why the file could not be written (the previous one stays).
    std::string Write(const std::string& path) const;

private:
    struct Entry {
        std::string file;
        double time;
    };
    std::vector<Entry> entries;
};
