#include "meshvox/Conversion/CubesWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "meshvox/types/ConverterException.h"

namespace {

// Unsigned decimal without leading zeros; returns the position after the digits.
inline char* AppendUnsigned(char* out, std::uint32_t value)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

inline char* AppendText(char* out, const char* text)
{
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

// The temporary file, removed unless it was renamed onto the output.
class PendingFile {
public:
    explicit PendingFile(const std::string& target) : target(target)
    {
        const std::filesystem::path path(target);
        std::string hidden(".");
        hidden.append(path.filename().string()).append(".XXXXXX");
        name = (path.parent_path() / hidden).string();
        descriptor = mkstemp(name.data());
        if (descriptor < 0)
            throw ConverterException("Cannot create output file");
        // mkstemp makes the file private; give it the mode a newly created file would get.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor, 0666 & ~mask);
    }
    ~PendingFile()
    {
        if (descriptor >= 0)
            close(descriptor);
        if (!committed)
            unlink(name.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void Append(const char* data, std::size_t bytes)
    {
        while (bytes > 0) {
            const ssize_t written = write(descriptor, data, bytes);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw ConverterException("Cannot write output file");
            data += written;
            bytes -= std::size_t(written);
        }
    }

    void Commit()
    {
        const int result = close(descriptor);
        descriptor = -1;
        if (result != 0)
            throw ConverterException("Cannot write output file");
        if (std::rename(name.c_str(), target.c_str()) != 0)
            throw ConverterException("Cannot create output file");
        committed = true;
    }

private:
    std::string target;
    std::string name;
    int descriptor = -1;
    bool committed = false;
};

}  // namespace

std::uint64_t CubesWriter::Write(const std::string& path, const std::uint8_t* cubes, const CUDA_Dimensions& dim)
{
    const std::size_t total = std::size_t(dim.total);
    const std::uint64_t count = std::uint64_t(total - std::size_t(std::count(cubes, cubes + total, 0)));
    PendingFile file(path);
    const std::unique_ptr<char[]> buffer(new char[bufferSize]);
    char* out = buffer.get();
    out = AppendText(out, "CUBES\r\nCount\t");
    out = AppendUnsigned(out, std::uint32_t(count));
    out = AppendText(out, "\r\nFormat\t0\r\nDATA\r\n");
    std::size_t index = 0;
    for (std::int32_t k = 0; k < dim.nz; ++k)
        for (std::int32_t j = 0; j < dim.ny; ++j)
            for (std::int32_t i = 0; i < dim.nx; ++i, ++index) {
                if (cubes[index] == 0)
                    continue;
                out = AppendUnsigned(out, std::uint32_t(i));
                *out++ = '\t';
                out = AppendUnsigned(out, std::uint32_t(j));
                *out++ = '\t';
                out = AppendUnsigned(out, std::uint32_t(k));
                *out++ = '\t';
                out = AppendUnsigned(out, cubes[index]);
                *out++ = '\r';
                *out++ = '\n';
                if (std::size_t(out - buffer.get()) > flushThreshold) {
                    file.Append(buffer.get(), std::size_t(out - buffer.get()));
                    out = buffer.get();
                }
            }
    out = AppendText(out, "END\r\nEND\r\n");
    file.Append(buffer.get(), std::size_t(out - buffer.get()));
    file.Commit();
    return count;
}
