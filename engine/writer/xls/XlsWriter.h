#pragma once

#include <cstdint>
#include <string>

#include "writer/xls/XlsSource.h"

/// Why a workbook cannot be written as BIFF8; XLS_OK when it can.
enum XlsError : uint8_t {
    XLS_OK,
    XLS_SHEET_COUNT,        // no sheet, or more than a workbook can list
    XLS_BAD_SHEET_NAME,     // empty, longer than 31 characters, or holding : \ / ? * [ ]
    XLS_CELL_OUT_OF_RANGE,  // a column beyond 255, or an array range turned inside out
    XLS_DUPLICATE_CELL,     // two cells, or a cell and an array formula, at one position
    XLS_BAD_VALUE,          // a number that is not finite, or an unknown error code
    XLS_TEXT_TOO_LONG,      // more than 32767 characters
    XLS_BAD_FORMULA,        // a formula index out of range, or tokens too long for a record
    XLS_BAD_ARRAY,          // a cached result outside its array's range
    XLS_BAD_EXTERN_SHEET,   // a 3-D sheet range beyond the sheets, or too many of them
    XLS_BAD_NAME,           // a defined name too long, of a sheet beyond the sheets, or too large for its record
    XLS_TOO_LARGE,          // more cells than a stream of 4 GB can hold
    XLS_WRITE_FAILED,       // the file could not be written
};

/// True when a NAME record can hold name: 1 to 255 characters, and its text and formula in
/// one record.
bool FitsNameRecord(const CXlsName& name);

/// Writes book as an Excel 97-2003 file (a compound file holding the workbook stream) at
/// path, which is created or replaced. The stream goes to the file as it is made, so the
/// memory a save takes does not grow with the workbook. Returns XLS_OK, or the first reason
/// the book cannot be written: a book the format cannot hold leaves path untouched, a write
/// that fails half way leaves a part (the application saves under a temporary name), with
/// errno set to the system's reason.
XlsError WriteXlsFile(const std::string& path, const CXlsBook& book);
