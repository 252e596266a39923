#include <algorithm>

#include "recovery/FieldRead.h"
#include "recovery/SstBuckets.h"
#include "recovery/WorkbookBuilder.h"

namespace {

/// SST strings decoded without filling the record exactly are still taken from this many on:
/// a table cut short by damage is worth more than nothing.
constexpr size_t SST_TRUSTED_COUNT = 8;

/// BOUNDSHEET's sheet types: worksheet (or dialog), macro sheet, chart, Visual Basic module.
constexpr uint8_t SHEET_WORKSHEET = 0;
constexpr uint8_t SHEET_TYPES[] = {SHEET_WORKSHEET, 1, 2, 6};

bool IsSheetType(uint8_t type) {
    return std::find(std::begin(SHEET_TYPES), std::end(SHEET_TYPES), type) != std::end(SHEET_TYPES);
}

/// One attempt at a BOUNDSHEET: the name as a BIFF8 unicode string (asUnicode) or as a byte
/// string. Fills entry and sheetType and returns true for a sheet of a known type that fills
/// the record exactly. The reader is left where it was.
bool ReadBoundSheetAs(CRecordReader& rd, bool asUnicode, CTextCodec& codec, SheetEntry& entry, uint8_t& sheetType) {
    if (rd.Header().length < 7) return false;
    const CReaderMark mark(rd);
    uint32_t position = 0;
    uint8_t visibility = 0;
    if (!rd.U32(position) || !rd.U8(visibility) || !rd.U8(sheetType)) return false;
    if (visibility > 2 || !IsSheetType(sheetType)) return false;
    std::string name;
    const bool decoded = asUnicode ? ReadUnicodeString(rd, 1, name) : ReadByteString(rd, 1, name, codec);
    if (!decoded || !rd.AtEnd() || name.empty() || position == 0) return false;
    entry = {std::move(name), position, SheetVisibility(visibility)};
    return true;
}

/// True for the substream types a BOF record of type 0x0809 may carry.
bool IsBofSubstream(uint16_t type) {
    return type == BOF_GLOBALS || type == BOF_MODULE || type == BOF_WORKSHEET || type == BOF_CHART ||
           type == BOF_MACRO_SHEET || type == BOF_WORKSPACE;
}

/// The substream type of a BIFF3/BIFF4 BOF (6 bytes), which knows no globals or module; 0 otherwise.
uint16_t ReadOldBof(CRecordReader& rd) {
    uint16_t version = 0, type = 0;
    if (rd.Header().length != 6 || !rd.U16(version) || !rd.U16(type)) return 0;
    const bool known = type == BOF_WORKSHEET || type == BOF_CHART || type == BOF_MACRO_SHEET || type == BOF_WORKSPACE;
    return known ? type : 0;
}

/// The substream type of a BIFF2 BOF (version and type, 4 bytes); 0 otherwise.
uint16_t ReadBiff2Bof(CRecordReader& rd) {
    uint16_t version = 0, type = 0;
    if (rd.Header().length != 4 || !rd.U16(version) || !rd.U16(type)) return 0;
    return type == BOF_WORKSHEET || type == BOF_CHART || type == BOF_MACRO_SHEET ? type : 0;
}

/// The substream type of a BIFF5-BIFF8 BOF (8 or 16 bytes); 0 otherwise.
/// The substream type of a BIFF5-BIFF8 BOF, and its version word.
uint16_t ReadBof5(CRecordReader& rd, uint16_t& version) {
    const uint32_t length = rd.Header().length;
    if (length != 8 && length != 16) return 0;
    uint16_t type = 0, build = 0, year = 0;
    if (!rd.U16(version) || !rd.U16(type) || !IsBofSubstream(type)) return 0;
    // The short form must hold its build fields; the long form is taken on its length.
    if (length == 8 && (!rd.U16(build) || !rd.U16(year))) return 0;
    return type;
}

}  // namespace

void CWorkbookBuilder::ClearRecovered() {
    m_sharedStrings.clear();
    m_sharedStringsDeclared = 0;
    m_sheetList.clear();
    m_sheetRefs.Clear();
    m_definedNames.clear();
    m_waitingNames.clear();
    m_bNamesPerSheet = false;
    m_byteText.SelectCodePage(CTextCodec::CODEPAGE_WINDOWS_1252);
    m_bCodePageSeen = false;
    m_dateModeFound = DateModeFound::Missing;
    m_bDate1904 = false;
    m_openingTab.reset();
    m_formatCatalog.Clear();
    m_bBiff2Bof = false;
}

