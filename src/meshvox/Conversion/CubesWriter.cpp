#include "meshvox/Conversion/CubesWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#  include <io.h>
#  include <windows.h>
#endif

#include <algorithm>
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
    bool committed = false;
};

}  // namespace

uint64_t CubesWriter::Write(const std::string& path, const uint8_t* cubes, const CUDA_Dimensions& dim)
{
    const std::size_t total = std::size_t(dim.total);
    const uint64_t count = uint64_t(total - std::size_t(std::count(cubes, cubes + total, 0)));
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
    return count;
}
