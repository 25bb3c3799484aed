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
    IncludeScan scan;
    scan.Feed(text.data(), text.size());
    return scan.Names();
}

void InputFiles::IncludeScan::Feed(const char* text, std::size_t size)
{
    const auto lower = [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); };
    for (std::size_t i = 0; i < size; previous = text[i++]) {
        const char c = text[i];
        if (state == State::Comment) {
            if (c == '\n')
                state = State::Text;
            continue;
        }
        if (state == State::Quoted) {
            if (c != '"') {
                quoted += lower(c);
                continue;
            }
            if (afterInclude)
                names.push_back(quoted);
            afterInclude = false;
            state = State::Text;
            continue;
        }
        const bool tokenStart = std::isspace(static_cast<unsigned char>(previous)) || previous == '=';
        if ((c == '%' || c == '$' || c == ';') && tokenStart) {
            state = State::Comment;
            continue;
        }
        if (c == '"') {
            quoted.clear();
            state = State::Quoted;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            word += lower(c);
            continue;
        }
        if (!word.empty()) {
            afterInclude = word == "include";
            word.clear();
        }
    }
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
