#pragma once

#include <cstdint>

/// The text of a BIFF error code ("#DIV/0!"), or an empty text for a byte that is none.
const char* ErrorValueText(uint8_t code);
/// True for the seven BIFF error codes.
bool IsErrorValueCode(uint8_t code);
