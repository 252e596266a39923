#pragma once

#include <string>

/// A defined name of a workbook: its text, the sheet it belongs to (empty for the whole
/// workbook) and the formula it stands for, beginning with "=".
struct CWorkbookName {
    std::string name;
    std::string scopeSheet;
    std::string formula;
    bool hidden = false;
    /// One of the names the application gives a meaning of its own (Print_Area and its kind).
    bool builtIn = false;
};
