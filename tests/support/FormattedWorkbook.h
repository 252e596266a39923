#pragma once

#include <string>
#include <vector>

#include "biff/CellFormat.h"

class CWorkbook;

/// Fills the first sheet of book with cells in a range of looks (number formats, fonts,
/// fills, borders, alignment), two column widths, default sizes of columns and rows, a merged
/// rectangle and frozen panes, and
/// adds a hidden second sheet and a third with a red tab, which the workbook opens on; the
/// .xls and .xlsx writers' tests save it and read it back with an independent reader.
void FillFormattedWorkbook(CWorkbook& book);

/// What tests/tools/format_dump.py prints for the saved workbook, one line each, whichever
/// of the two formats it was saved in.
std::vector<std::string> FormattedWorkbookDump();

/// Runs tests/tools/format_dump.py on path and returns its lines.
std::vector<std::string> DumpFormats(const std::string& path);

/// Default sizes of a sheet's columns and rows that both outputs keep, and what
/// format_dump.py prints of them.
struct SheetDefaultsCase {
    const char* name;
    CSheetDefaults defaults;
    std::vector<std::string> lines;
};
std::vector<SheetDefaultsCase> SheetDefaultsCases();

/// Saves at path, in the format its extension names, a workbook of one sheet with the given
/// default sizes and cells in rows 0 and 2, and returns what format_dump.py prints of the
/// sheet's default sizes and hidden rows.
std::vector<std::string> SavedSheetDefaults(const CSheetDefaults& defaults, const std::string& path);
