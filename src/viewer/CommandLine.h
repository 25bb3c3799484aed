#pragma once
#include <optional>
#include <string>
#include <vector>

// What the user asked for on the command line.
struct Options {
    std::string modelPath;
    std::string dumpPath;
    bool dumpGiven = false;
    unsigned columnU = 0, columnV = 1, columnW = 2;
    bool columnsGiven = false;
    std::string statePath;
    bool stateGiven = false;
    bool screenshotAtStart = false;  // -s
    bool quitAfterStart = false;     // -q
};

class CommandLine {
public:
    static constexpr const char* Usage =
        "Usage: Blockview.exe <cuzemra_file> [-d:<dump_file>] [-c:<U_column>,<V_column>,<W_column>] "
        "[-t:<state_file>] [-s] [-q]";

    // The words after the program name. Empty when the words are not a valid command line.
    static std::optional<Options> Parse(const std::vector<std::string>& words);

private:
    static bool ParseColumns(const std::string& value, Options& options);
};
