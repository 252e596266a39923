#pragma once

#include <cstdint>

// Record types of the BIFF workbook stream, as both the readers and the .xls writer name
// them. The unsuffixed name is the BIFF5-BIFF8 type; a type number that only an older
// generation uses gets its suffix (_B2 for BIFF2, _B3 for BIFF3, _B4 for BIFF4).
constexpr uint16_t REC_BLANK_B2 = 0x0001;
constexpr uint16_t REC_INTEGER_B2 = 0x0002;
constexpr uint16_t REC_NUMBER_B2 = 0x0003;
constexpr uint16_t REC_LABEL_B2 = 0x0004;
constexpr uint16_t REC_BOOLERR_B2 = 0x0005;
constexpr uint16_t REC_FORMULA = 0x0006;
constexpr uint16_t REC_STRING_B2 = 0x0007;
constexpr uint16_t REC_BOF_B2 = 0x0009;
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
constexpr uint16_t REC_NAME = 0x0018;
constexpr uint16_t REC_WINDOWPROTECT = 0x0019;
constexpr uint16_t REC_NOTE = 0x001C;
constexpr uint16_t REC_FORMAT_B2 = 0x001E;  // BIFF2 and BIFF3: the code alone, numbered in order
constexpr uint16_t REC_DATEMODE = 0x0022;
constexpr uint16_t REC_DEFAULTROWHEIGHT_B2 = 0x0025;
constexpr uint16_t REC_FILEPASS = 0x002F;
constexpr uint16_t REC_WRITEPROT = 0x0086;
constexpr uint16_t REC_EXTERNNAME = 0x0023;
constexpr uint16_t REC_FONT = 0x0031;
constexpr uint16_t REC_CONTINUE = 0x003C;
constexpr uint16_t REC_WINDOW1 = 0x003D;
constexpr uint16_t REC_BACKUP = 0x0040;
constexpr uint16_t REC_PANE = 0x0041;
constexpr uint16_t REC_CODEPAGE = 0x0042;
constexpr uint16_t REC_XF_B2 = 0x0043;
constexpr uint16_t REC_IXFE_B2 = 0x0044;  // the XF index of the cells behind it whose own says 63
constexpr uint16_t REC_DEFCOLWIDTH = 0x0055;
constexpr uint16_t REC_WRITEACCESS = 0x005C;
constexpr uint16_t REC_OBJ = 0x005D;
constexpr uint16_t REC_SAVERECALC = 0x005F;
constexpr uint16_t REC_COLINFO = 0x007D;
constexpr uint16_t REC_GUTS = 0x0080;
constexpr uint16_t REC_WSBOOL = 0x0081;
constexpr uint16_t REC_BOUNDSHEET = 0x0085;
constexpr uint16_t REC_COUNTRY = 0x008C;
constexpr uint16_t REC_HIDEOBJ = 0x008D;
constexpr uint16_t REC_STANDARDWIDTH = 0x0099;
constexpr uint16_t REC_BUNDLEHEADER = 0x008F;
constexpr uint16_t REC_PALETTE = 0x0092;
constexpr uint16_t REC_FNGROUPCOUNT = 0x009C;
constexpr uint16_t REC_SHRFMLA_BC = 0x00BC;  // SHRFMLA with the version byte clear
constexpr uint16_t REC_MULRK = 0x00BD;
constexpr uint16_t REC_MULBLANK = 0x00BE;
constexpr uint16_t REC_MMS = 0x00C1;
constexpr uint16_t REC_RSTRING = 0x00D6;
constexpr uint16_t REC_DBCELL = 0x00D7;
constexpr uint16_t REC_BOOKBOOL = 0x00DA;
constexpr uint16_t REC_XF = 0x00E0;
constexpr uint16_t REC_INTERFACEHDR = 0x00E1;
constexpr uint16_t REC_INTERFACEEND = 0x00E2;
constexpr uint16_t REC_MERGEDCELLS = 0x00E5;
constexpr uint16_t REC_MSODRAWINGGROUP = 0x00EB;
constexpr uint16_t REC_MSODRAWING = 0x00EC;
constexpr uint16_t REC_SST = 0x00FC;
constexpr uint16_t REC_LABELSST = 0x00FD;
constexpr uint16_t REC_EXTSST = 0x00FF;
constexpr uint16_t REC_RRDHEAD = 0x0138;
constexpr uint16_t REC_TABID = 0x013D;
constexpr uint16_t REC_USESELFS = 0x0160;
constexpr uint16_t REC_DSF = 0x0161;
constexpr uint16_t REC_USREXCL = 0x0194;
constexpr uint16_t REC_FILELOCK = 0x0195;
constexpr uint16_t REC_RRDINFO = 0x0196;
constexpr uint16_t REC_SUPBOOK = 0x01AE;
constexpr uint16_t REC_PROT4REV = 0x01AF;
constexpr uint16_t REC_TXO = 0x01B6;
constexpr uint16_t REC_REFRESHALL = 0x01B7;
constexpr uint16_t REC_HLINK = 0x01B8;
constexpr uint16_t REC_PROT4REVPASS = 0x01BC;
constexpr uint16_t REC_DIMENSIONS = 0x0200;
constexpr uint16_t REC_BLANK = 0x0201;
constexpr uint16_t REC_NUMBER = 0x0203;
constexpr uint16_t REC_LABEL = 0x0204;
constexpr uint16_t REC_BOOLERR = 0x0205;
constexpr uint16_t REC_FORMULA_B3 = 0x0206;
constexpr uint16_t REC_STRING = 0x0207;
constexpr uint16_t REC_ROW = 0x0208;
constexpr uint16_t REC_BOF_B3 = 0x0209;
constexpr uint16_t REC_INDEX = 0x020B;
constexpr uint16_t REC_NAME_B3 = 0x0218;  // BIFF3 and BIFF4
constexpr uint16_t REC_ARRAY = 0x0221;
constexpr uint16_t REC_DEFAULTROWHEIGHT = 0x0225;
constexpr uint16_t REC_FONT_B3 = 0x0231;  // BIFF3 and BIFF4
constexpr uint16_t REC_TABLE = 0x0236;
constexpr uint16_t REC_WINDOW2 = 0x023E;
constexpr uint16_t REC_XF_B3 = 0x0243;
constexpr uint16_t REC_RK = 0x027E;
constexpr uint16_t REC_STYLE = 0x0293;
constexpr uint16_t REC_FORMULA_B4 = 0x0406;
constexpr uint16_t REC_BOF_B4 = 0x0409;
constexpr uint16_t REC_FORMAT = 0x041E;
constexpr uint16_t REC_XF_B4 = 0x0443;
constexpr uint16_t REC_SHRFMLA = 0x04BC;
constexpr uint16_t REC_BOF = 0x0809;
constexpr uint16_t REC_SHEETEXT = 0x0862;
/// The lengths a SHEETEXT record gives itself: without its optional part, and with it.
constexpr uint32_t SHEETEXT_SIZE = 20, SHEETEXT_LONG_SIZE = 40;

/// True for the record types only BIFF2 writes cells with, whose rows and columns are
/// followed by three attribute bytes instead of a 2-byte XF index.
constexpr bool IsBiff2CellType(uint16_t type) {
    return type >= REC_BLANK_B2 && type <= REC_BOOLERR_B2;
}

// Substream types of a BOF record.
constexpr uint16_t BOF_GLOBALS = 0x0005;
constexpr uint16_t BOF_MODULE = 0x0006;
constexpr uint16_t BOF_WORKSHEET = 0x0010;
constexpr uint16_t BOF_CHART = 0x0020;
constexpr uint16_t BOF_MACRO_SHEET = 0x0040;
constexpr uint16_t BOF_WORKSPACE = 0x0100;
