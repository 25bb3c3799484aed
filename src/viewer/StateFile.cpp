#include "viewer/StateFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

// Lines as a reader with an 8,192-byte buffer sees them: longer lines come in pieces.
std::vector<std::string> Entries(const std::string& text)
{
    constexpr std::size_t MaxLine = 8191;
    std::vector<std::string> entries;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        const bool feed = end != std::string::npos && end - at < MaxLine;
        if (!feed)
            end = std::min(text.size(), at + MaxLine);
        std::string line = text.substr(at, end - at);
        at = feed ? end + 1 : end;
        // Files written on Windows end their lines with CR LF.
        if (feed && !line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        entries.push_back(std::move(line));
    }
    return entries;
}

bool WholeLong(const std::string& s, long long& value)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(s.c_str(), &end, 10);
    while (*end == ' ' || *end == '\t')
        ++end;
    return errno == 0 && *end == '\0' && end != s.c_str();
}

bool WholeDouble(const std::string& s, double& value)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    while (*end == ' ' || *end == '\t')
        ++end;
    return *end == '\0' && end != s.c_str() && std::isfinite(value);
}

bool WholeFloat(const std::string& s, float& value)
{
    double d = 0;
    if (!WholeDouble(s, d) || !std::isfinite(static_cast<float>(d)))
        return false;
    value = static_cast<float>(d);
    return true;
}

}  // namespace

std::string StateFile::Text(const ViewState& s)
{
    std::string out;
    char buffer[1024];
    const auto add = [&](const char* format, auto... values) {
        const int n = std::snprintf(buffer, sizeof buffer, format, values...);
        if (n >= static_cast<int>(sizeof buffer)) {
            std::vector<char> big(static_cast<std::size_t>(n) + 1);
            std::snprintf(big.data(), big.size(), format, values...);
            out += big.data();
        } else if (n > 0) {
            out += buffer;
        }
    };
    out += "; Blockview current state file\n\n";
    add("; Viewport width\n%d\n\n", s.width);
    add("; Viewport height\n%d\n\n", s.height);
    add("; Camera coordinates matrix (x, y, z, xr, yr, zd)\n%0.12f\n%0.12f\n%0.12f\n%0.12f\n%0.12f\n%0.12f\n\n",
        double(s.x), double(s.y), double(s.z), double(s.xr), double(s.yr), double(s.zd));
    add("; Coloring mode\n%c\n\n", s.mode);
    add("; Displacement values scaling\n%0.12f\n%0.12f\n\n", s.origin, s.step);
    out += "; Materials colors\n";
    for (int m = 0; m < 256; ++m)
        if (s.present[m])
            add("%d\n%d\n%d\n%d\n", m, int(s.colours[m][0]), int(s.colours[m][1]), int(s.colours[m][2]));
    out += "-1\n\n";
    return out;
}

bool StateFile::Write(const std::string& path, const ViewState& state)
{
    const std::string text = Text(state);
    const std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<ViewState> StateFile::Parse(const std::string& text, const ViewState& defaults)
{
    const std::vector<std::string> e = Entries(text);
    if (e.size() < 11)
        return std::nullopt;
    ViewState s = defaults;
    long long width = 0, height = 0;
    // A window needs a size; anything else would leave nothing to draw into.
    if (!WholeLong(e[0], width) || !WholeLong(e[1], height) || width < 1 || height < 1 || width > 32767
        || height > 32767)
        return std::nullopt;
    s.width = static_cast<int32_t>(width);
    s.height = static_cast<int32_t>(height);
    float* camera[6] = {&s.x, &s.y, &s.z, &s.xr, &s.yr, &s.zd};
    for (int i = 0; i < 6; ++i)
        if (!WholeFloat(e[2 + i], *camera[i]))
            return std::nullopt;
    if (e[8].size() != 1 || !ViewState::IsMode(e[8][0]))
        return std::nullopt;
    s.mode = e[8][0];
    if (e[9] == "auto" || e[10] == "auto") {
        s.autoScale = true;
    } else {
        if (!WholeDouble(e[9], s.origin) || !WholeDouble(e[10], s.step))
            return std::nullopt;
        s.autoScale = false;
    }
    for (std::size_t i = 11; i < e.size();) {
        long long m = 0;
        if (!WholeLong(e[i], m))
            return std::nullopt;
        if (m == -1) {
            ++i;
            continue;
        }
        if (m < 0 || m > 255 || i + 3 >= e.size())
            return std::nullopt;
        for (int c = 0; c < 3; ++c) {
            long long value = 0;
            if (!WholeLong(e[i + 1 + c], value))
                return std::nullopt;
            s.colours[m][c] = static_cast<uint8_t>(value & 0x7F);
        }
        i += 4;
    }
    s.loaded = true;
    return s;
}

std::optional<std::string> StateFile::ReadText(const std::string& path, std::string* problem)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // One byte more than a state file may hold tells a longer input.
    std::string text(MaxBytes + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    const std::size_t got = std::size_t(in.gcount());
    if (in.bad())
        return std::nullopt;
    if (got > MaxBytes) {
        if (problem)
            *problem = "State file '" + path + "' is longer than " + std::to_string(MaxBytes / 1024)
                       + " KiB: it is not a Blockview state file.";
        return std::nullopt;
    }
    text.resize(got);
    return text;
}

std::optional<ViewState> StateFile::Read(const std::string& path, const ViewState& defaults, std::string* problem)
{
    const auto text = ReadText(path, problem);
    if (!text)
        return std::nullopt;
    return Parse(*text, defaults);
}
