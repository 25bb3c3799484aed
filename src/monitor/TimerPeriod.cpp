#include "monitor/TimerPeriod.h"

#include <charconv>

int TimerPeriod::FromCommandLine(const std::string& commandLine)
{
    const auto space = commandLine.rfind(' ');
    if (space == std::string::npos)
        return defaultMs;
    // Read as a decimal number in the way of atoi: an optional sign, the digits, whatever follows
    // ignored. A number too large for a timer keeps the default as well.
    const char* first = commandLine.data() + space + 1;
    const char* last = commandLine.data() + commandLine.size();
    if (first != last && *first == '+')
        ++first;
    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end == first || value < shortestMs)
        return defaultMs;
    return value;
}

int TimerPeriod::FromArguments(int argc, const char* const* argv)
{
    std::string commandLine;
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            commandLine += ' ';
        commandLine += argv[i];
    }
    return FromCommandLine(commandLine);
}
