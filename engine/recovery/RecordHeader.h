#pragma once

#include <cstdint>

/// The 4-byte header in front of every BIFF record.
struct RecordHeader {
    uint16_t type = 0;
    uint16_t length = 0;
    /// Set by the scanner for a record that stands in an intact chain of records, so that
    /// its start and its length are genuine, not bytes inside other data that look like a
    /// header. Handlers may then keep what such a record holds even where they cannot read
    /// all of it.
    bool chained = false;
};

// Record types the engine reads. The unsuffixed name is the BIFF5-BIFF8 type; a type number
// that only an older generation uses gets its suffix (_B3 for BIFF3, _B4 for BIFF4).
constexpr uint16_t REC_FORMULA = 0x0006;
constexpr uint16_t REC_EOF = 0x000A;
constexpr uint16_t REC_FORMULA_B3 = 0x0206;
constexpr uint16_t REC_FORMULA_B4 = 0x0406;
constexpr uint16_t REC_DATEMODE = 0x0022;
constexpr uint16_t REC_CONTINUE = 0x003C;
constexpr uint16_t REC_CODEPAGE = 0x0042;
constexpr uint16_t REC_BOUNDSHEET = 0x0085;
constexpr uint16_t REC_BUNDLEHEADER = 0x008F;
constexpr uint16_t REC_SHRFMLA_BC = 0x00BC;  // SHRFMLA with the version byte clear
constexpr uint16_t REC_MULRK = 0x00BD;
constexpr uint16_t REC_MULBLANK = 0x00BE;
constexpr uint16_t REC_RSTRING = 0x00D6;
constexpr uint16_t REC_SST = 0x00FC;
constexpr uint16_t REC_EXTSST = 0x00FF;
constexpr uint16_t REC_LABELSST = 0x00FD;
constexpr uint16_t REC_BLANK = 0x0201;
constexpr uint16_t REC_NUMBER = 0x0203;
constexpr uint16_t REC_LABEL = 0x0204;
constexpr uint16_t REC_BOOLERR = 0x0205;
constexpr uint16_t REC_BOF_B3 = 0x0209;
constexpr uint16_t REC_BOF_B4 = 0x0409;
constexpr uint16_t REC_BOF = 0x0809;
constexpr uint16_t REC_ARRAY = 0x0221;
constexpr uint16_t REC_RK = 0x027E;
constexpr uint16_t REC_SHRFMLA = 0x04BC;
// BIFF2's cell records and BOF.
constexpr uint16_t REC_BLANK_B2 = 0x0001;
constexpr uint16_t REC_INTEGER_B2 = 0x0002;
constexpr uint16_t REC_NUMBER_B2 = 0x0003;
constexpr uint16_t REC_LABEL_B2 = 0x0004;
constexpr uint16_t REC_BOOLERR_B2 = 0x0005;
constexpr uint16_t REC_BOF_B2 = 0x0009;

/// True for the record types only BIFF2 writes cells with, whose rows and columns are
/// followed by three attribute bytes instead of a 2-byte XF index.
constexpr bool IsBiff2CellType(uint16_t type) { return type >= REC_BLANK_B2 && type <= REC_BOOLERR_B2; }

// Substream types of a BOF record.
constexpr uint16_t BOF_GLOBALS = 0x0005;
constexpr uint16_t BOF_MODULE = 0x0006;
constexpr uint16_t BOF_WORKSHEET = 0x0010;
constexpr uint16_t BOF_CHART = 0x0020;
constexpr uint16_t BOF_MACRO_SHEET = 0x0040;
constexpr uint16_t BOF_WORKSPACE = 0x0100;
