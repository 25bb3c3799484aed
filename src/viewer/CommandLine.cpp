#include "viewer/CommandLine.h"

#include <cctype>
#include <cstdint>

std::optional<Options> CommandLine::Parse(const std::vector<std::string>& words)
{
    if (words.empty() || words[0].empty() || words[0][0] == '-')
        return std::nullopt;
    Options options;
    options.modelPath = words[0];
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.size() < 2 || word[0] != '-')
            return std::nullopt;
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(word[1])));
        if (letter == 's' || letter == 'q') {
            if (word.size() != 2)
                return std::nullopt;
            (letter == 's' ? options.screenshotAtStart : options.quitAfterStart) = true;
            continue;
        }
        if (letter != 'd' && letter != 'c' && letter != 't')
            return std::nullopt;
        if (word.size() < 4 || word[2] != ':')
            return std::nullopt;
        const std::string value = word.substr(3);
        if (letter == 'd') {
            options.dumpPath = value;
            options.dumpGiven = true;
        } else if (letter == 't') {
            options.statePath = value;
            options.stateGiven = true;
        } else if (!ParseColumns(value, options)) {
            return std::nullopt;
        }
    }
    return options;
}

bool CommandLine::ParseColumns(const std::string& value, Options& options)
{
    unsigned* targets[3] = {&options.columnU, &options.columnV, &options.columnW};
    std::size_t at = 0;
    for (int n = 0; n < 3; ++n) {
        if (n > 0) {
            if (at >= value.size() || value[at] != ',')
                return false;
            ++at;
        }
        uint64_t number = 0;
        while (at < value.size() && std::isdigit(static_cast<unsigned char>(value[at]))) {
            number = number * 10 + static_cast<unsigned>(value[at] - '0');
            if (number > 0xFFFFFFFFull)
                return false;
            ++at;
        }
        // After the third number anything may follow; between numbers only a comma.
        if (n < 2 && at < value.size() && value[at] != ',')
            return false;
        *targets[n] = static_cast<unsigned>(number);
    }
    options.columnsGiven = true;
    return true;
}
