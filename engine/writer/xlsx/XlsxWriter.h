#pragma once

#include <string>
#include <vector>

class CWorkbook;

/// Writes the workbook as an Office Open XML file (.xlsx) at path: every sheet in order
/// with its name, and every stored cell. Returns notes for the log on what had to change (a
/// text cut to fit its cell). Throws CEngineException, saying why, when the file cannot be
/// written whole; a partly written file may then remain at path.
std::vector<std::string> WriteXlsx(const CWorkbook& workbook, const std::string& path);
