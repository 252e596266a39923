#pragma once

#include <span>
#include <string_view>

/// Room for any number's text as GeneralNumberText writes it.
constexpr size_t GENERAL_NUMBER_TEXT_SIZE = 32;

/// The number as printf's "%g" writes it: six significant digits, trailing zeros dropped,
/// an exponent only for very large or very small numbers. The text is written into buffer.
std::string_view GeneralNumberText(double value, std::span<char, GENERAL_NUMBER_TEXT_SIZE> buffer);
