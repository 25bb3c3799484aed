#pragma once
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Helpers of the result-file tests, kept in their own namespace: other test files of the same
// programs have helpers of the same names.
namespace rectest {

// A fresh directory for one test's files, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        path = std::filesystem::temp_directory_path()
               / ("zemra_rec_" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return (path / name).string(); }

    std::filesystem::path path;
};

inline std::string ReadAll(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What ends a line of a text file the library writes: text mode gives CR LF on Windows.
#ifdef _WIN32
inline const std::string TextLineEnd = "\r\n";
#else
inline const std::string TextLineEnd = "\n";
#endif

inline void WriteAll(const std::string& name, const std::string& content)
{
    std::ofstream(name, std::ios::binary) << content;
}

// Runs a test from inside a directory, so that relative file names land there.
class ScopedCurrentPath {
public:
    explicit ScopedCurrentPath(const std::filesystem::path& path) : previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~ScopedCurrentPath() { std::filesystem::current_path(previous); }
    ScopedCurrentPath(const ScopedCurrentPath&) = delete;
    ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;

private:
    std::filesystem::path previous;
};

// While it lives, every write beyond `bytes` into a file fails the way it does on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        // Without this the process would be killed instead of seeing the write fail.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous{};
    void (*previousHandler)(int) = SIG_DFL;
};

// Names of the entries of a directory, sorted.
inline std::vector<std::string> Entries(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace rectest

using rectest::Entries;
using rectest::FileSizeLimit;
using rectest::ReadAll;
using rectest::ScopedCurrentPath;
using rectest::TempDir;
using rectest::TextLineEnd;
using rectest::WriteAll;
