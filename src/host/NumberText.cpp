#include "host/NumberText.h"

#include <cstdio>

std::string NumberText::of(double value, int digits)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}
