#pragma once
#include <string>

// Numbers in messages and summaries: printf's %g with the given significant digits.
class NumberText {
public:
    static std::string Of(double value, int digits = 6);
};
