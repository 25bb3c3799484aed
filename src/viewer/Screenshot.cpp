#include "viewer/Screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
}  // namespace

std::string Screenshot::NextFreeName(const std::string& directory)
{
    char name[32];
    for (int n = 1; n <= 9999; ++n) {
        std::snprintf(name, sizeof name, "/screenshot_%04d.bmp", n);
        const std::string path = directory + name;
        if (access(path.c_str(), F_OK) != 0)
            return path;
    }
    return "";
}

bool Screenshot::WriteBmp(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb)
{
    if (width <= 0 || height <= 0 || rgb.size() != std::size_t(width) * height * 3)
        return false;
    const uint32_t rowBytes = (uint32_t(width) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * uint32_t(height);
    std::vector<uint8_t> out;
    out.reserve(54 + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    Put32(out, 54 + pixelBytes);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, uint32_t(width));
    Put32(out, uint32_t(height));  // positive: bottom-up rows
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);  // uncompressed
    Put32(out, pixelBytes);
    Put32(out, 2835);  // 72 dots per inch
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rgb.data() + std::size_t(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            out.push_back(row[x * 3 + 2]);
            out.push_back(row[x * 3 + 1]);
            out.push_back(row[x * 3]);
        }
        out.resize(out.size() + (rowBytes - uint32_t(width) * 3), 0);
    }
    // O_EXCL: never overwrite a file that appeared since the name was chosen.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = write(fd, out.data() + done, out.size() - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    const bool ok = close(fd) == 0 && done == out.size();
    if (!ok)
        unlink(path.c_str());
    return ok;
}

std::string Screenshot::Save(int width, int height, const std::vector<uint8_t>& rgb, const std::string& directory)
{
    const std::string path = NextFreeName(directory);
    return !path.empty() && WriteBmp(path, width, height, rgb) ? path : std::string();
}
