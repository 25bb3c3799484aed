#include "host/OutputPlan.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "cuZEMRA3DReader/Model/Model.h"

namespace fs = std::filesystem;

namespace {
#ifdef _WIN32
constexpr std::size_t NameMax = 255;   // a name in a Windows path
constexpr int DirectoryAccess = W_OK;  // directories have no execute right here
#else
constexpr std::size_t NameMax = NAME_MAX;
constexpr int DirectoryAccess = W_OK | X_OK;
#endif
}  // namespace

OutputPlan::OutputPlan(const Model& model, const std::vector<int>& sensorIds, const std::vector<int>& dumpIds,
                       const std::string& outputDir, const std::string& json)
{
    for (int id : sensorIds) {
        const auto sensor = model.sensors.find(id);
        if (sensor != model.sensors.end())
            Add("SENSOR " + std::to_string(id), sensor->second.file, outputDir);
    }
    for (int id : dumpIds) {
        const auto dump = model.dumps.find(id);
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [&](const Output& o) { return o.what == "DUMP " + std::to_string(id); });
        if (dump != model.dumps.end() && !listed)
            Add("DUMP " + std::to_string(id), dump->second.file, outputDir);
    }
    if (!json.empty())
        list.push_back({"--json", json, fs::path(json).lexically_normal().string(), false, false});
}

void OutputPlan::AddRunFile(const std::string& what, const std::string& path)
{
    list.push_back({what, path, fs::path(path).lexically_normal().string(), false, false});
}

void OutputPlan::Add(const std::string& what, const FileProperties& file, const std::string& outputDir)
{
    const fs::path path = fs::path(file.name).is_absolute() ? fs::path(file.name) : fs::path(outputDir) / file.name;
    list.push_back({what, file.name, path.lexically_normal().string(), file.writeMode == 1, file.writeMode == 2});
}

std::string OutputPlan::Unusable(const Output& o)
{
    const fs::path path(o.path);
    const std::string leaf = fs::path(o.name).filename().string();
    if (o.name.empty() || leaf.empty() || leaf == "." || leaf == "..")
        return "names a directory, not a file";
    if (leaf.size() > NameMax)
        return "is " + std::to_string(leaf.size()) + " characters long; a file name can have at most "
               + std::to_string(NameMax);
    if (o.path.size() + 8 >= PATH_MAX)
        return "makes a path of " + std::to_string(o.path.size()) + " characters; at most "
               + std::to_string(PATH_MAX - 9) + " are possible";
    std::error_code ec;
    // The nearest directory that exists: the program creates the JSON summary's missing ones.
    fs::path parent = path.parent_path();
    while (!fs::exists(parent, ec) && parent.has_relative_path())
        parent = parent.parent_path();
    if (!fs::is_directory(parent, ec))
        return "lies in '" + parent.string() + "', which is not a directory";
    if (access(parent.string().c_str(), DirectoryAccess) != 0)
        return "lies in '" + parent.string() + "', where this user cannot create files";
    if (fs::is_directory(path, ec))
        return "names the directory '" + o.path + "'";
    if (!o.numbered && fs::exists(path, ec) && access(path.string().c_str(), W_OK) != 0)
        return "names '" + o.path + "', which this user cannot write";
    return {};
}

std::vector<OutputPlan::Problem> OutputPlan::Problems(const std::vector<std::string>& inputFiles) const
{
    // Compared as the files they are: through symbolic links (an analysis copied aside links its
    // includes) and "..".
    const auto real = [](const std::string& path) {
        std::error_code ec;
        const fs::path resolved = fs::weakly_canonical(path, ec);
        return ec ? path : resolved.string();
    };
    std::vector<std::string> inputs, paths;
    for (const auto& input : inputFiles)
        inputs.push_back(real(input));
    for (const auto& o : list)
        paths.push_back(real(o.path));
    std::vector<Problem> found;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Output& o = list[i];
        const std::string head = o.what + ": the file name '" + o.name + "' ";
        const std::string why = Unusable(o);
        if (!why.empty()) {
            found.push_back({o.what, head + why});
            continue;
        }
        // A save in create mode never replaces a file, so only the other modes can destroy an input.
        if (!o.numbered && std::find(inputs.begin(), inputs.end(), paths[i]) != inputs.end()) {
            found.push_back({o.what, head + "is the analysis's input '" + o.path + "', which the run would "
                                         + (o.appends ? "append to" : "overwrite")});
            continue;
        }
        for (std::size_t j = 0; j < i; ++j)
            if (paths[j] == paths[i] && !(list[j].numbered && o.numbered)) {
                found.push_back({o.what, head + "is also the file of " + list[j].what + " ('" + o.path
                                             + "'): one would " + "overwrite or mix into the other"});
                break;
            }
    }
    return found;
}

std::string OutputPlan::CreateModeName(const std::string& name)
{
    std::error_code ec;
    if (!fs::exists(name, ec))
        return name;
    const auto dot = name.rfind('.');
    for (unsigned long k = 1;; ++k) {
        char number[32];
        std::snprintf(number, sizeof number, ".%03lu", k);
        const std::string candidate =
            dot == std::string::npos ? name + number : name.substr(0, dot) + number + name.substr(dot);
        if (!fs::exists(candidate, ec))
            return candidate;
    }
}
