/*
 * Keeps a workbook's worksheets, sheet names, cell formats and string table, and saves them.
 * Sheets are held by unique_ptr in display order; m_active picks one by position, while the
 * opening sheet is held by pointer, so inserting sheets does not move it. SaveAs picks the format
 * from the path's extension and writes through SaveByRename. Several calls first check that the
 * application still runs.
 */
#include "writer/model/Workbook.h"

#include <algorithm>

#include "common/EngineError.h"
#include "writer/model/Application.h"
#include "writer/model/SaveByRename.h"
#include "common/Utf8.h"
#include "writer/xls/XlsSave.h"
#include "writer/xlsx/XlsxWriter.h"

namespace {

constexpr size_t MAX_SHEET_NAME_CHARS = 31;
constexpr std::string_view FORBIDDEN_NAME_CHARS = ":\\/?*[]";

// A dot inside a folder name is no extension: "a.b/c" gives an empty result, and "Book.XLSX" gives
// ".xlsx".
std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return ext;
}

/// Why name cannot name any sheet, or null when it can.
const char* NameFault(const std::string& name) {
    if (name.empty()) return "it is empty";
    if (!IsValidUtf8(name)) return "it is not UTF-8 text";
    // Counts characters, not bytes: 31 two-byte characters, 62 bytes, still pass.
    if (CountCharacters(name) > MAX_SHEET_NAME_CHARS) return "it is longer than 31 characters";
    if (name.find_first_of(FORBIDDEN_NAME_CHARS) != std::string::npos)
        return "it holds one of : \\ / ? * [ ]";
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so only the single-byte
    // controls below 0x20 match.
    if (std::any_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x20; })) {
        return "it holds a control character";
    }
    // Such a name would make an .xlsx workbook unreadable.
    if (HoldsNonCharacter(name)) return "it holds U+FFFE or U+FFFF";
    if (name.front() == '\'' || name.back() == '\'') return "it begins or ends with an apostrophe";
    return nullptr;
}

}  // namespace

CWorkbook::CWorkbook(CApplication& application) : m_application(application) {
    m_sheets.push_back(std::make_unique<CWorksheet>(*this, NextDefaultName()));
}

CWorksheet& CWorkbook::Worksheets(int64_t index) {
    CheckRunning();
    // With three sheets, indexes 1 to 3 map to slots 0 to 2; 0 and 4 throw.
    if (index < 1 || uint64_t(index) > m_sheets.size()) throw CEngineException("no worksheet at that index");
    return *m_sheets[size_t(index - 1)];
}

CWorksheet& CWorkbook::ActiveSheet() {
    CheckRunning();
    return *m_sheets[m_active];
}

void CWorkbook::SetOpeningSheet(const CWorksheet& sheet) {
    m_openingSheet = &sheet;
}

size_t CWorkbook::OpeningSheet() const {
    const auto found = std::ranges::find_if(m_sheets, [this](const auto& s) { return s.get() == m_openingSheet; });
    // Falls back to the first sheet when none was chosen or the chosen one is not in the list.
    return found != m_sheets.end() ? size_t(found - m_sheets.begin()) : 0;
}

uint16_t CWorkbook::AddFormat(const CCellFormat& format) {
    // Both file formats number their cell formats in 16 bits, the .xls one in 12.
    constexpr size_t MAX_FORMATS = 4000;
    // Index 0 is the default look, so a full table answers 0; otherwise the first format added
    // returns 1.
    if (m_formats.size() >= MAX_FORMATS) return 0;
    m_formats.push_back(format);
    m_bFormatted = true;
    return uint16_t(m_formats.size());
}

void CWorkbook::SetDefaultFont(const CCellFont& font) {
    m_defaultFormat.font = font;
    m_bFormatted = true;
}

CWorksheet& CWorkbook::AddWorksheet(CWorksheet& after) {
    CheckRunning();
    const auto it =
        std::find_if(m_sheets.begin(), m_sheets.end(), [&](const auto& s) { return s.get() == &after; });
    if (it == m_sheets.end()) throw CEngineException("the sheet belongs to another workbook");
    // The new sheet goes just after `after`: adding after the first of three sheets puts it in
    // 0-based slot 1.
    const auto added = m_sheets.insert(it + 1, std::make_unique<CWorksheet>(*this, NextDefaultName()));
    m_active = size_t(added - m_sheets.begin());
    return **added;
}

SheetSize SheetSizeForPath(const std::string& path) {
    return LowerExtension(path) == ".xlsx" ? XLSX_SHEET_SIZE : BIFF8_SHEET_SIZE;
}

void CWorkbook::SaveAs(const std::string& path) {
    CheckRunning();
    // Only an .xlsx path gets the larger format; any other extension, or none, saves as .xls.
    if (SheetSizeForPath(path).rows == XLSX_SHEET_SIZE.rows) {
        SaveByRename(path, [this](const std::string& temporary) { m_saveNotes = WriteXlsx(*this, temporary); });
        return;
    }
    // Each sheet is checked before a temporary file is created, so a sheet too large for .xls
    // leaves nothing on disk.
    for (const auto& sheet : m_sheets) {
        if (!sheet->FitsIn(BIFF8_SHEET_SIZE)) {
            throw CEngineException("sheet " + sheet->GetName() +
                                   " has cells beyond the 65536 rows and 256 columns of a .xls workbook");
        }
    }
    SaveByRename(path, [this](const std::string& temporary) { WriteXls(*this, temporary); });
}

void CWorkbook::CheckSheetName(const std::string& name, const CWorksheet& sheet) const {
    if (const char* fault = NameFault(name))
        throw CEngineException("sheet name refused: " + std::string(fault));
    // IsNameUsed skips the sheet itself, so a sheet may take its own name in a different case.
    if (IsNameUsed(name, &sheet))
        throw CEngineException("sheet name refused: another sheet is named " + name);
}

uint32_t CWorkbook::InternText(std::string_view text) {
    // A new text is copied into m_texts, a deque whose elements keep their address as it grows,
    // and the index keeps a view of that copy.
    return m_textIndex.Intern(text, [this](std::string_view fresh) -> std::string_view {
        return m_texts.emplace_back(fresh);
    });
}

void CWorkbook::CheckRunning() const {
    m_application.CheckRunning();
}

std::string CWorkbook::NextDefaultName() {
    for (;;) {
        // The number only rises: after Sheet1 to Sheet3, if a sheet was renamed Sheet4, the next
        // default is Sheet5.
        std::string name = "Sheet" + std::to_string(++m_lastDefaultNumber);
        if (!IsNameUsed(name, nullptr)) return name;
    }
}

bool CWorkbook::IsNameUsed(std::string_view name, const CWorksheet* except) const {
    return std::any_of(m_sheets.begin(), m_sheets.end(), [&](const auto& s) {
        return s.get() != except && EqualIgnoringCase(s->GetName(), name);
    });
}
