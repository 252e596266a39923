#include <algorithm>

#include "recovery/FieldRead.h"
#include "recovery/SstBuckets.h"
#include "storage/FileEx.h"
#include "recovery/WorkbookBuilder.h"

namespace {

/// SST strings decoded without filling the record exactly are still taken from this many on:
/// a table cut short by damage is worth more than nothing.
constexpr size_t SST_TRUSTED_COUNT = 8;

/// One attempt at a BOUNDSHEET: the name as a BIFF8 unicode string (asUnicode) or as a byte
/// string. Fills entry and returns true only for a worksheet that fills the record exactly.
bool ReadBoundSheetAs(CFileEx& rd, const RecordHeader& hdr, bool asUnicode, CTextCodec& codec, SheetEntry& entry) {
    if (hdr.length < 7) return false;
    uint32_t left = hdr.length, position = 0;
    uint8_t visibility = 0, sheetType = 0;
    if (!ReadU32(rd, position, left) || !ReadU8(rd, visibility, left) || !ReadU8(rd, sheetType, left)) return false;
    if (visibility > 2 || sheetType != 0) return false;
    std::string name;
    const bool decoded = asUnicode ? ReadUnicodeString(rd, 1, name, left) : ReadByteString(rd, 1, name, left, codec);
    if (!decoded || left != 0 || name.empty() || position == 0) return false;
    entry = {std::move(name), position};
    return true;
}

/// True for the substream types a BOF record of type 0x0809 may carry.
bool IsBofSubstream(uint16_t type) {
    return type == BOF_GLOBALS || type == BOF_MODULE || type == BOF_WORKSHEET || type == BOF_CHART ||
           type == BOF_MACRO_SHEET || type == BOF_WORKSPACE;
}

/// The substream type of a BIFF3/BIFF4 BOF (6 bytes), which knows no globals or module; 0 otherwise.
uint16_t ReadOldBof(CFileEx& rd, const RecordHeader& hdr) {
    uint32_t left = hdr.length;
    uint16_t version = 0, type = 0;
    if (hdr.length != 6 || !ReadU16(rd, version, left) || !ReadU16(rd, type, left)) return 0;
    const bool known = type == BOF_WORKSHEET || type == BOF_CHART || type == BOF_MACRO_SHEET || type == BOF_WORKSPACE;
    return known ? type : 0;
}

/// The substream type of a BIFF2 BOF (version and type, 4 bytes); 0 otherwise.
uint16_t ReadBiff2Bof(CFileEx& rd, const RecordHeader& hdr) {
    uint32_t left = hdr.length;
    uint16_t version = 0, type = 0;
    if (hdr.length != 4 || !ReadU16(rd, version, left) || !ReadU16(rd, type, left)) return 0;
    return type == BOF_WORKSHEET || type == BOF_CHART || type == BOF_MACRO_SHEET ? type : 0;
}

/// The substream type of a BIFF5-BIFF8 BOF (8 or 16 bytes); 0 otherwise.
uint16_t ReadBof5(CFileEx& rd, const RecordHeader& hdr) {
    if (hdr.length != 8 && hdr.length != 16) return 0;
    uint32_t left = hdr.length;
    uint16_t version = 0, type = 0, build = 0, year = 0;
    if (!ReadU16(rd, version, left) || !ReadU16(rd, type, left) || !IsBofSubstream(type)) return 0;
    // The short form must hold its build fields; the long form is taken on its length.
    if (hdr.length == 8 && (!ReadU16(rd, build, left) || !ReadU16(rd, year, left))) return 0;
    return type;
}

}  // namespace

void CWorkbookBuilder::ClearRecovered() {
    m_sharedStrings.clear();
    m_sharedStringsDeclared = 0;
    m_sheetList.clear();
    m_byteText.SelectCodePage(CTextCodec::CODEPAGE_WINDOWS_1252);
    m_bCodePageSeen = false;
    m_dateModeFound = DateModeFound::Missing;
    m_bDate1904 = false;
    m_formatCatalog.Clear();
}

bool CWorkbookBuilder::ReadSharedStrings(CFileEx& rd, const RecordHeader& hdr) {
    if (hdr.length <= 8) return false;
    const uint32_t sstStart = rd.GetPosition() - 4;
    uint32_t left = hdr.length, total = 0, unique = 0;
    if (!ReadU32(rd, total, left) || !ReadU32(rd, unique, left) || total < unique) return false;
    // The list grows only by decoded strings, each of which consumed bytes of the file, so a
    // huge unique count cannot make it large.
    std::vector<std::string> strings;
    for (uint32_t i = 0; i < unique; ++i) {
        std::string text;
        if (!ReadUnicodeString(rd, 2, text, left)) break;
        strings.push_back(std::move(text));
    }
    const bool readWhole = left == 0 || strings.size() >= SST_TRUSTED_COUNT;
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

bool CWorkbookBuilder::ReadBoundSheet(CFileEx& rd, const RecordHeader& hdr) {
    const uint32_t start = rd.GetPosition();
    SheetEntry entry;
    if (!ReadBoundSheetAs(rd, hdr, true, m_byteText, entry)) {
        rd.Seek(start, CFileEx::SEEK_FROM_START);
        if (!ReadBoundSheetAs(rd, hdr, false, m_byteText, entry)) return false;
    }
    m_sheetList.push_back(std::move(entry));
    return true;
}

void CWorkbookBuilder::SortSheetList() {
    std::stable_sort(m_sheetList.begin(), m_sheetList.end(),
                     [](const SheetEntry& a, const SheetEntry& b) { return a.position < b.position; });
}

uint16_t CWorkbookBuilder::ReadBof(CFileEx& rd, const RecordHeader& hdr) {
    if (hdr.type == REC_BOF_B2) return ReadBiff2Bof(rd, hdr);
    if (hdr.type == REC_BOF_B3 || hdr.type == REC_BOF_B4) return ReadOldBof(rd, hdr);
    if (hdr.type == REC_BOF) return ReadBof5(rd, hdr);
    return 0;
}

bool CWorkbookBuilder::ReadBundleHeader(CFileEx& rd, const RecordHeader& hdr, std::string& name) {
    if (hdr.length <= 5) return false;
    rd.Seek(4, CFileEx::SEEK_FROM_CURRENT);
    uint32_t left = hdr.length - 4u;
    std::string text;
    if (!ReadByteString(rd, 1, text, left, m_byteText) || left != 0) return false;
    name = std::move(text);
    return true;
}

bool CWorkbookBuilder::ReadCodePage(CFileEx& rd, const RecordHeader& hdr) {
    // The genuine record stands near the start of the globals; a later match is taken for
    // bytes inside other data.
    if (hdr.length != 2 || m_bCodePageSeen) return false;
    uint32_t left = hdr.length;
    uint16_t codePage = 0;
    if (!ReadU16(rd, codePage, left)) return false;
    m_byteText.SelectCodePage(codePage);
    m_bCodePageSeen = true;
    return true;
}

bool CWorkbookBuilder::ReadDateMode(CFileEx& rd, const RecordHeader& hdr) {
    // Reading a 1904 workbook's dates as 1900 ones moves them by four years, so bytes that
    // only look like the record never outweigh the record where the chain shows it.
    const DateModeFound found = hdr.chained ? DateModeFound::Chained : DateModeFound::Unchained;
    if (hdr.length != 2 || found <= m_dateModeFound) return false;
    uint32_t left = hdr.length;
    uint16_t mode = 0;
    if (!ReadU16(rd, mode, left) || mode > 1) return false;
    m_bDate1904 = mode == 1;
    m_dateModeFound = found;
    return true;
}
