#pragma once

#include <string>

class CWorkbook;

/// Writes the workbook as an Office Open XML file (.xlsx) at path: every sheet in order
/// with its name, and every stored cell. Throws CEngineException when the file cannot be
/// written; a partly written file may then remain at path.
void WriteXlsx(const CWorkbook& workbook, const std::string& path);
