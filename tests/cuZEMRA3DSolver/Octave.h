#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

// GNU Octave as a second independent MAT reader, when it is installed.
inline bool OctaveAvailable()
{
    return std::system("command -v octave-cli >/dev/null 2>&1") == 0;
}

// Runs `script` in octave-cli from directory `dir` and returns what it printed.
inline std::string OctaveRun(const std::string& dir, const std::string& script)
{
    const std::string command =
        "cd '" + dir + "' && octave-cli --no-gui --norc --quiet --eval \"" + script + "\" 2>/dev/null";
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}
