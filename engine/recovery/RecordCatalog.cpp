// The record types of BIFF2 to BIFF8 and the data lengths each can have. The scanner uses
// them to tell a run of genuine records from bytes that only look like a header; the
// bounds are generous where a record's length varies, and exact where the format fixes it.
#include "recovery/RecordCatalog.h"

#include <array>
#include <cstddef>

namespace {

constexpr uint16_t ANY = MAX_RECORD_LENGTH;
/// Lengths within this range of each other count as a narrow range.
constexpr uint16_t NARROW_RANGE = 32;

constexpr uint8_t B2 = GEN_BIFF2;
constexpr uint8_t B34 = GEN_BIFF3_4;

/// Record types first to last (inclusive) whose data is minLength to maxLength bytes, in
/// steps of step bytes (a fixed part and a list of entries of that size), written by the
/// generations given. canonical, when not 0, is the length the type's readers expect of a
/// longer record.
struct RecordShape {
    uint16_t first;
    uint16_t last;
    uint16_t minLength;
    uint16_t maxLength;
    uint16_t canonical = 0;
    uint16_t step = 1;
    uint8_t generations = GEN_ANY;
};

constexpr RecordShape SHAPES[] = {
    // BIFF2 cell and sheet records, some of whose numbers later versions reuse.
    {0x0000, 0x0000, 8, 8, 0, 1, B2},        // DIMENSIONS (BIFF2)
    {0x0001, 0x0001, 7, 7, 0, 1, B2},        // BLANK (BIFF2)
    {0x0002, 0x0002, 9, 9, 0, 1, B2},        // INTEGER (BIFF2)
    {0x0003, 0x0003, 15, 15, 0, 1, B2},      // NUMBER (BIFF2)
    {0x0004, 0x0004, 8, 263, 0, 1, B2},      // LABEL (BIFF2)
    {0x0005, 0x0005, 9, 9, 0, 1, B2},        // BOOLERR (BIFF2)
    {0x0006, 0x0006, 17, ANY},     // FORMULA (BIFF2, BIFF5-BIFF8)
    {0x0007, 0x0007, 1, 256, 0, 1, B2},      // STRING (BIFF2)
    {0x0008, 0x0008, 13, 18, 0, 1, B2},      // ROW (BIFF2)
    {0x0009, 0x0009, 4, 8, 0, 1, B2},        // BOF (BIFF2)
    {0x000A, 0x000A, 0, 0},        // EOF
    {0x000B, 0x000B, 8, ANY, 0, 1, B2},      // INDEX (BIFF2)
    {0x000C, 0x000F, 2, 2},        // CALCCOUNT, CALCMODE, PRECISION, REFMODE
    {0x0010, 0x0010, 8, 8},        // DELTA
    {0x0011, 0x0011, 2, 2},        // ITERATION
    {0x0012, 0x0012, 2, 4},        // PROTECT
    {0x0013, 0x0013, 2, 2},        // PASSWORD
    {0x0014, 0x0015, 0, ANY},      // HEADER, FOOTER
    {0x0016, 0x0016, 1, 2},        // EXTERNCOUNT
    {0x0017, 0x0017, 1, ANY},      // EXTERNSHEET
    {0x0018, 0x0018, 4, ANY},      // NAME
    {0x0019, 0x0019, 2, 2},        // WINDOWPROTECT
    {0x001A, 0x001B, 2, ANY},      // VERTICALPAGEBREAKS, HORIZONTALPAGEBREAKS
    {0x001C, 0x001C, 6, ANY},      // NOTE
    {0x001D, 0x001D, 9, ANY},      // SELECTION
    {0x001E, 0x001E, 1, 256, 0, 1, B2 | B34},  // FORMAT (BIFF2-BIFF3)
    {0x001F, 0x001F, 2, 2, 0, 1, B2},        // BUILTINFMTCOUNT (BIFF2)
    {0x0020, 0x0020, 4, ANY, 0, 1, B2},      // COLUMNDEFAULT (BIFF2)
    {0x0021, 0x0021, 7, ANY, 0, 1, B2},      // ARRAY (BIFF2)
    {0x0022, 0x0022, 2, 2},        // DATEMODE
    {0x0023, 0x0023, 2, ANY},      // EXTERNNAME
    {0x0024, 0x0024, 4, 4, 0, 1, B2},        // COLWIDTH (BIFF2)
    {0x0025, 0x0025, 2, 2, 0, 1, B2},        // DEFAULTROWHEIGHT (BIFF2)
    {0x0026, 0x0029, 8, 8},        // LEFTMARGIN, RIGHTMARGIN, TOPMARGIN, BOTTOMMARGIN
    {0x002A, 0x002B, 2, 2},        // PRINTHEADERS, PRINTGRIDLINES
    {0x002F, 0x002F, 2, ANY},      // FILEPASS
    {0x0031, 0x0031, 5, ANY},      // FONT
    {0x0032, 0x0032, 2, ANY, 0, 1, B2},      // FONT2 (BIFF2)
    {0x0036, 0x0037, 8, ANY, 0, 1, B2},      // TABLE, TABLE2 (BIFF2)
    {0x003C, 0x003C, 0, ANY},      // CONTINUE
    {0x003D, 0x003D, 9, 18},       // WINDOW1
    {0x003E, 0x003E, 10, 14, 0, 1, B2},      // WINDOW2 (BIFF2)
    {0x0040, 0x0040, 2, 2},        // BACKUP
    {0x0041, 0x0041, 9, 10},       // PANE
    {0x0042, 0x0042, 2, 2},        // CODEPAGE
    {0x0043, 0x0043, 4, 4, 0, 1, B2},        // XF (BIFF2)
    {0x0044, 0x0045, 2, 2, 0, 1, B2},        // IXFE, FONTCOLOR (BIFF2)
    {0x004D, 0x004D, 0, ANY},      // PLS
    {0x0050, 0x0052, 0, ANY},      // DCON, DCONREF, DCONNAME
    {0x0055, 0x0055, 2, 2},        // DEFCOLWIDTH
    {0x0056, 0x0056, 2, 2, 0, 1, B34},       // BUILTINFMTCOUNT (BIFF3-BIFF4)
    {0x0059, 0x0059, 2, 4},        // XCT
    {0x005A, 0x005A, 2, ANY},      // CRN
    {0x005B, 0x005B, 4, ANY},      // FILESHARING
    {0x005C, 0x005D, 0, ANY},      // WRITEACCESS, OBJ
    {0x005E, 0x005E, 0, 4},        // UNCALCED
    {0x005F, 0x005F, 2, 2},        // SAVERECALC
    {0x0060, 0x0061, 0, ANY},      // TEMPLATE, INTL
    {0x0063, 0x0063, 2, 2},        // OBJPROTECT
    {0x007D, 0x007D, 10, 12},      // COLINFO
    {0x007E, 0x007E, 10, 10, 0, 1, B34},     // RK (early BIFF3)
    {0x007F, 0x007F, 8, ANY},      // IMDATA
    {0x0080, 0x0080, 4, 8},        // GUTS
    {0x0081, 0x0084, 2, 2},        // WSBOOL, GRIDSET, HCENTER, VCENTER
    {0x0085, 0x0085, 7, ANY},      // BOUNDSHEET
    {0x0086, 0x0086, 0, 2},        // WRITEPROT
    {0x0087, 0x0089, 0, ANY},      // ADDIN, EDG, PUB
    {0x008C, 0x008C, 4, 4},        // COUNTRY
    {0x008D, 0x008D, 2, 2},        // HIDEOBJ
    {0x008E, 0x008E, 0, ANY, 0, 1, B34},     // BUNDLESOFFSET (BIFF4)
    {0x008F, 0x008F, 6, ANY, 0, 1, B34},     // BUNDLEHEADER (BIFF4)
    {0x0090, 0x0098, 0, ANY},      // SORT, SUB, PALETTE, STYLE (BIFF2), LHRECORD, LHNGRAPH, SOUND, SYNC, LPR
    {0x0099, 0x0099, 2, 2},        // STANDARDWIDTH
    {0x009A, 0x009A, 0, ANY},      // FNGROUPNAME
    {0x009B, 0x009B, 0, 0},        // FILTERMODE
    {0x009C, 0x009D, 2, 2},        // FNGROUPCOUNT, AUTOFILTERINFO
    {0x009E, 0x009E, 0, ANY},      // AUTOFILTER
    {0x00A0, 0x00A0, 4, 4},        // SCL
    {0x00A1, 0x00A1, 12, 34},      // SETUP
    {0x00A9, 0x00A9, 0, ANY},      // COORDLIST
    {0x00AB, 0x00AB, 34, 34},      // GCW
    {0x00AE, 0x00B9, 0, ANY},      // SCENMAN, SCENARIO, pivot table records, DOCROUTE, RECIPNAME
    {0x00BC, 0x00BC, 9, ANY},      // SHRFMLA (old number)
    {0x00BD, 0x00BD, 12, ANY, 0, 6},  // MULRK: 6 bytes a column
    {0x00BE, 0x00BE, 8, ANY, 0, 2},   // MULBLANK: 2 bytes a column
    {0x00BF, 0x00C0, 0, ANY},      // TOOLBARHDR, TOOLBAREND
    {0x00C1, 0x00C1, 2, 2},        // MMS
    {0x00C2, 0x00D5, 0, ANY},      // ADDMENU, DELMENU, pivot cache records, OBPROJ, SXIDSTM
    {0x00D6, 0x00D6, 10, ANY},     // RSTRING
    {0x00D7, 0x00D7, 4, ANY, 0, 2},   // DBCELL: 2 bytes a row
    {0x00D8, 0x00D9, 0, ANY},      // SXNUMGROUP, SXRNG
    {0x00DA, 0x00DA, 2, 2},        // BOOKBOOL
    {0x00DC, 0x00DC, 0, ANY},      // PARAMQRY
    {0x00DD, 0x00DD, 2, 2},        // SCENPROTECT
    {0x00DE, 0x00DE, 8, 8},        // OLESIZE
    {0x00DF, 0x00DF, 0, ANY},      // UDDESC
    {0x00E0, 0x00E0, 16, 20},      // XF
    {0x00E1, 0x00E1, 0, 2},        // INTERFACEHDR
    {0x00E2, 0x00E2, 0, 0},        // INTERFACEEND
    {0x00E3, 0x00E3, 0, ANY},      // SXVS
    {0x00E5, 0x00E5, 2, ANY, 0, 8},   // MERGEDCELLS: 8 bytes a range
    {0x00E9, 0x00ED, 0, ANY},      // BITMAP, TABIDCONF, drawing group, drawing, drawing selection
    {0x00EF, 0x00EF, 6, ANY},      // PHONETICPR
    {0x00F0, 0x00FB, 0, ANY},      // pivot table records
    {0x00FC, 0x00FC, 8, ANY},      // SST
    {0x00FD, 0x00FD, 10, 10},      // LABELSST
    {0x00FF, 0x00FF, 0, ANY},      // EXTSST
    {0x0100, 0x0100, 0, ANY},      // SXVDEX
    {0x0103, 0x0103, 0, ANY},      // SXFORMULA
    {0x0122, 0x0122, 0, ANY},      // SXDBEX
    {0x013D, 0x013D, 0, ANY},      // TABID
    {0x015F, 0x015F, 0, ANY},      // LABELRANGES
    {0x0160, 0x0161, 2, 2},        // USESELFS, DSF
    {0x0162, 0x0162, 0, ANY},      // XL5MODIFY
    {0x0195, 0x01AE, 0, ANY},      // FILESHARING2, user views, QSI, SUPBOOK and their neighbours
    {0x01AF, 0x01AF, 2, 2},        // PROT4REV
    {0x01B0, 0x01B1, 0, ANY},      // CONDFMT, CF
    {0x01B2, 0x01B2, 18, 18},      // DVAL
    {0x01B3, 0x01B5, 0, ANY},      // TXO (BIFF5), DCONBIN
    {0x01B6, 0x01B6, 18, 18},      // TXO
    {0x01B7, 0x01B7, 2, 2},        // REFRESHALL
    {0x01B8, 0x01BB, 0, ANY},      // HLINK, LEL, CODENAME, SXFDBTYPE
    {0x01BC, 0x01BC, 2, 2},        // PROT4REVPASS
    {0x01BD, 0x01BF, 0, ANY},      // OBNOMACROS, DV
    {0x01C0, 0x01C0, 0, 0},        // EXCEL9FILE
    {0x01C1, 0x01C1, 8, 8},        // RECALCID
    {0x01C2, 0x01C2, 0, ANY},      // ENTEXU2
    {0x0200, 0x0200, 10, 16},      // DIMENSIONS
    {0x0201, 0x0201, 6, 6},        // BLANK
    {0x0203, 0x0203, 14, 18, 14},  // NUMBER; a few writers pad it to 18 bytes
    {0x0204, 0x0204, 8, ANY},      // LABEL
    {0x0205, 0x0205, 8, 9, 8},     // BOOLERR; a few writers add a ninth byte
    {0x0206, 0x0206, 18, ANY, 0, 1, B34},    // FORMULA (BIFF3)
    {0x0207, 0x0207, 1, ANY},      // STRING
    {0x0208, 0x0208, 16, 16},      // ROW
    {0x0209, 0x0209, 6, 6, 0, 1, B34},       // BOF (BIFF3)
    {0x020B, 0x020B, 12, ANY, 0, 4},  // INDEX: 4 bytes a block
    {0x0218, 0x0218, 6, ANY, 0, 1, B34},     // NAME (BIFF3-BIFF4)
    {0x0221, 0x0221, 8, ANY},      // ARRAY
    {0x0223, 0x0223, 0, ANY, 0, 1, B34},     // EXTERNNAME (BIFF3-BIFF4)
    {0x0225, 0x0225, 4, 4},        // DEFAULTROWHEIGHT
    {0x0231, 0x0231, 0, ANY, 0, 1, B34},     // FONT (BIFF3-BIFF4)
    {0x0236, 0x0236, 16, 16},      // TABLE
    {0x023E, 0x023E, 10, 18},      // WINDOW2
    {0x0243, 0x0243, 12, 12, 0, 1, B34},     // XF (BIFF3)
    {0x027E, 0x027E, 10, 10},      // RK
    {0x0293, 0x0293, 4, ANY},      // STYLE
    {0x0406, 0x0406, 18, ANY, 0, 1, B34},    // FORMULA (BIFF4)
    {0x0409, 0x0409, 6, 6, 0, 1, B34},       // BOF (BIFF4)
    {0x041E, 0x041E, 3, ANY},      // FORMAT
    {0x0443, 0x0443, 12, 12, 0, 1, B34},     // XF (BIFF4)
    {0x04BC, 0x04BC, 9, ANY},      // SHRFMLA
    {0x0800, 0x0808, 0, ANY},      // HLINKTOOLTIP, WEBPUB, query records
    {0x0809, 0x0809, 6, 20},       // BOF (BIFF5-BIFF8)
    {0x080A, 0x0813, 0, ANY},      // OLEDBCONN, WOPT, pivot extensions, CONTINUEFRT, REALTIMEDATA
    {0x0850, 0x08FF, 0, ANY},      // records added by Excel 2000 and later
    {0x1001, 0x10FF, 0, ANY},      // chart records
};

/// Index into SHAPES + 1 for every record type; 0 for types no version writes.
struct ShapeIndex {
    std::array<uint8_t, 65536> of{};
    constexpr ShapeIndex() {
        static_assert(std::size(SHAPES) < 255);
        for (size_t i = 0; i < std::size(SHAPES); ++i)
            for (uint32_t t = SHAPES[i].first; t <= SHAPES[i].last; ++t) of[t] = uint8_t(i + 1);
    }
};

constinit const ShapeIndex SHAPE_INDEX;

const RecordShape* ShapeOf(uint16_t type) {
    const uint8_t at = SHAPE_INDEX.of[type];
    return at == 0 ? nullptr : &SHAPES[at - 1];
}

constexpr std::array<uint64_t, 1024> KnownTypeBits() {
    std::array<uint64_t, 1024> bits{};
    for (const RecordShape& shape : SHAPES)
        for (uint32_t t = shape.first; t <= shape.last; ++t) bits[t >> 6] |= uint64_t(1) << (t & 63);
    return bits;
}

}  // namespace

constinit const std::array<uint64_t, 1024> recordcatalog::KNOWN_TYPES = KnownTypeBits();

uint8_t recordcatalog::EvidenceOfKnownType(RecordHeader hdr, uint8_t generations) noexcept {
    const RecordShape* shape = ShapeOf(hdr.type);
    if (shape == nullptr || (shape->generations & generations) == 0 || hdr.length < shape->minLength ||
        hdr.length > shape->maxLength || (hdr.length - shape->minLength) % shape->step != 0)
        return 0;
    if (shape->minLength == shape->maxLength || hdr.length == shape->canonical) return 3;
    return shape->step > 1 || shape->maxLength - shape->minLength <= NARROW_RANGE ? 2 : 1;
}

uint16_t CanonicalLength(const RecordHeader& hdr) noexcept {
    const RecordShape* shape = ShapeOf(hdr.type);
    return shape != nullptr && shape->canonical != 0 && hdr.length > shape->canonical ? shape->canonical : hdr.length;
}
