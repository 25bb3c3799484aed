#include "cuZEMRA3DSolver/Solver/OutputFile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/SolverMessages.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t WriteBufferSize = 1 << 20;

}  // namespace

std::string OutputFile::Candidate(const std::string& configured, std::uint64_t k)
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
    for (std::uint64_t k = 0;; ++k) {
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

OutputFile::OutputFile(const std::string& fileName, bool binary, bool appending) : name(fileName), append(appending)
{
    std::error_code ec;
    const auto status = fs::status(name, ec);
    existed = !ec && fs::exists(status);
    if (existed && fs::is_regular_file(status)) {
        const auto size = fs::file_size(name, ec);
        oldSize = ec ? 0 : static_cast<std::int64_t>(size);
    }
    file = std::fopen(name.c_str(), binary ? "wb" : (append ? "a" : "w"));
    if (!file)
        ZEMRA_THROW(SolverMessages::FileOpen);
    regular = fs::is_regular_file(name, ec) && !ec;
    std::setvbuf(file, nullptr, _IOFBF, WriteBufferSize);
}

OutputFile::~OutputFile()
{
    if (file)
        Discard();
}

void OutputFile::Write(const void* bytes, std::size_t size)
{
    if (size && std::fwrite(bytes, 1, size, file) != size)
        Fail();
}

void OutputFile::Close()
{
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!flushed || !closed) {
        Discard();
        ZEMRA_THROW(SolverMessages::FileWrite);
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
    if (!regular)
        return;
    std::error_code ec;
    if (append && existed)
        fs::resize_file(name, static_cast<std::uintmax_t>(oldSize), ec);
    else
        fs::remove(name, ec);
    regular = false;
}
