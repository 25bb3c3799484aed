/*
 * Checks the two text forms of a double: Decimal, which drops trailing zeros and switches between
 * positional and exponent notation, and Scientific, which keeps a sign and 16 decimals for finite
 * values. Two tables fix the exact text of edge cases such as signed zeros, subnormals, infinities
 * and NaN. A randomized test then compares Scientific with the C library and checks that Decimal
 * survives a round trip through strtod.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "cuZEMRA3DSolver/Solver/Recording/NumberFormat.h"

// The notation follows the exponent of the rounded digits: 1.5e-6 has exponent -6 and stays
// positional, but 1e-6 is stored slightly below its literal, so it comes out as 9.99...e-007. In
// exponent form the point stays even when no decimals are left, as in "3.e+010".
TEST(NumberFormat, DecimalTable)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.5, "1.5"},
        {123.456, "123.456"},
        {0.1, "0.10000000000000001"},
        {1.5e-6, "0.0000015"},
        {1e-6, "9.9999999999999995e-007"},
        {12345678, "1.2345678e+007"},
        {1e6, "1000000"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {3e10, "3.e+010"},
        {-3e10, "-3.e+010"},
        {-2.25, "-2.25"},
        {1234567, "1234567"},
        {9999999.5, "9999999.5"},  // E = 6: still positional
        {1e7, "1.e+007"},
        {0.5, "0.5"},
        {1e-5, "0.000010000000000000001"},
        {1e300, "1.0000000000000001e+300"},
        {-1e-300, "-1.e-300"},
        {DBL_MAX, "1.7976931348623157e+308"},
        {4.9406564584124654e-324, "4.9406564584124654e-324"},
        {100, "100"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberFormat::Decimal(c.value), c.text) << c.text;
}

// Unlike Decimal, zeros are not trimmed here and NaN carries a plus sign.
TEST(NumberFormat, ScientificTable)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.5, "+1.5000000000000000e+000"},
        {-2.25, "-2.2500000000000000e+000"},
        {0.0, "+0.0000000000000000e+000"},
        {-0.0, "-0.0000000000000000e+000"},
        {1e-6, "+9.9999999999999995e-007"},
        {1e300, "+1.0000000000000001e+300"},
        {4.9406564584124654e-324, "+4.9406564584124654e-324"},
        {std::numeric_limits<double>::infinity(), "+inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "+nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberFormat::Scientific(c.value), c.text) << c.text;
}

// Random doubles over the whole exponent range: the scientific text is the C library's
// "%+0.16e" with its exponent widened to three digits, and the decimal text reads back to
// the same double with at most 17 significant digits.
TEST(NumberFormat, RandomValuesAgainstCLibrary)
{
    // The seed differs on each run, so the trace prints it with a failure; putting that number
    // here repeats the same values.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    for (int i = 0; i < 20000; ++i) {
        double value;
        // Bit patterns that are infinite or NaN are drawn again: their printed text has no
        // exponent to widen, and NaN would fail the equality check after strtod.
        do {
            const uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));

        char c[64];
        std::snprintf(c, sizeof c, "%+0.16e", value);
        std::string expected = c;
        const auto e = expected.find('e');
        const std::string exponent = expected.substr(e + 2);
        // Skipping 'e' and its sign leaves the digits: "07" becomes "007", "300" stays. The size
        // test keeps the unsigned subtraction from wrapping around.
        expected =
            expected.substr(0, e + 2) + std::string(exponent.size() < 3 ? 3 - exponent.size() : 0, '0') + exponent;
        ASSERT_EQ(NumberFormat::Scientific(value), expected);

        const std::string decimal = NumberFormat::Decimal(value);
        ASSERT_EQ(std::strtod(decimal.c_str(), nullptr), value) << decimal;
        std::size_t significant = 0;
        bool leading = true;
        for (char ch : decimal.substr(0, decimal.find('e'))) {
            if (ch >= '1' && ch <= '9')
                leading = false;
            // Zeros count only once a nonzero digit has been seen, so "0.0000015" has 2
            // significant digits.
            if (std::isdigit(static_cast<unsigned char>(ch)) && !leading)
                ++significant;
        }
        ASSERT_LE(significant, 17u) << decimal;
        const std::string mantissa = decimal.substr(0, decimal.find('e'));
        if (decimal.find('e') == std::string::npos) {
            // Without a point the text is a whole number, whose final zeros are part of the value,
            // as in "100".
            if (mantissa.find('.') != std::string::npos) {
                ASSERT_TRUE(mantissa.back() != '0' && mantissa.back() != '.') << decimal;
            }
        } else {
            ASSERT_NE(mantissa.back(), '0') << decimal;
        }
    }
}
