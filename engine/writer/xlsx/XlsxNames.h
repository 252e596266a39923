#pragma once

#include <string>
#include <vector>

struct lxw_workbook;
class CWorkbook;

/// Defines the workbook's names in the library's workbook, after its sheets were added. A
/// name the library refuses (its text or formula too long, characters it does not take) is
/// left out, with a line in notes.
void WriteXlsxNames(lxw_workbook* output, const CWorkbook& workbook, std::vector<std::string>& notes);
