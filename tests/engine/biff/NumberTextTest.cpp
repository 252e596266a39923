#include "biff/NumberText.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <random>
#include <string>

namespace {

std::string Text(double value) {
    std::array<char, GENERAL_NUMBER_TEXT_SIZE> buffer{};
    return std::string(GeneralNumberText(value, buffer));
}

/// What the exact conversion writes, which the fast one must match digit for digit.
std::string Exact(double value) {
    std::array<char, GENERAL_NUMBER_TEXT_SIZE> buffer{};
    const char* end =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 6).ptr;
    return std::string(static_cast<const char*>(buffer.data()), end);
}

TEST(GeneralNumberText, WritesAsPercentG) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "-0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {3.14159265, "3.14159"},
        {123456, "123456"},
        {999999.4, "999999"},
        {999999.5, "1e+06"},  // rounds up past the fixed range
        {9.9999996, "10"},    // rounds up into one more integer digit
        {0.0001, "0.0001"},
        {0.00009999996, "0.0001"},
        {0.0000999, "9.99e-05"},
        {1234567, "1.23457e+06"},
        {0.1 + 0.2, "0.3"},
        {100.5, "100.5"},
        {0.125, "0.125"},
        {1.0000005, "1"},  // just below the tie in binary
        {2.5e-7, "2.5e-07"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.value), c.text) << c.value;
}

TEST(GeneralNumberText, MatchesTheExactConversionEverywhere) {
    // Numbers at every scale, and the ones a rounding tie is made of: halves of the sixth
    // digit and their neighbours one step away.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> mantissa(1, 10);
    std::uniform_int_distribution<int> exponent(-8, 9);
    for (int i = 0; i < 200000; ++i) {
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        ASSERT_EQ(Text(value), Exact(value)) << value;
        ASSERT_EQ(Text(-value), Exact(-value)) << -value;
    }
    for (int digits = 100000; digits < 1000000; digits += 7) {
        for (int x = -4; x <= 5; ++x) {
            const double tie = (digits + 0.5) * std::pow(10.0, x - 5);
            for (const double value :
                 {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e9), tie * 0.999999999})
                ASSERT_EQ(Text(value), Exact(value)) << value;
        }
    }
}

}  // namespace
