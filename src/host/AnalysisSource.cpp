#include "host/AnalysisSource.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/InputFiles.h"

namespace fs = std::filesystem;

AnalysisSource::AnalysisSource(const std::string& absolutePath) : readable(absolutePath)
{
    std::error_code ec;
    if (!fs::exists(absolutePath, ec) || fs::is_regular_file(absolutePath, ec))
        return; // the reader reports a missing file itself
    std::ifstream in(absolutePath, std::ios::binary);
    if (!in) {
        problem = "cannot open '" + absolutePath + "': " + std::strerror(errno);
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string pattern = (fs::temp_directory_path(ec) / "zemra3d-analysis-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        problem = "cannot copy '" + absolutePath + "' aside: " + std::strerror(errno);
        return;
    }
    copyDirectory = pattern;
    const fs::path original(absolutePath);
    readable = (fs::path(copyDirectory) / original.filename()).string();
    std::ofstream(readable, std::ios::binary) << text.str();
    // Includes are taken from the analysis file's directory; nested ones from there too.
    for (const auto& name : InputFiles::includes(text.str()))
        fs::create_symlink(original.parent_path() / name, fs::path(copyDirectory) / name, ec);
}

AnalysisSource::~AnalysisSource()
{
    if (copyDirectory.empty())
        return;
    std::error_code ignored;
    fs::remove_all(copyDirectory, ignored);
}
