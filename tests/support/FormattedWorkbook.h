#pragma once

#include <string>
#include <vector>

class CWorkbook;

/// Fills the first sheet of book with cells in a range of looks (number formats, fonts,
/// fills, borders, alignment), two column widths, a merged rectangle and frozen panes, and
/// adds a hidden second sheet and a third with a red tab, which the workbook opens on; the
/// .xls and .xlsx writers' tests save it and read it back with an independent reader.
void FillFormattedWorkbook(CWorkbook& book);

/// What tests/tools/format_dump.py prints for the saved workbook, one line each, whichever
/// of the two formats it was saved in.
std::vector<std::string> FormattedWorkbookDump();

/// Runs tests/tools/format_dump.py on path and returns its lines.
std::vector<std::string> DumpFormats(const std::string& path);
