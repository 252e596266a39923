#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What the workbook globals say about references to other sheets: the names of all sheets
/// in the order their BOUNDSHEET records give them (charts and macro sheets included, since
/// references count them), the SUPBOOK list and the EXTERNSHEET table of BIFF8. A reference
/// resolves only when every part it goes through was read from an intact record chain; a
/// workbook whose globals are damaged leaves its 3-D references unresolved, never pointing
/// at a different sheet.
class CSheetReferences {
public:
    /// One EXTERNSHEET entry: a SUPBOOK and a range of that book's sheets.
    struct ExternSheet {
        uint16_t supBook = 0;
        uint16_t firstTab = 0;
        uint16_t lastTab = 0;
    };

    void Clear();
    /// A BOUNDSHEET's sheet name, in record order; chained says it stood in an intact chain.
    void AddTab(std::string name, bool chained);
    /// What a SUPBOOK stands for: this workbook itself, the add-in functions, or anything else
    /// (another workbook, DDE and OLE links).
    enum class SupBookKind : uint8_t { Internal, AddIn, Other };
    /// A SUPBOOK, in record order.
    void AddSupBook(SupBookKind kind, bool chained);
    /// An EXTERNNAME of the last SUPBOOK, in record order; none for one whose name was not read.
    void AddExternName(std::optional<std::string> name, bool chained);
    /// The EXTERNSHEET table; a second one makes the table unknown.
    void SetExternSheets(std::vector<ExternSheet> entries, bool chained);

    /// The sheet prefix ("Sheet1!", "'Jan 1:Dec 1'!") of a BIFF8 3-D reference through
    /// EXTERNSHEET entry index; none when it names another workbook, a deleted sheet, a
    /// sheet past the list, or goes through parts that were not recovered intact.
    std::optional<std::string> PrefixOfExternSheet(uint16_t index) const;
    /// The sheet prefix of a BIFF5/BIFF7 reference to this workbook's sheets firstTab to
    /// lastTab; none as for PrefixOfExternSheet.
    std::optional<std::string> PrefixOfTabs(uint16_t firstTab, uint16_t lastTab) const;
    /// The name of sheet tab (0-based, in BOUNDSHEET order); none past the list or when the
    /// list was not recovered intact.
    std::optional<std::string> TabName(uint16_t tab) const;
    /// True while every BOUNDSHEET came from the intact record chain, so that a tab's place counts.
    bool TabsIntact() const { return m_bTabsIntact; }
    /// True when EXTERNSHEET entry index, recovered intact, names sheets this workbook deleted.
    bool IsDeletedSheetEntry(uint16_t index) const;
    /// True when EXTERNSHEET entry index goes through this workbook's own SUPBOOK, as the
    /// external names of its own defined names do.
    bool IsOwnBookEntry(uint16_t index) const;

    /// The add-in function that external name index (1-based) of EXTERNSHEET entry `entry`
    /// names; none unless the entry goes through the add-in SUPBOOK and all of it was
    /// recovered intact.
    std::optional<std::string> AddInFunction(uint16_t entry, uint16_t index) const;

    /// A NAME record, in record order: its name, the sheet it belongs to (1-based tab, 0 for the
    /// workbook) and whether its formula was recovered.
    struct Name {
        std::string text;
        uint16_t scope = 0;
        bool recovered = false;
        /// A hidden name by which formulas call a later version's function.
        bool futureFunction = false;
        /// Read from a NAME record of BIFF2 to BIFF4, whose indexes only those versions'
        /// formulas count.
        bool oldVersion = false;
    };
    /// Notes a NAME record; none for one whose name could not be read, which still takes its
    /// place in the count.
    void AddName(std::optional<Name> name, bool chained);
    /// The number of NAME records noted so far.
    size_t NameCount() const { return m_names.size(); }
    /// Marks the formula of name index (0-based) as recovered after all, once the sheet list
    /// it needed was read.
    void RecoverName(size_t index);
    /// Puts the indexes of all names in doubt: a BIFF4 workbook counts the names of each of
    /// its sheets on their own, which one list cannot tell apart.
    void DoubtNameIndexes() { m_bNamesIntact = false; }
    /// How many sheets, charts included, the BOUNDSHEET records named so far.
    size_t TabCount() const { return m_tabs.size(); }
    /// The scope formulas rendered next stand in: 0 for a name of the workbook, a sheet's
    /// 1-based tab, UNKNOWN_SCOPE for a sheet that is not in the list.
    static constexpr uint16_t UNKNOWN_SCOPE = 0xFFFF;
    void SetFormulaScope(uint16_t scope) { m_formulaScope = scope; }
    uint16_t FormulaScope() const { return m_formulaScope; }
    /// The 1-based tab of the sheet called name; UNKNOWN_SCOPE when the list has none.
    uint16_t ScopeOfSheet(std::string_view name) const;
    /// The text of defined name index (1-based, as formulas count them), as a formula of the
    /// current scope writes it; none when it was not recovered, is past the list, the list
    /// did not come from an intact record chain, or the text alone would find another name
    /// there: a name of another sheet, or a workbook name hidden by one of the scope's own.
    /// oldVersion says the formula is of BIFF2 to BIFF4, which count only those versions' names.
    std::optional<std::string> NameText(uint16_t index, bool oldVersion = false) const;
    /// The later version's function ("_xlfn.CONCAT") that defined name index calls; none when
    /// it is no such name or the names were not recovered intact.
    std::optional<std::string> FutureFunction(uint16_t index) const;

private:
    /// The SUPBOOK of EXTERNSHEET entry index when the table and the SUPBOOKs are intact.
    std::optional<uint16_t> SupBookOf(uint16_t index) const;

    std::vector<std::string> m_tabs;
    bool m_bTabsIntact = true;
    std::vector<SupBookKind> m_supBookKinds;
    std::vector<std::vector<std::optional<std::string>>> m_externNames;  // for each SUPBOOK
    std::vector<bool> m_externNamesIntact;
    bool m_bSupBooksIntact = true;
    std::vector<ExternSheet> m_externSheets;
    bool m_bExternSheetsKnown = false;
    bool m_bExternSheetsIntact = true;
    std::vector<std::optional<Name>> m_names;
    bool m_bNamesIntact = true;
    uint16_t m_formulaScope = UNKNOWN_SCOPE;
};
