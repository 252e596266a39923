#include "recovery/SheetReferences.h"

#include "biff/SheetPrefix.h"
#include "recovery/RecordReader.h"
#include "recovery/WorkbookBuilder.h"

namespace {

/// The marker a SUPBOOK holds in place of a file name when it stands for its own workbook.
constexpr uint16_t SUPBOOK_SELF = 0x0401;
/// The sheet index an EXTERNSHEET entry keeps once its sheet was deleted.
constexpr uint16_t DELETED_TAB = 0xFFFF;

}  // namespace

void CSheetReferences::Clear() {
    *this = CSheetReferences();
}

void CSheetReferences::AddTab(std::string name, bool chained) {
    m_tabs.push_back(std::move(name));
    m_bTabsIntact = m_bTabsIntact && chained;
}

void CSheetReferences::AddSupBook(bool internal, bool chained) {
    m_supBookIsInternal.push_back(internal);
    m_bSupBooksIntact = m_bSupBooksIntact && chained;
}

void CSheetReferences::SetExternSheets(std::vector<ExternSheet> entries, bool chained) {
    // Two tables cannot both be the workbook's: neither can be trusted.
    m_bExternSheetsIntact = m_bExternSheetsIntact && chained && !m_bExternSheetsKnown;
    m_bExternSheetsKnown = true;
    m_externSheets = std::move(entries);
}

std::optional<std::string> CSheetReferences::PrefixOfExternSheet(uint16_t index) const {
    if (!IsOwnBookEntry(index)) return std::nullopt;
    const ExternSheet& entry = m_externSheets[index];
    return PrefixOfTabs(entry.firstTab, entry.lastTab);
}

bool CSheetReferences::IsOwnBookEntry(uint16_t index) const {
    if (!m_bExternSheetsKnown || !m_bExternSheetsIntact || !m_bSupBooksIntact || index >= m_externSheets.size())
        return false;
    const uint16_t supBook = m_externSheets[index].supBook;
    return supBook < m_supBookIsInternal.size() && m_supBookIsInternal[supBook];
}

bool CSheetReferences::IsDeletedSheetEntry(uint16_t index) const {
    // Only the deleted marker counts: a tab past the list may be a damaged entry.
    return IsOwnBookEntry(index) && m_externSheets[index].firstTab == DELETED_TAB &&
           m_externSheets[index].lastTab == DELETED_TAB;
}

std::optional<std::string> CSheetReferences::TabName(uint16_t tab) const {
    if (!m_bTabsIntact || tab >= m_tabs.size()) return std::nullopt;
    return m_tabs[tab];
}

void CSheetReferences::AddName(std::optional<std::string> text, bool chained) {
    m_names.push_back(std::move(text));
    m_bNamesIntact = m_bNamesIntact && chained;
}

std::optional<std::string> CSheetReferences::NameText(uint16_t index) const {
    if (!m_bNamesIntact || index == 0 || index > m_names.size()) return std::nullopt;
    return m_names[index - 1];
}

std::optional<std::string> CSheetReferences::PrefixOfTabs(uint16_t firstTab, uint16_t lastTab) const {
    // Deleted sheets (0xFFFF), "no sheet" (0xFFFE) and sheets past the list all fall here.
    if (!m_bTabsIntact || firstTab > lastTab || lastTab >= m_tabs.size()) return std::nullopt;
    return SheetPrefix(m_tabs[firstTab], m_tabs[lastTab]);
}

bool CWorkbookBuilder::ReadSupBook(CRecordReader& rd) {
    // The own workbook's SUPBOOK is a sheet count and the marker; any other form (another
    // workbook, add-in functions, DDE and OLE links) holds more and is not this workbook.
    uint16_t sheetCount = 0, marker = 0;
    if (rd.Header().length < 4 || !rd.U16(sheetCount) || !rd.U16(marker)) return false;
    const bool internal = rd.AtEnd() && marker == SUPBOOK_SELF;
    m_sheetRefs.AddSupBook(internal, rd.Header().chained);
    return true;
}

bool CWorkbookBuilder::ReadExternSheet(CRecordReader& rd) {
    // BIFF8's form: a count and six bytes per entry. Older versions keep a sheet name here,
    // which never fits this layout exactly.
    uint16_t count = 0;
    if (!rd.U16(count) || rd.Left() > uint32_t(count) * 6) return false;
    // The list grows only by entries read, so a count the bytes do not back makes it no larger.
    std::vector<CSheetReferences::ExternSheet> entries;
    for (uint32_t i = 0; i < count; ++i) {
        CSheetReferences::ExternSheet entry;
        if (!rd.U16(entry.supBook) || !rd.U16(entry.firstTab) || !rd.U16(entry.lastTab)) return false;
        entries.push_back(entry);
    }
    if (!rd.AtEnd()) return false;
    m_sheetRefs.SetExternSheets(std::move(entries), rd.Header().chained);
    return true;
}
