#include "biff/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

constexpr int DIGITS = 6;
constexpr double POWERS_OF_TEN[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
// The smallest and largest exponents "%g" writes without an exponent.
constexpr int LOWEST_FIXED = -4;
constexpr int HIGHEST_FIXED = DIGITS - 1;
// Products closer than this to a rounding tie are left to the exact conversion; the
// product's own error is below 1e-9.
constexpr double TIE_MARGIN = 1e-6;

/// The exponent of a's first significant digit, for 1e-4 <= a < 1e6; else none. The powers
/// below 1 are slightly above their true values, and no double lies between the two, so the
/// comparisons give the exact exponent.
bool FixedExponent(double a, int& exponent) {
    constexpr double LOWER_BOUNDS[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5};
    if (!(a < 1e6)) return false;
    for (int x = HIGHEST_FIXED; x >= LOWEST_FIXED; --x) {
        if (a >= LOWER_BOUNDS[x - LOWEST_FIXED]) return exponent = x, true;
    }
    return false;
}

/// Writes a's six significant digits in fixed notation at out, without trailing zeros, and
/// returns the end; null when a needs an exponent or its rounding is too close to call.
char* FixedSixDigits(double a, char* out) {
    int exponent = 0;
    if (!FixedExponent(a, exponent)) return nullptr;
    const double scaled = a * POWERS_OF_TEN[DIGITS - 1 - exponent];
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < TIE_MARGIN) return nullptr;
    uint32_t n = uint32_t(whole) + (fraction > 0.5 ? 1 : 0);
    if (n == 1000000) n = 100000, ++exponent;  // 9.999996 rounds up to 10
    if (exponent > HIGHEST_FIXED || n < 100000) return nullptr;
    char digits[DIGITS];
    for (int i = DIGITS - 1; i >= 0; --i, n /= 10) digits[i] = char('0' + n % 10);
    int last = DIGITS - 1;
    while (last > 0 && last > exponent && digits[last] == '0') --last;
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = exponent; i < -1; ++i) *out++ = '0';
    }
    for (int i = 0; i <= last; ++i) {
        *out++ = digits[i];
        if (i == exponent && i < last) *out++ = '.';
    }
    return out;
}

}  // namespace

std::string_view GeneralNumberText(double value, std::span<char, GENERAL_NUMBER_TEXT_SIZE> buffer) {
    char* out = buffer.data();
    // Most numbers of a workbook need no exponent: those are written here, a few times
    // faster than the exact conversion, which takes the rest and every close call.
    if (value != 0 && std::isfinite(value)) {
        if (value < 0) *out++ = '-';
        if (char* end = FixedSixDigits(std::fabs(value), out))
            return {buffer.data(), size_t(end - buffer.data())};
    }
    char* end =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, DIGITS)
            .ptr;
    return {buffer.data(), size_t(end - buffer.data())};
}
