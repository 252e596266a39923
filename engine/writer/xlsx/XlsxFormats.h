#pragma once

#include <xlsxwriter.h>
#include <span>
#include <vector>

#include "biff/CellFormat.h"

class CWorkbook;
class CWorksheet;

/// One libxlsxwriter format for each of the workbook's formats, by its index (the default
/// look at 0, in the workbook's default font); none for a workbook without formatting,
/// whose cells keep the library's plain look.
std::vector<lxw_format*> AddXlsxFormats(lxw_workbook* output, const CWorkbook& workbook);

/// Gives target the sheet's column widths, merged rectangles, frozen panes, visibility and tab
/// colour, and makes it the sheet the workbook opens on when it is, before any of its cells
/// is written.
void WriteXlsxSheetLayout(lxw_worksheet* target, const CWorksheet& sheet);

/// Gives the rows of a sheet their own heights as its cells are written row by row: the
/// library takes a row's settings only until its first cell.
class CXlsxRowHeights {
public:
    CXlsxRowHeights(lxw_worksheet* target, std::span<const CRowHeight> rows) : m_target(target), m_rows(rows) {}
    /// Sets every row up to row, which the next cell written stands in.
    void Reach(uint32_t row);
    /// Sets the rows left, after the last cell.
    void Finish() { Reach(UINT32_MAX); }

private:
    lxw_worksheet* m_target;
    std::span<const CRowHeight> m_rows;
    size_t m_next = 0;
};
