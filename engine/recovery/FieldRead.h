#pragma once

#include <cstdint>
#include <span>
#include <string>

class CFileEx;
class CTextCodec;

// Field readers of record data. Every reader takes `left`, the bytes of the current record
// (or of the CONTINUE record the reading has moved into) not consumed yet, lowers it by what
// it consumes, and fails when the field does not fit. A handler takes `left` ending at
// exactly 0 as the sign that it decoded the record as the right kind and version. Readers
// never move the reader back; a caller that tries several decodings does that itself.

/// How a field meets the end of its record: SPAN_SPLIT takes the bytes left in the record
/// as the field's front; SPAN_WHOLE passes over them and takes the field whole from the
/// CONTINUE record (the fixed fields in front of BIFF8 string characters).
enum SpanMode : bool { SPAN_WHOLE = false, SPAN_SPLIT = true };

/// BIFF generations as the formula readers name them; tried from the newest down.
enum BiffVersion : uint8_t { BIFF_20 = 20, BIFF_30 = 30, BIFF_40 = 40, BIFF_50 = 50, BIFF_70 = 70, BIFF_80 = 80 };
constexpr BiffVersion BIFF_TRY_ORDER[] = {BIFF_80, BIFF_70, BIFF_50, BIFF_40, BIFF_30};

/// Reads out.size() bytes of record data, crossing at most one CONTINUE record. False on
/// a short read, a missing CONTINUE record or one too short for the rest of the field.
bool ReadSpanning(CFileEx& rd, std::span<uint8_t> out, uint32_t& left, SpanMode mode);
/// As ReadSpanning, moving over size bytes instead of reading them.
bool SkipSpanning(CFileEx& rd, uint32_t size, uint32_t& left, SpanMode mode);

/// One little-endian field through ReadSpanning; false as ReadSpanning.
bool ReadU8(CFileEx& rd, uint8_t& value, uint32_t& left, SpanMode mode = SPAN_SPLIT);
bool ReadU16(CFileEx& rd, uint16_t& value, uint32_t& left, SpanMode mode = SPAN_SPLIT);
bool ReadU32(CFileEx& rd, uint32_t& value, uint32_t& left, SpanMode mode = SPAN_SPLIT);

/// BIFF2-BIFF7 byte string with a lengthSize-byte (1 or 2) length, decoded by codec. When the
/// file ends inside it the text keeps its full length, the missing characters being spaces;
/// a length that the record and a CONTINUE record behind it cannot hold gives no text.
bool ReadByteString(CFileEx& rd, uint8_t lengthSize, std::string& text, uint32_t& left, CTextCodec& codec);
/// BIFF8 unicode string with a countSize-byte (1 or 2) character count, as UTF-8.
bool ReadUnicodeString(CFileEx& rd, uint8_t countSize, std::string& text, uint32_t& left);
/// The part of a BIFF8 unicode string after its count: option byte, characters (which may
/// go on in CONTINUE records with their own option byte), rich-text runs and phonetic data
/// (both passed over). False when a field or a needed CONTINUE record is missing; a file
/// that ends inside the characters only shortens the text.
bool ReadUnicodeChars(CFileEx& rd, uint16_t count, std::string& text, uint32_t& left);

/// True for the two boolean bytes 0 and 1.
constexpr bool IsBoolByte(uint8_t b) { return b <= 1; }
/// "FALSE", "TRUE", or "" for another byte.
std::string BoolText(uint8_t b);
/// True for the seven BIFF error codes.
bool IsErrorCode(uint8_t b);
/// The error code's cell text ("#DIV/0!"), or "" for another byte.
std::string ErrorText(uint8_t b);

/// A1-style reference, with "$" in front of an absolute column or row.
std::string CellRefText(uint16_t column, uint32_t row, bool columnRelative, bool rowRelative);
/// Reads a cell-reference operand of a formula token in the layout of version and renders
/// it; in relativeMode relative parts are offsets added to baseRow/baseColumn with wrap-around.
bool RenderRef(CFileEx& rd, uint8_t version, std::string& text, uint32_t& left, bool relativeMode, uint16_t baseRow,
               uint16_t baseColumn);
/// As RenderRef for an area operand: "A1:$B$4".
bool RenderArea(CFileEx& rd, uint8_t version, std::string& text, uint32_t& left, bool relativeMode, uint16_t baseRow,
                uint16_t baseColumn);
