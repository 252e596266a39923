#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "storage/OutputFile.h"

/// Writes a compound file (version 3, 512-byte sectors) that holds one stream, such as
/// the "Workbook" stream of an Excel 97-2003 file. A stream shorter than 4096 bytes goes
/// into the mini stream; DIFAT sectors are added once the FAT needs more than 109
/// sectors. Returns false when a write fails.
bool WriteCompoundFile(COutputFile& out, std::u16string_view streamName, std::span<const uint8_t> stream);
