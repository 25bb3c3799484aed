#pragma once
#include <string>

// The poll period given on the command line: the text after its last space, in milliseconds.
class TimerPeriod {
public:
    static constexpr int defaultMs = 500;
    static constexpr int shortestMs = 100;

    // `commandLine` is the whole command line; a number below 100 or none keeps the default.
    static int FromCommandLine(const std::string& commandLine);
    static int FromArguments(int argc, const char* const* argv);
};
