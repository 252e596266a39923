#pragma once

#include <xlsxwriter.h>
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
