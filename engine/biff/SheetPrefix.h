#pragma once

#include <string>
#include <string_view>

/// The text in front of a reference to another sheet: "Sheet1!", "'Profit & Loss'!",
/// "Jan:Dec!" for a range of sheets (lastSheet empty or equal to firstSheet names one).
/// The names are quoted together when either needs it, or always with alwaysQuoted, with
/// each quote inside doubled.
std::string SheetPrefix(std::string_view firstSheet, std::string_view lastSheet = {}, bool alwaysQuoted = false);

/// True when a sheet name must be quoted in a formula: it holds more than letters, digits,
/// "_" and ".", begins with a digit or ".", or reads as a cell reference or a boolean.
bool SheetNameNeedsQuotes(std::string_view name);
