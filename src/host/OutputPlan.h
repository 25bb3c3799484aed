#pragma once
#include <string>
#include <vector>

class Model;
class FileProperties;

// The files a run will write, checked before the first step: every sensor's and every requested
// dump's file (relative names land in the output directory) and the JSON summary, against each
// other, against the files the analysis reads, and against what the file system can create.
class OutputPlan {
public:
    struct Output {
        std::string what;  // "SENSOR 2", "DUMP 1", "--json"
        std::string name;  // as given
        std::string path;  // absolute, normalised
        bool numbered;     // create mode: each save picks a name no file has
        bool appends;
    };

    // `dumpIds` are the dumps the run writes; `json` is absolute or empty.
    OutputPlan(const Model& model, const std::vector<int>& sensorIds, const std::vector<int>& dumpIds,
               const std::string& outputDir, const std::string& json);

    // Another file of the run, such as --hdf5's; `path` absolute.
    void AddRunFile(const std::string& what, const std::string& path);

    const std::vector<Output>& Outputs() const { return list; }
    struct Problem {
        std::string what;  // as in Output
        std::string text;  // naming the section (or option) and the file name
    };
    std::vector<Problem> Problems(const std::vector<std::string>& inputFiles) const;

    // The name a save in create mode picks now for `name`: the name itself when no file has it,
    // else the first of name.001.ext, name.002.ext, ... that no file has.
    static std::string CreateModeName(const std::string& name);

private:
    void Add(const std::string& what, const FileProperties& file, const std::string& outputDir);
    static std::string Unusable(const Output& output);

    std::vector<Output> list;
};
