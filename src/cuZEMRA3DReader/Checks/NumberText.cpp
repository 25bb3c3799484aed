/*
 * Formats a double as short text: 1234567 at 6 digits gives 1.23457e+06.
 */
#include "cuZEMRA3DReader/Checks/NumberText.h"

#include <cstdio>

std::string NumberText::Of(double value, int digits)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}
