#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CRecordReader;

// A shared-string table is read string after string, so one damaged length (a flipped
// character count, a lost CONTINUE record) leaves every later string misread or lost. The
// EXTSST record behind the table says where every bucket of strings (usually 8) begins; a
// bucket read from there is independent of the damage before it.

/// Reads again, from where EXTSST says they begin, the buckets of the SST whose header
/// stands at sstStart, and puts every bucket that reads cleanly (ending where the next one
/// begins) in place of what the string-by-string reading gave for it, extending strings
/// where that reading stopped short. Of a bucket with damage inside, the strings read
/// before the reading failed or ran into the next bucket are taken: the reading string by
/// string, lost since some earlier damage, is no better there. unique is the SST's count
/// of strings. Returns the number of strings the buckets changed or added. Leaves the reader
/// anywhere.
size_t RealignSharedStrings(CRecordReader& rd, uint64_t sstStart, uint32_t unique,
                            std::vector<std::string>& strings);
