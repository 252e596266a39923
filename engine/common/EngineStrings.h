#pragma once

#include <cstdint>

/// Ids of the engine's own texts, formatted with C format conventions.
enum : uint32_t {
    STR_MISSING_STRING = 9,       // text of a cell whose shared string was never recovered
    STR_ADD_CELLS_AT_ROW = 12,    // count of cells (unsigned long), 1-based row (int)
    STR_ADD_FORMULAS_RANGE = 13,  // first row, first column, last row, last column (int, 1-based)
    STR_DATE_SYSTEM_MISSING = 14,  // no arguments
    STR_UNREADABLE_BYTES = 15,     // first and last byte (unsigned long long), the file's path
    STR_ENCRYPTED = 16,            // the encryption method's name (string)
    STR_WRONG_PASSWORD = 17,       // no arguments
    STR_SAVED_WITHOUT_PASSWORD = 18,  // no arguments
    STR_ENCRYPTED_RAW_SCAN = 19    // no arguments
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
        case STR_ENCRYPTED:
            return "The workbook is encrypted (%s).";
        case STR_WRONG_PASSWORD:
            return "The workbook is encrypted and the password is wrong.";
        case STR_SAVED_WITHOUT_PASSWORD:
            return "The repaired workbook is saved without a password.";
        case STR_ENCRYPTED_RAW_SCAN:
            return "The encrypted workbook stream did not come out whole: where each sector found stands in the "
                   "stream is worked out from the cells it holds. Records in sectors without cells, and records that "
                   "span two sectors which stood apart, may stay encrypted and be lost.";
        default:
            return "";
    }
}
