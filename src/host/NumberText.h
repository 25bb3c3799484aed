#pragma once
#include <string>

// Numbers in messages and summaries: printf's %g with the given significant digits.
class NumberText {
public:
    static std::string of(double value, int digits = 6);
};
