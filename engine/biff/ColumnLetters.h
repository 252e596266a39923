#pragma once

#include <cstdint>
#include <string>

/// Column letters of a 0-based column: A for 0, AA for 26, IV for 255, and on past the 256
/// BIFF columns (AAA for 702).
std::string ColumnLetters(uint32_t column);
