#pragma once

#include <string>

class CWorkbook;

/// Writes the workbook as an Excel 97-2003 file (BIFF8 in a compound file) at path: every
/// sheet in order with its name, every stored cell, formulas compiled to tokens with their
/// last known results. Throws CEngineException when the file cannot be written.
void WriteXls(const CWorkbook& workbook, const std::string& path);
