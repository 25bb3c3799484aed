#include "host/AnalysisSource.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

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

AnalysisSource::AnalysisSource(const std::string& absolutePath, const std::string& appended, uint64_t largestCopy)
    : readable(absolutePath)
{
    std::error_code ec;
    if (!fs::exists(absolutePath, ec) || (appended.empty() && fs::is_regular_file(absolutePath, ec)))
        return;  // the reader reports a missing file itself
    std::FILE* in = std::fopen(absolutePath.c_str(), "rb");
    if (!in) {
        problem = "cannot open '" + absolutePath + "': " + std::strerror(errno);
        return;
    }
    std::string pattern = (fs::temp_directory_path(ec) / "zemra3d-analysis-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        problem = "cannot copy '" + absolutePath + "' aside: " + std::strerror(errno);
        std::fclose(in);
        return;
    }
    copyDirectory = pattern;
    const fs::path original(absolutePath);
    readable = (fs::path(copyDirectory) / original.filename()).string();
    problem = Copy(in, absolutePath, largestCopy, appended);
    std::fclose(in);
}

// Block by block, every write checked: a copy cut short by a full disk would still read as an
// analysis, one without the sections after the cut.
std::string AnalysisSource::Copy(std::FILE* in, const std::string& from, uint64_t largestCopy,
                                 const std::string& appended)
{
    const std::string cannot = "cannot copy '" + from + "' to '" + readable + "': ";
    std::FILE* out = std::fopen(readable.c_str(), "wb");
    if (!out)
        return cannot + std::strerror(errno);
    InputFiles::IncludeScan includes;
    std::vector<char> block(1 << 20);
    uint64_t copied = 0;
    std::string why;
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), in);
        if (got == 0) {
            if (std::ferror(in))
                why = "cannot read '" + from + "': " + std::strerror(errno);
            break;
        }
        if (got > largestCopy - copied) {
            const std::string bound = largestCopy >= (1u << 20) ? std::to_string(largestCopy >> 20) + " MiB"
                                                                : std::to_string(largestCopy) + " bytes";
            why = "'" + from + "' holds more than " + bound
                  + ", more than a copy of a text that is not a regular file may take; write it to a file";
            break;
        }
        if (std::fwrite(block.data(), 1, got, out) != got) {
            why = cannot + std::strerror(errno);
            break;
        }
        copied += got;
        includes.Feed(block.data(), got);
    }
    if (why.empty() && !appended.empty()) {
        const std::string tail = "\n" + appended;
        if (std::fwrite(tail.data(), 1, tail.size(), out) != tail.size())
            why = cannot + std::strerror(errno);
    }
    const bool flushed = std::fflush(out) == 0;
    const int flushError = errno;
    if (std::fclose(out) != 0 && why.empty())
        why = cannot + std::strerror(errno);
    if (!flushed && why.empty())
        why = cannot + std::strerror(flushError);
    if (!why.empty())
        return why;
    // Includes are taken from the analysis file's directory; nested ones from there too.
    const fs::path original(from);
    std::error_code ec;
    for (const auto& name : includes.Names())
        fs::create_symlink(original.parent_path() / name, fs::path(copyDirectory) / name, ec);
    return {};
}

AnalysisSource::~AnalysisSource()
{
    if (copyDirectory.empty())
        return;
    std::error_code ignored;
    fs::remove_all(copyDirectory, ignored);
}
