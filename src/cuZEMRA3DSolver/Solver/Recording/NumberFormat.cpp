/*
 * Turns doubles into text from one source, the 17 digits and decimal exponent that std::to_chars
 * yields, and lays them out by hand in either notation. Both routes deal with NaN and infinity
 * first, then write the sign, and only then split the magnitude into digits. All text is appended,
 * so a caller can gather many numbers in one string before writing it.
 */
#include "cuZEMRA3DSolver/Solver/Recording/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// 17 significant digits of |value| and its decimal exponent, correctly rounded.
struct Digits {
    char d[17];
    int exponent;
};

Digits Decompose(double value)
{
    // The longest text takes 23 characters (`d.`, 16 digits, `e`, a sign and three exponent
    // digits), so the conversion cannot run out of room.
    char text[32];
    // "d.dddddddddddddddde[+-]XX"
    const auto r = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 16);
    Digits out{};
    out.d[0] = text[0];
    for (int i = 1; i < 17; ++i)
        out.d[i] = text[i + 1];
    const char* e = text + 19;  // the exponent's sign, after "d." and 16 digits and "e"
    int exponent = 0;
    // from_chars refuses a leading `+`, so parsing starts after the sign, which is applied
    // separately.
    std::from_chars(e + 1, r.ptr, exponent);
    out.exponent = *e == '-' ? -exponent : exponent;
    return out;
}

void AppendExponent(std::string& out, int exponent)
{
    out += exponent < 0 ? '-' : '+';
    char text[8];
    const auto r = std::to_chars(text, text + sizeof text, std::abs(exponent));
    // Pads to three digits: exponent 5 becomes `+005`.
    for (auto n = r.ptr - text; n < 3; ++n)
        out += '0';
    out.append(text, r.ptr);
}

bool AppendNonFinite(std::string& out, double value, bool alwaysSign)
{
    if (std::isnan(value)) {
        out += alwaysSign ? "+nan" : "nan";
        return true;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : (alwaysSign ? "+inf" : "inf");
        return true;
    }
    return false;
}

}  // namespace

void NumberFormat::AppendDecimal(std::string& out, double value)
{
    if (AppendNonFinite(out, value, false))
        return;
    // signbit also sees the sign of negative zero, which a comparison with 0 would miss: -0.0
    // becomes `-0`.
    if (std::signbit(value))
        out += '-';
    const Digits digits = Decompose(value);
    int last = 16;  // last significant digit kept
    // Stops at the first digit even if that is 0, so zero still prints as `0`.
    while (last > 0 && digits.d[last] == '0')
        --last;
    const int E = digits.exponent;
    if (E >= -6 && E <= 6) {
        if (E >= 0) {
            // The integer part takes its zeros from the digits: 1500 has E = 3 and last = 1, so
            // four digits give `1500` and no point follows.
            out.append(digits.d, E + 1);
            if (last > E) {
                out += '.';
                out.append(digits.d + E + 1, last - E);
            }
        } else {
            out += "0.";
            // For 0.0015, E is -3, so two zeros go between the point and `15`.
            out.append(-E - 1, '0');
            out.append(digits.d, last + 1);
        }
        return;
    }
    out += digits.d[0];
    out += '.';
    out.append(digits.d + 1, last);
    out += 'e';
    AppendExponent(out, E);
}

void NumberFormat::AppendScientific(std::string& out, double value)
{
    if (AppendNonFinite(out, value, true))
        return;
    out += std::signbit(value) ? '-' : '+';
    const Digits digits = Decompose(value);
    out += digits.d[0];
    out += '.';
    out.append(digits.d + 1, 16);
    out += 'e';
    AppendExponent(out, digits.exponent);
}

void NumberFormat::Append(std::string& out, double value, int notation)
{
    if (notation == 0)
        AppendDecimal(out, value);
    else
        AppendScientific(out, value);
}

std::string NumberFormat::Decimal(double value)
{
    std::string out;
    AppendDecimal(out, value);
    return out;
}

std::string NumberFormat::Scientific(double value)
{
    std::string out;
    AppendScientific(out, value);
    return out;
}
