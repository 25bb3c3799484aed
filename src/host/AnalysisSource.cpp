#include "host/AnalysisSource.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "host/InputFiles.h"

namespace fs = std::filesystem;

#ifdef _WIN32
namespace {
// The Windows C run-time has no mkdtemp: random names until one is new.
char* mkdtemp(char* pattern)
{
    const std::size_t length = std::strlen(pattern);
    if (length < 6) {
        errno = EINVAL;
        return nullptr;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (std::size_t i = length - 6; i < length; ++i)
            pattern[i] = letters[random() % (sizeof letters - 1)];
        std::error_code ec;
        if (fs::create_directory(pattern, ec))
            return pattern;
        if (ec) {
            errno = ec.value();
            return nullptr;
        }
    }
    errno = EEXIST;
    return nullptr;
}
}  // namespace
#endif

AnalysisSource::AnalysisSource(const std::string& absolutePath) : AnalysisSource(absolutePath, std::string()) {}

AnalysisSource::AnalysisSource(const std::string& absolutePath, const std::string& appended) : readable(absolutePath)
{
    std::error_code ec;
    if (!fs::exists(absolutePath, ec) || (appended.empty() && fs::is_regular_file(absolutePath, ec)))
        return;  // the reader reports a missing file itself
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
    std::ofstream(readable, std::ios::binary) << text.str() << (appended.empty() ? "" : "\n") << appended;
    // Includes are taken from the analysis file's directory; nested ones from there too.
    for (const auto& name : InputFiles::Includes(text.str()))
        fs::create_symlink(original.parent_path() / name, fs::path(copyDirectory) / name, ec);
}

AnalysisSource::~AnalysisSource()
{
    if (copyDirectory.empty())
        return;
    std::error_code ignored;
    fs::remove_all(copyDirectory, ignored);
}
