#pragma once

#include <string>

/// path without its extension: the part before the last "." when that "." comes after
/// the last "/", otherwise the whole path.
std::string StripFileExt(const std::string& path);

/// The default output name of a repair: /data/book.xls gives /data/book_fixed.xls, and
/// /v1.2/book (no extension) gives /v1.2/book_fixed.
std::string GetFixedFileName(const std::string& path);
