#pragma once
#include <string>

// The two notations of text result files. Both append to `out` and never depend on the locale.
//
// Non-finite values use the C spelling, which the results reader (and strtod) read back:
// decimal writes `inf`, `-inf` and `nan`; scientific keeps its sign always present and writes
// `+inf`, `-inf` and `+nan`. The sign and payload of a NaN are not kept.
class NumberFormat {
public:
    // 17 significant digits, trailing zeros dropped; positional for decimal exponents -6 to 6,
    // else `d.ddde+XXX` (the point stays: 3e10 is `3.e+010`). No `+` for positive values.
    static void AppendDecimal(std::string& out, double value);
    // "%+0.16e" with an exponent of at least three digits: `+1.5000000000000000e+000`.
    static void AppendScientific(std::string& out, double value);
    // Either of the two: notation 0 decimal, 1 scientific.
    static void Append(std::string& out, double value, int notation);

    static std::string Decimal(double value);
    static std::string Scientific(double value);
};
