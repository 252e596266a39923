#pragma once

#include <cstdint>

// Limits of the BIFF8 workbook stream as the writer produces it.

/// The most data bytes one record (or one CONTINUE record) may carry.
constexpr uint32_t XLS_MAX_RECORD_DATA = 8224;
/// Rows per row block; each block ends with a DBCELL record.
constexpr uint32_t XLS_ROWS_PER_BLOCK = 32;
/// The most UTF-16 units a cell text may hold.
constexpr uint32_t XLS_MAX_TEXT_UNITS = 32767;

/// The XF record every cell refers to: the first one after the 15 style XFs of Normal.
constexpr uint16_t XF_DEFAULT_CELL = 15;
/// The XF record of the book's first format, after the built-in styles' XFs.
constexpr uint16_t XF_FIRST_FORMAT = 21;
/// The most formats a book can give, so that every XF index fits in 12 bits.
constexpr size_t XLS_MAX_FORMATS = 4000;

/// The XF record of a book's format index (0 for the default look).
constexpr uint16_t XfOfFormat(uint16_t format) {
    return format == 0 ? XF_DEFAULT_CELL : uint16_t(XF_FIRST_FORMAT + format - 1);
}

/// FORMULA and ARRAY option bit that asks the reader to calculate the formula again.
constexpr uint16_t FORMULA_ALWAYS_CALC = 0x0001;
