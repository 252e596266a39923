#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "storage/OutputFile.h"

// A compound file (version 3, 512-byte sectors) that holds one stream, such as the
// "Workbook" stream of an Excel 97-2003 file, written in one pass: the stream's bytes go to
// the file as they are made, starting at its second sector, and the tables that describe
// them follow. A stream shorter than 4096 bytes goes into the mini stream; DIFAT sectors
// are added once the FAT needs more than 109 sectors.

/// Starts the file in out, which must be at its start: reserves the header sector, so that
/// the stream's bytes follow. False when a write fails.
bool BeginCompoundFile(COutputFile& out);
/// Ends the file once the stream's streamSize bytes were written after BeginCompoundFile:
/// pads the last sector and writes the tables, then the header. False when a write fails or
/// the stream is too large for 32-bit sizes.
bool EndCompoundFile(COutputFile& out, std::u16string_view streamName, uint64_t streamSize);
