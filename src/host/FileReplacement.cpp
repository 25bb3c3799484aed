#include "host/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#  include <io.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Writes `bytes` to `file` and closes it; the reason when either failed.
std::string WriteAndClose(std::FILE* file, const std::string& bytes, bool durable)
{
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    int error = errno;
#ifdef _WIN32
    if (written && durable && _commit(fileno(file)) != 0)
#else
    if (written && durable && fsync(fileno(file)) != 0)
#endif
        written = false, error = errno;
    if (std::fclose(file) != 0 && written)
        written = false, error = errno;
    return written ? std::string() : std::strerror(error);
}

}  // namespace

std::string FileReplacement::Target(const std::string& path)
{
    std::string target = path;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec)) || ec)
            break;
        const fs::path link = fs::read_symlink(target, ec);
        if (ec)
            break;
        target = (link.is_absolute() ? link : fs::path(target).parent_path() / link).string();
    }
    return target;
}

std::string FileReplacement::Write(const std::string& path, const std::string& bytes)
{
    const std::string target = Target(path);
    std::error_code ec;
    const auto status = fs::status(target, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        if (fs::is_directory(status))
            return "it is a directory";
        // A device or a pipe takes the bytes as they come.
        std::FILE* file = std::fopen(target.c_str(), "wb");
        return file ? WriteAndClose(file, bytes, false) : std::strerror(errno);
    }
    struct stat old {};
    const bool replacing = fs::exists(status) && ::stat(target.c_str(), &old) == 0;
    if (replacing && access(target.c_str(), W_OK) != 0)
        return std::strerror(errno);
    const fs::path where(target);
    std::string hidden = ".";  // built in steps: GCC 12 warns wrongly about "." + name
    hidden += where.filename().string();
    hidden += ".part";
    const std::string temporary = (where.parent_path() / hidden).string();
#ifdef _WIN32
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
#endif
    if (fd < 0)
        return std::strerror(errno);
#ifndef _WIN32
    if (replacing)
        (void)fchmod(fd, old.st_mode & 07777);
#endif
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        std::remove(temporary.c_str());
        return why;
    }
    std::string why = WriteAndClose(file, bytes, true);
    if (why.empty()) {
        fs::rename(temporary, target, ec);
        if (ec)
            why = ec.message();
    }
    if (!why.empty())
        std::remove(temporary.c_str());
    return why;
}
