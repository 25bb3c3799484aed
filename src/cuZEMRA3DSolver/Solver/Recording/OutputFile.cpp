#include "cuZEMRA3DSolver/Solver/Recording/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#  include <io.h>
#  include <windows.h>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t WriteBufferSize = 1 << 20;

// The file a name ends at: writing through a symbolic link replaces what it points to, not the link.
std::string FollowLinks(std::string path)
{
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec)) || ec)
            return path;
        const fs::path link = fs::read_symlink(path, ec);
        if (ec)
            return path;
        path = (link.is_absolute() ? link : fs::path(path).parent_path() / link).string();
    }
    return path;
}

#ifdef _WIN32
// The C run-time's rename never replaces a file; Windows moves with or without replacing on request.
int MoveTo(const std::string& from, const std::string& to, bool replace)
{
    if (MoveFileExA(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
        return 0;
    const DWORD error = GetLastError();
    errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST : EACCES;
    return -1;
}

int RenameNoReplace(const std::string& from, const std::string& to)
{
    return MoveTo(from, to, false);
}

int RenameReplacing(const std::string& from, const std::string& to)
{
    return MoveTo(from, to, true);
}
#else
int RenameReplacing(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str());
}

// Moves `from` to `to` unless `to` exists (errno EEXIST then).
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // File systems without the flag: a hard link cannot replace either.
    if (link(from.c_str(), to.c_str()) == 0)
        return unlink(from.c_str()), 0;
    if (errno == EEXIST)
        return -1;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) {
        errno = EEXIST;
        return -1;
    }
    return std::rename(from.c_str(), to.c_str());
}
#endif

}  // namespace

std::string OutputFile::Candidate(const std::string& configured, uint64_t k)
{
    if (k == 0)
        return configured;
    std::string number = std::to_string(k);
    if (number.size() < 3)
        number.insert(0, 3 - number.size(), '0');
    const auto dot = configured.rfind('.');
    if (dot == std::string::npos)
        return configured + "." + number;
    return configured.substr(0, dot) + "." + number + configured.substr(dot);
}

std::string OutputFile::ChooseName(const std::string& configured, int writeMode)
{
    if (writeMode != Create)
        return configured;
    for (uint64_t k = 0;; ++k) {
        const std::string candidate = Candidate(configured, k);
        errno = 0;
        std::FILE* probe = std::fopen(candidate.c_str(), "rb");
        if (probe) {
            std::fclose(probe);
            continue;
        }
        if (errno == ENOENT)
            return candidate;
        ZEMRA_THROW(SolverMessages::FileName);
    }
}

OutputFile::OutputFile(const std::string& configuredName, Mode writeMode, bool binary, bool durableWrite)
    : configured(configuredName), mode(binary && writeMode == Append ? Overwrite : writeMode), durable(durableWrite)
{
    name = ChooseName(configured, mode);
    if (mode == Append || !OpenTemporary(binary))
        OpenInPlace(binary);
    std::setvbuf(file, nullptr, _IOFBF, WriteBufferSize);
}

bool OutputFile::OpenTemporary(bool binary)
{
    target = FollowLinks(name);
    std::error_code ec;
    const auto status = fs::status(target, ec);
    if (ec && status.type() != fs::file_type::not_found)
        return false;  // the open in place reports it
    struct stat old {};
    const bool replacing = fs::exists(status);
    if (replacing) {
        if (!fs::is_regular_file(status) || ::stat(target.c_str(), &old) != 0)
            return false;
        // Replacing the file must not get round its write protection.
        if (access(target.c_str(), W_OK) != 0)
            ZEMRA_THROW(SolverMessages::FileOpen);
    }
    const fs::path path(target);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Hidden beside the target, on the same file system, so the rename cannot fail across devices.
        char tag[16];
        std::snprintf(tag, sizeof tag, ".%08x.part", static_cast<unsigned>(random()));
        std::string hidden = ".";
        hidden += path.filename().string();
        hidden += tag;
        const std::string candidate = (path.parent_path() / hidden).string();
#ifdef _WIN32
        // The descriptor's own mode decides the line ends, as fopen's "w" and "wb" do.
        const int fd =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOINHERIT | (binary ? O_BINARY : O_TEXT),
                   _S_IREAD | _S_IWRITE);
        const bool full = errno == ENOSPC;
#else
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const bool full = errno == ENOSPC || errno == EDQUOT;
#endif
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            // A full disk would fail the write in place too, after the old file was cut.
            if (full)
                ZEMRA_THROW(SolverMessages::FileWrite);
            return false;  // e.g. a directory we may not write to: write the file in place
        }
#ifndef _WIN32
        if (replacing)
            (void)fchmod(fd, old.st_mode & 07777);
#endif
        file = fdopen(fd, binary ? "wb" : "w");
        if (!file) {
            ::close(fd);
            ::unlink(candidate.c_str());
            return false;
        }
        temporary = candidate;
        return true;
    }
    return false;
}

void OutputFile::OpenInPlace(bool binary)
{
    std::error_code ec;
    const auto status = fs::status(name, ec);
    existed = !ec && fs::exists(status);
    if (existed && fs::is_regular_file(status)) {
        const auto size = fs::file_size(name, ec);
        oldSize = ec ? 0 : static_cast<int64_t>(size);
    }
    file = std::fopen(name.c_str(), binary ? "wb" : (mode == Append ? "a" : "w"));
    if (!file)
        ZEMRA_THROW(SolverMessages::FileOpen);
    regular = fs::is_regular_file(name, ec) && !ec;
}

OutputFile::~OutputFile()
{
    Discard();
}

void OutputFile::Write(const void* bytes, std::size_t size)
{
    if (size && std::fwrite(bytes, 1, size, file) != size)
        Fail();
}

void OutputFile::Close()
{
    bool written = std::fflush(file) == 0;
    // On disk before it replaces anything: a rename must not outrun the data it names.
    if (written && !temporary.empty() && durable)
#ifdef _WIN32
        written = _commit(fileno(file)) == 0;
#else
        written = fsync(fileno(file)) == 0;
#endif
    written = std::fclose(file) == 0 && written;
    file = nullptr;
    if (!written)
        Fail();
    if (!temporary.empty())
        Commit();
    regular = false;
}

void OutputFile::Commit()
{
    for (;;) {
        const int result = mode == Create ? RenameNoReplace(temporary, target) : RenameReplacing(temporary, target);
        if (result == 0) {
            temporary.clear();
            return;
        }
        if (mode != Create || errno != EEXIST)
            Fail();
        // Someone took the name since it was chosen: the next free number is ours.
        name = ChooseName(configured, Create);
        target = FollowLinks(name);
    }
}

void OutputFile::Fail()
{
    Discard();
    ZEMRA_THROW(SolverMessages::FileWrite);
}

void OutputFile::Discard()
{
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    std::error_code ec;
    if (!temporary.empty()) {
        fs::remove(temporary, ec);
        temporary.clear();
    }
    if (!regular)
        return;
    if (mode == Append && existed)
        fs::resize_file(name, static_cast<std::uintmax_t>(oldSize), ec);
    else
        fs::remove(name, ec);
    regular = false;
}
