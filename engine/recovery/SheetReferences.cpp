#include "recovery/SheetReferences.h"

#include <algorithm>

#include "biff/SheetPrefix.h"
#include "common/Utf8.h"
#include "recovery/FieldRead.h"
#include "recovery/RecordReader.h"
#include "recovery/WorkbookBuilder.h"

namespace {

/// The marker a SUPBOOK holds in place of a file name when it stands for its own workbook.
constexpr uint16_t SUPBOOK_SELF = 0x0401;
/// The marker of the SUPBOOK that add-in functions' external names belong to.
constexpr uint16_t SUPBOOK_ADD_IN = 0x3A01;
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

void CSheetReferences::AddSupBook(SupBookKind kind, bool chained) {
    m_supBookKinds.push_back(kind);
    m_externNames.emplace_back();
    m_externNamesIntact.push_back(true);
    m_bSupBooksIntact = m_bSupBooksIntact && chained;
}

void CSheetReferences::AddExternName(std::optional<std::string> name, bool chained) {
    // One without a SUPBOOK in front belongs to no book that was read. One found outside
    // the record chain may be a real name out of place, or other bytes that look like one:
    // the last book's names can no longer be counted, and nothing else is in doubt.
    if (m_externNames.empty()) return;
    m_externNamesIntact.back() = m_externNamesIntact.back() && chained;
    m_externNames.back().push_back(std::move(name));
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

std::optional<uint16_t> CSheetReferences::SupBookOf(uint16_t index) const {
    if (!m_bExternSheetsKnown || !m_bExternSheetsIntact || !m_bSupBooksIntact || index >= m_externSheets.size())
        return std::nullopt;
    const uint16_t supBook = m_externSheets[index].supBook;
    return supBook < m_supBookKinds.size() ? std::optional<uint16_t>(supBook) : std::nullopt;
}

bool CSheetReferences::IsOwnBookEntry(uint16_t index) const {
    const std::optional<uint16_t> supBook = SupBookOf(index);
    return supBook && m_supBookKinds[*supBook] == SupBookKind::Internal;
}

std::optional<std::string> CSheetReferences::AddInFunction(uint16_t entry, uint16_t index) const {
    const std::optional<uint16_t> supBook = SupBookOf(entry);
    if (!supBook || m_supBookKinds[*supBook] != SupBookKind::AddIn || !m_externNamesIntact[*supBook])
        return std::nullopt;
    const auto& names = m_externNames[*supBook];
    return index >= 1 && index <= names.size() ? names[index - 1] : std::nullopt;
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

void CSheetReferences::AddName(std::optional<Name> name, bool chained) {
    m_names.push_back(std::move(name));
    m_bNamesIntact = m_bNamesIntact && chained;
}

uint16_t CSheetReferences::ScopeOfSheet(std::string_view name) const {
    for (size_t tab = 0; m_bTabsIntact && tab < m_tabs.size() && tab < UNKNOWN_SCOPE - 1; ++tab) {
        if (m_tabs[tab] == name) return uint16_t(tab + 1);
    }
    return UNKNOWN_SCOPE;
}

void CSheetReferences::RecoverName(size_t index) {
    if (index < m_names.size() && m_names[index]) m_names[index]->recovered = true;
}

std::optional<std::string> CSheetReferences::NameText(uint16_t index, bool oldVersion) const {
    if (!m_bNamesIntact || index == 0 || index > m_names.size()) return std::nullopt;
    const std::optional<Name>& name = m_names[index - 1];
    if (!name || !name->recovered || name->oldVersion != oldVersion) return std::nullopt;
    if (name->scope == m_formulaScope) return name->text;
    // Another sheet's name needs that sheet in front, which formula text cannot give.
    if (name->scope != 0) return std::nullopt;
    const bool hidden = std::ranges::any_of(m_names, [&](const std::optional<Name>& other) {
        if (!other) return false;
        const bool inScope = m_formulaScope == UNKNOWN_SCOPE ? other->scope != 0 : other->scope == m_formulaScope;
        return inScope && EqualIgnoringCase(other->text, name->text);
    });
    return hidden ? std::nullopt : std::optional<std::string>(name->text);
}

std::optional<std::string> CSheetReferences::FutureFunction(uint16_t index) const {
    if (!m_bNamesIntact || index == 0 || index > m_names.size()) return std::nullopt;
    const std::optional<Name>& name = m_names[index - 1];
    return name && name->futureFunction ? std::optional<std::string>(name->text) : std::nullopt;
}

std::optional<std::string> CSheetReferences::PrefixOfTabs(uint16_t firstTab, uint16_t lastTab) const {
    // Deleted sheets (0xFFFF), "no sheet" (0xFFFE) and sheets past the list all fall here.
    if (!m_bTabsIntact || firstTab > lastTab || lastTab >= m_tabs.size()) return std::nullopt;
    return SheetPrefix(m_tabs[firstTab], m_tabs[lastTab]);
}

bool CWorkbookBuilder::ReadSupBook(CRecordReader& rd) {
    // The own workbook's SUPBOOK is a sheet count and a marker, as is the add-in functions'
    // (whose count is 1); any other form (another workbook, DDE and OLE links) holds more.
    using Kind = CSheetReferences::SupBookKind;
    uint16_t sheetCount = 0, marker = 0;
    if (rd.Header().length < 4 || !rd.U16(sheetCount) || !rd.U16(marker)) return false;
    Kind kind = Kind::Other;
    if (rd.AtEnd() && marker == SUPBOOK_SELF) kind = Kind::Internal;
    if (rd.AtEnd() && marker == SUPBOOK_ADD_IN && sheetCount == 1) kind = Kind::AddIn;
    m_sheetRefs.AddSupBook(kind, rd.Header().chained);
    return true;
}

bool CWorkbookBuilder::ReadExternName(CRecordReader& rd) {
    // Options, two reserved words, then the name's length and characters; the formula after
    // them is of no use here. Only the names are kept, their places are what formulas count.
    uint16_t options = 0;
    uint8_t length = 0;
    std::string name;
    const bool read = rd.U16(options) && rd.Skip(4, SPAN_SPLIT) && rd.U8(length) && length > 0 &&
                      ReadUnicodeChars(rd, length, name);
    m_sheetRefs.AddExternName(read ? std::optional<std::string>(std::move(name)) : std::nullopt,
                              rd.Header().chained);
    return read;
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
