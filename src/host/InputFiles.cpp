#include "host/InputFiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
constexpr std::uintmax_t scanLimit = 16u << 20;
}

std::vector<std::string> InputFiles::Includes(const std::string& text)
{
    std::vector<std::string> names;
    std::string word;
    bool afterInclude = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool tokenStart = i == 0 || std::isspace(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '=';
        if ((c == '%' || c == '$' || c == ';') && tokenStart) {
            i = std::min(text.find('\n', i), text.size());
            continue;
        }
        if (c == '"') {
            const std::size_t close = text.find('"', i + 1);
            if (close == std::string::npos)
                break;
            if (afterInclude) {
                std::string name = text.substr(i + 1, close - i - 1);
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char ch) { return std::tolower(ch); });
                names.push_back(name);
            }
            afterInclude = false;
            i = close;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            continue;
        }
        if (!word.empty()) {
            afterInclude = word == "include";
            word.clear();
        }
    }
    return names;
}

std::vector<std::string> InputFiles::Of(const std::string& analysisPath)
{
    std::error_code ec;
    const fs::path main = fs::absolute(analysisPath, ec).lexically_normal();
    std::vector<std::string> files = {main.string()};
    for (std::size_t next = 0; next < files.size(); ++next) {
        // Only regular files are read again (a pipe would lose its text) and only files of a
        // size that a hand-written analysis has: a cube list of millions of lines includes nothing.
        if (!fs::is_regular_file(files[next], ec) || fs::file_size(files[next], ec) > scanLimit)
            continue;
        std::ifstream in(files[next], std::ios::binary);
        if (!in)
            continue;
        std::stringstream text;
        text << in.rdbuf();
        for (const auto& name : Includes(text.str())) {
            const fs::path path = fs::path(name).is_absolute() ? fs::path(name) : main.parent_path() / name;
            const std::string normal = path.lexically_normal().string();
            if (std::find(files.begin(), files.end(), normal) == files.end())
                files.push_back(normal);
        }
    }
    return files;
}
