#include "meshvox/Conversion/CubesWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#  include <io.h>
#  include <windows.h>
#endif

#include <algorithm>
#include <system_error>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "meshvox/types/ConverterException.h"

namespace {

// Unsigned decimal without leading zeros; returns the position after the digits.
char* AppendUnsigned(char* out, uint32_t value)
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

char* AppendText(char* out, const char* text)
{
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

// A short text formatted once and copied into every line that needs it. Copies move the whole
// array (a fixed size the compiler turns into one or two moves); only `length` bytes count.
template <std::size_t N>
struct Piece {
    char text[N];
    std::size_t length;

    template <class Fill>
    static Piece Make(Fill fill)
    {
        Piece piece{};
        piece.length = std::size_t(fill(piece.text) - piece.text);
        return piece;
    }
    char* CopyTo(char* out) const
    {
        std::memcpy(out, text, N);
        return out + length;
    }
};

// The file a name ends at: writing through a symbolic link replaces what it points to, not the link.
std::string FollowLinks(std::string path)
{
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)) || ec)
            return path;
        const std::filesystem::path link = std::filesystem::read_symlink(path, ec);
        if (ec)
            return path;
        path = (link.is_absolute() ? link : std::filesystem::path(path).parent_path() / link).string();
    }
    return path;
}

// Where the text goes: a temporary file beside the output, renamed onto it once complete and
// removed otherwise; or, for an output that is a device or a FIFO, that file itself, written in
// place and never replaced.
class PendingFile {
public:
    explicit PendingFile(const std::string& output) : target(FollowLinks(output))
    {
        std::error_code ec;
        const auto status = std::filesystem::status(target, ec);
        if (std::filesystem::is_directory(status))
            throw ConverterException("Cannot create output file");
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
#ifdef _WIN32
            descriptor = open(target.c_str(), O_WRONLY | O_TRUNC | O_BINARY);
#else
            descriptor = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
#endif
            if (descriptor < 0)
                throw ConverterException("Cannot create output file");
            inPlace = true;
            return;
        }
        const std::filesystem::path path(target);
        std::string hidden(".");
        hidden.append(path.filename().string()).append(".XXXXXX");
        name = (path.parent_path() / hidden).string();
        descriptor = mkstemp(name.data());
        if (descriptor < 0)
            throw ConverterException("Cannot create output file");
#ifdef _WIN32
        // The lines carry their own CR LF: no translation.
        _setmode(descriptor, _O_BINARY);
#else
        // mkstemp makes the file private; give it the mode a newly created file would get.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor, 0666 & ~mask);
#endif
    }
    ~PendingFile()
    {
        if (descriptor >= 0)
            close(descriptor);
        if (!committed && !inPlace)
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
        // On the disk before it takes the output's name, so that a crash leaves the old file or the
        // whole new one.
#ifdef _WIN32
        const bool synced = inPlace || _commit(descriptor) == 0;
#else
        const bool synced = inPlace || fsync(descriptor) == 0;
#endif
        const int result = close(descriptor);
        descriptor = -1;
        if (!synced || result != 0)
            throw ConverterException("Cannot write output file");
        if (inPlace)
            return;
#ifdef _WIN32
        // The C run-time's rename never replaces an existing file.
        if (!MoveFileExA(name.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
#else
        if (std::rename(name.c_str(), target.c_str()) != 0)
#endif
            throw ConverterException("Cannot create output file");
        committed = true;
    }

private:
    std::string target;
    std::string name;
    int descriptor = -1;
    bool inPlace = false;
    bool committed = false;
};

}  // namespace

CubesWriter::Written CubesWriter::Write(const std::string& path, const uint8_t* cubes, const CUDA_Dimensions& dim)
{
    const std::size_t total = std::size_t(dim.total);
    Written result;
    result.cubes = uint64_t(total - std::size_t(std::count(cubes, cubes + total, 0)));
    const uint64_t count = result.cubes;
    PendingFile file(path);
    const std::unique_ptr<char[]> buffer(new char[bufferSize]);
    char* out = buffer.get();
    out = AppendText(out, "CUBES\r\nCount\t");
    out = AppendUnsigned(out, uint32_t(count));
    out = AppendText(out, "\r\nFormat\t0\r\nDATA\r\n");
    // A line is "i<TAB>" + "j<TAB>k<TAB>" + "material<CR><LF>": the first from a table over i, the
    // second made once a row, the third from a table over the material bytes.
    std::vector<Piece<8>> columns(std::size_t(dim.nx));
    for (int32_t i = 0; i < dim.nx; ++i)
        columns[std::size_t(i)] = Piece<8>::Make([i](char* at) {
            at = AppendUnsigned(at, uint32_t(i));
            *at++ = '\t';
            return at;
        });
    std::vector<Piece<8>> materials(256);
    for (uint32_t m = 0; m < 256; ++m)
        materials[m] = Piece<8>::Make([m](char* at) {
            at = AppendUnsigned(at, m);
            *at++ = '\r';
            *at++ = '\n';
            return at;
        });
    const uint8_t* cube = cubes;
    for (int32_t k = 0; k < dim.nz; ++k)
        for (int32_t j = 0; j < dim.ny; ++j) {
            const auto row = Piece<16>::Make([j, k](char* at) {
                at = AppendUnsigned(at, uint32_t(j));
                *at++ = '\t';
                at = AppendUnsigned(at, uint32_t(k));
                *at++ = '\t';
                return at;
            });
            for (int32_t i = 0; i < dim.nx; ++i, ++cube) {
                if (*cube == 0)
                    continue;
                ++result.perMaterial[*cube];
                out = columns[std::size_t(i)].CopyTo(out);
                out = row.CopyTo(out);
                out = materials[*cube].CopyTo(out);
                // The buffer keeps more than one line's worth of room (and the pieces' full
                // copies) beyond this mark.
                if (std::size_t(out - buffer.get()) > flushThreshold) {
                    file.Append(buffer.get(), std::size_t(out - buffer.get()));
                    out = buffer.get();
                }
            }
        }
    out = AppendText(out, "END\r\nEND\r\n");
    file.Append(buffer.get(), std::size_t(out - buffer.get()));
    file.Commit();
    return result;
}