bool CWorkbookBuilder::ReadSharedStrings(CRecordReader& rd) {
    if (rd.Header().length <= 8) return false;
    const uint64_t sstStart = rd.Position() - 4;
    uint32_t total = 0, unique = 0;
    if (!rd.U32(total) || !rd.U32(unique) || total < unique) return false;
    // The list grows only by decoded strings, each of which consumed bytes of the file, so a
    // huge unique count cannot make it large.
    std::vector<std::string> strings;
    for (uint32_t i = 0; i < unique; ++i) {
        std::string text;
        if (!ReadUnicodeString(rd, 2, text)) break;
        strings.push_back(std::move(text));
    }
    const bool readWhole = rd.AtEnd() || strings.size() >= SST_TRUSTED_COUNT;
    // Read again by its buckets; behind bytes that only look like an SST no EXTSST agrees
    // with the positions, and nothing changes.
    const size_t realigned = RealignSharedStrings(rd, sstStart, unique, strings);
    if (!readWhole && realigned < SST_TRUSTED_COUNT) return false;
    m_sharedStringsDeclared = std::max(m_sharedStringsDeclared, unique);
    // The first SST that delivers a non-empty string for an index keeps it.
    for (size_t i = 0; i < strings.size(); ++i) {
        if (i == m_sharedStrings.size()) m_sharedStrings.push_back(std::move(strings[i]));
        else if (m_sharedStrings[i].empty()) m_sharedStrings[i] = std::move(strings[i]);
    }
    return !strings.empty();
}

bool CWorkbookBuilder::ReadBoundSheet(CRecordReader& rd) {
    SheetEntry entry;
    uint8_t sheetType = 0;
    if (!ReadBoundSheetAs(rd, true, m_byteText, entry, sheetType) &&
        !ReadBoundSheetAs(rd, false, m_byteText, entry, sheetType))
        return false;
    // References count every sheet, so a chart's name is noted too; the record is still
    // refused, as only worksheets get a sheet of the new workbook.
    entry.tab = uint16_t(std::min<size_t>(m_sheetRefs.TabCount(), UINT16_MAX));
    m_sheetRefs.AddTab(entry.name, rd.Header().chained);
    if (sheetType != SHEET_WORKSHEET) return false;
    m_sheetList.push_back(std::move(entry));
    return true;
}

void CWorkbookBuilder::SortSheetList() {
    std::stable_sort(m_sheetList.begin(), m_sheetList.end(),
                     [](const SheetEntry& a, const SheetEntry& b) { return a.position < b.position; });
}

uint16_t CWorkbookBuilder::ReadBof(CRecordReader& rd) {
    const uint16_t type = rd.Header().type;
    if (type == REC_BOF_B2) {
        const uint16_t substream = ReadBiff2Bof(rd);
        m_bBiff2Bof |= substream != 0;
        return substream;
    }
    if (type == REC_BOF_B3 || type == REC_BOF_B4) return ReadOldBof(rd);
    m_lastBofVersion = 0;
    if (type != REC_BOF) return 0;
    const uint16_t substream = ReadBof5(rd, m_lastBofVersion);
    // The globals' version is the workbook's: a BIFF5 workbook's sheets hold BIFF5 formulas
    // whatever their own BOF says.
    if (substream == BOF_GLOBALS && rd.Header().chained) m_globalsBofVersion = m_lastBofVersion;
    return substream;
}

bool CWorkbookBuilder::ReadBundleHeader(CRecordReader& rd, std::string& name) {
    if (rd.Header().length <= 5) return false;
    rd.Skip(4);
    std::string text;
    if (!ReadByteString(rd, 1, text, m_byteText) || !rd.AtEnd()) return false;
    name = std::move(text);
    return true;
}

bool CWorkbookBuilder::ReadCodePage(CRecordReader& rd) {
    // The genuine record stands near the start of the globals; a later match is taken for
    // bytes inside other data.
    if (rd.Header().length != 2 || m_bCodePageSeen) return false;
    uint16_t codePage = 0;
    if (!rd.U16(codePage)) return false;
    m_byteText.SelectCodePage(codePage);
    m_bCodePageSeen = true;
    return true;
}

bool CWorkbookBuilder::ReadDateMode(CRecordReader& rd) {
    // Reading a 1904 workbook's dates as 1900 ones moves them by four years, so bytes that
    // only look like the record never outweigh the record where the chain shows it.
    const DateModeFound found = rd.Header().chained ? DateModeFound::Chained : DateModeFound::Unchained;
    if (rd.Header().length != 2 || found <= m_dateModeFound) return false;
    uint16_t mode = 0;
    if (!rd.U16(mode) || mode > 1) return false;
    m_bDate1904 = mode == 1;
    m_dateModeFound = found;
    return true;
}
