#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "recovery/RecordReader.h"

class CTextCodec;

// Readers of the strings and cell references that record data holds, over a record reader.

/// BIFF generations as the formula readers name them; tried from the newest down.
enum BiffVersion : uint8_t { BIFF_20 = 20, BIFF_30 = 30, BIFF_40 = 40, BIFF_50 = 50, BIFF_70 = 70, BIFF_80 = 80 };
constexpr BiffVersion BIFF_TRY_ORDER[] = {BIFF_80, BIFF_70, BIFF_50, BIFF_40, BIFF_30};

/// BIFF2-BIFF7 byte string with a lengthSize-byte (1 or 2) length, decoded by codec. When the
/// file ends inside it the text keeps its full length, the missing characters being spaces;
/// a length that the record and a CONTINUE record behind it cannot hold gives no text.
bool ReadByteString(CRecordReader& rd, uint8_t lengthSize, std::string& text, CTextCodec& codec);
/// BIFF8 unicode string with a countSize-byte (1 or 2) character count, as UTF-8.
bool ReadUnicodeString(CRecordReader& rd, uint8_t countSize, std::string& text);
/// The part of a BIFF8 unicode string after its count: option byte, characters (which may
/// go on in CONTINUE records with their own option byte), rich-text runs and phonetic data
/// (both passed over). False when a field or a needed CONTINUE record is missing; a file
/// that ends inside the characters only shortens the text.
bool ReadUnicodeChars(CRecordReader& rd, uint16_t count, std::string& text);

/// True for the two boolean bytes 0 and 1.
constexpr bool IsBoolByte(uint8_t b) { return b <= 1; }
/// "FALSE", "TRUE", or "" for another byte.
std::string BoolText(uint8_t b);

/// A1-style reference, with "$" in front of an absolute column or row.
std::string CellRefText(uint16_t column, uint32_t row, bool columnRelative, bool rowRelative);
/// Reads a cell-reference operand of a formula token in the layout of version and renders
/// it; in relativeMode relative parts are offsets added to baseRow/baseColumn with wrap-around.
bool RenderRef(CRecordReader& rd, uint8_t version, std::string& text, bool relativeMode, uint16_t baseRow,
               uint16_t baseColumn);
/// As RenderRef for an area operand: "A1:$B$4".
bool RenderArea(CRecordReader& rd, uint8_t version, std::string& text, bool relativeMode, uint16_t baseRow,
                uint16_t baseColumn);
