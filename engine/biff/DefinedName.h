#pragma once

#include <string>

/// A defined name of a workbook, as the reading side recovers it and the writers store it.
struct CDefinedName {
    /// As the workbook shows it; a built-in name by its English text ("Print_Area").
    std::string name;
    /// The sheet the name belongs to; empty for a name of the whole workbook.
    std::string scopeSheet;
    /// What the name stands for, beginning with "=".
    std::string formula;
    bool hidden = false;
    /// One of the names the application gives a meaning of its own (Print_Area and its kind).
    bool builtIn = false;
};
