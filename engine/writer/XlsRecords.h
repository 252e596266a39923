#pragma once

#include <cstdint>

// Record types and limits of the BIFF8 workbook stream as the writer produces it.

constexpr uint16_t REC_FORMULA = 0x0006;
constexpr uint16_t REC_EOF = 0x000A;
constexpr uint16_t REC_CALCCOUNT = 0x000C;
constexpr uint16_t REC_CALCMODE = 0x000D;
constexpr uint16_t REC_PRECISION = 0x000E;
constexpr uint16_t REC_REFMODE = 0x000F;
constexpr uint16_t REC_DELTA = 0x0010;
constexpr uint16_t REC_ITERATION = 0x0011;
constexpr uint16_t REC_PROTECT = 0x0012;
constexpr uint16_t REC_PASSWORD = 0x0013;
constexpr uint16_t REC_EXTERNSHEET = 0x0017;
constexpr uint16_t REC_WINDOWPROTECT = 0x0019;
constexpr uint16_t REC_DATEMODE = 0x0022;
constexpr uint16_t REC_FONT = 0x0031;
constexpr uint16_t REC_WINDOW1 = 0x003D;
constexpr uint16_t REC_CONTINUE = 0x003C;
constexpr uint16_t REC_BACKUP = 0x0040;
constexpr uint16_t REC_CODEPAGE = 0x0042;
constexpr uint16_t REC_DEFCOLWIDTH = 0x0055;
constexpr uint16_t REC_WRITEACCESS = 0x005C;
constexpr uint16_t REC_SAVERECALC = 0x005F;
constexpr uint16_t REC_GUTS = 0x0080;
constexpr uint16_t REC_WSBOOL = 0x0081;
constexpr uint16_t REC_BOUNDSHEET = 0x0085;
constexpr uint16_t REC_COUNTRY = 0x008C;
constexpr uint16_t REC_HIDEOBJ = 0x008D;
constexpr uint16_t REC_FNGROUPCOUNT = 0x009C;
constexpr uint16_t REC_MMS = 0x00C1;
constexpr uint16_t REC_DBCELL = 0x00D7;
constexpr uint16_t REC_BOOKBOOL = 0x00DA;
constexpr uint16_t REC_XF = 0x00E0;
constexpr uint16_t REC_INTERFACEHDR = 0x00E1;
constexpr uint16_t REC_INTERFACEEND = 0x00E2;
constexpr uint16_t REC_SST = 0x00FC;
constexpr uint16_t REC_LABELSST = 0x00FD;
constexpr uint16_t REC_EXTSST = 0x00FF;
constexpr uint16_t REC_TABID = 0x013D;
constexpr uint16_t REC_USESELFS = 0x0160;
constexpr uint16_t REC_DSF = 0x0161;
constexpr uint16_t REC_SUPBOOK = 0x01AE;
constexpr uint16_t REC_PROT4REV = 0x01AF;
constexpr uint16_t REC_REFRESHALL = 0x01B7;
constexpr uint16_t REC_PROT4REVPASS = 0x01BC;
constexpr uint16_t REC_DIMENSIONS = 0x0200;
constexpr uint16_t REC_BLANK = 0x0201;
constexpr uint16_t REC_NUMBER = 0x0203;
constexpr uint16_t REC_BOOLERR = 0x0205;
constexpr uint16_t REC_STRING = 0x0207;
constexpr uint16_t REC_ROW = 0x0208;
constexpr uint16_t REC_INDEX = 0x020B;
constexpr uint16_t REC_ARRAY = 0x0221;
constexpr uint16_t REC_DEFAULTROWHEIGHT = 0x0225;
constexpr uint16_t REC_WINDOW2 = 0x023E;
constexpr uint16_t REC_RK = 0x027E;
constexpr uint16_t REC_STYLE = 0x0293;
constexpr uint16_t REC_BOF = 0x0809;

/// The most data bytes one record (or one CONTINUE record) may carry.
constexpr uint32_t XLS_MAX_RECORD_DATA = 8224;
/// Rows per row block; each block ends with a DBCELL record.
constexpr uint32_t XLS_ROWS_PER_BLOCK = 32;
/// The most UTF-16 units a cell text may hold.
constexpr uint32_t XLS_MAX_TEXT_UNITS = 32767;

/// BOF substream types.
constexpr uint16_t BOF_GLOBALS = 0x0005;
constexpr uint16_t BOF_WORKSHEET = 0x0010;

/// The XF record every cell refers to: the first one after the 15 style XFs of Normal.
constexpr uint16_t XF_DEFAULT_CELL = 15;

/// FORMULA and ARRAY option bit that asks the reader to calculate the formula again.
constexpr uint16_t FORMULA_ALWAYS_CALC = 0x0001;
/// The token that stands in each cell of an array formula for the formula of its first cell.
constexpr uint8_t PTG_EXP = 0x01;
