#pragma once

#include <string>

/// Reads back the .xlsx file at path and returns the name of its first XML part that did not
/// come out whole: empty, with tags that do not balance (a block lost or cut short), or
/// failing its checksum.
/// libxlsxwriter writes each part to a temporary file first and does not notice when that
/// write fails, so a full temporary folder shows only here. Returns "" when every part is
/// whole, and "[the zip directory]" when the file cannot be read as a zip file.
std::string FirstIncompleteXlsxPart(const std::string& path);
