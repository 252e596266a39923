#pragma once

#include <cstdint>

/// Ids of the engine's own texts, formatted with C format conventions.
enum : uint32_t {
    STR_MISSING_STRING = 9,       // text of a cell whose shared string was never recovered
    STR_ADD_CELLS_AT_ROW = 12,    // count of cells (unsigned long), 1-based row (int)
    STR_ADD_FORMULAS_RANGE = 13,  // first row, first column, last row, last column (int, 1-based)
    STR_DATE_SYSTEM_MISSING = 14,  // no arguments
    STR_UNREADABLE_BYTES = 15      // first and last byte (unsigned long long), the file's path
};

/// The engine's text with the given id; an empty text for an unknown id.
constexpr const char* EngineString(uint32_t id) {
    switch (id) {
        case STR_MISSING_STRING:
            return "Missing String";
        case STR_ADD_CELLS_AT_ROW:
            return "Add %lu cell(s) at row %d.";
        case STR_ADD_FORMULAS_RANGE:
            return "Add formulas from row %d, column %d to row %d, column %d.";
        case STR_DATE_SYSTEM_MISSING:
            return "The workbook's date system was not found: dates are kept as counted from 1900.";
        case STR_UNREADABLE_BYTES:
            return "Bytes %llu to %llu of '%s' could not be read.";
        default:
            return "";
    }
}
