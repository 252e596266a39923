#include "writer/xls/XlsSave.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_map>

#include "biff/FunctionTable.h"
#include "biff/NameRecord.h"
#include "common/EngineError.h"
#include "common/Utf8.h"
#include "storage/OutputFile.h"
#include "writer/formula/FormulaCompiler.h"
#include "writer/formula/FormulaParser.h"
#include "writer/model/Workbook.h"
#include "writer/xls/XlsWriter.h"

namespace {

const char* XlsErrorText(XlsError error) {
    switch (error) {
        case XLS_SHEET_COUNT: return "the workbook has no sheet or too many";
        case XLS_BAD_SHEET_NAME: return "a sheet name cannot be stored";
        case XLS_CELL_OUT_OF_RANGE: return "a cell lies beyond 65536 rows and 256 columns";
        case XLS_DUPLICATE_CELL: return "two cells share one place";
        case XLS_BAD_VALUE: return "a value cannot be stored";
        case XLS_TEXT_TOO_LONG: return "a text is longer than 32767 characters";
        case XLS_BAD_FORMULA: return "a formula is too long";
        case XLS_BAD_ARRAY: return "an array formula does not fit its range";
        case XLS_BAD_EXTERN_SHEET: return "a formula names a sheet that does not exist";
        case XLS_BAD_NAME: return "a defined name cannot be stored";
        case XLS_TOO_LARGE: return "the workbook holds more than a .xls file can";
        case XLS_WRITE_FAILED: return "the file cannot be written";
        case XLS_OK: break;
    }
    return "unknown fault";
}

CXlsTokens View(const CompiledFormula& compiled) {
    return {compiled.rgce, compiled.rgcb};
}

/// The index of the sheet called name, or DELETED when the workbook has none of that name.
uint16_t SheetIndex(const CWorkbook& workbook, const std::string& name) {
    for (size_t i = 0; i < workbook.WorksheetCount(); ++i) {
        if (workbook.SheetAt(i).GetName() == name) return uint16_t(i);
    }
    return CXlsExternSheet::DELETED;
}

/// The EXTERNSHEET entry of a range of sheets, or of the add-in functions; DELETED when an end is not a sheet of the
/// workbook (renamed or never made) or the ends come in the wrong order.
CXlsExternSheet ExternSheetOf(const CWorkbook& workbook, const CSheetRanges::Range& range) {
    if (CSheetRanges::IsAddIns(range)) return {0, 0, true};
    const uint16_t first = SheetIndex(workbook, range.first);
    const uint16_t last = range.second.empty() ? first : SheetIndex(workbook, range.second);
    if (first == CXlsExternSheet::DELETED || last == CXlsExternSheet::DELETED || first > last)
        return {CXlsExternSheet::DELETED, CXlsExternSheet::DELETED};
    return {first, last};
}

/// The formula of the name of a later version's function: #NAME?, as Excel writes it.
constexpr uint8_t FUTURE_FUNCTION_FORMULA[] = {0x1C, 0x1D};

/// The workbook's defined names as the file holds them: the names that can be stored,
/// numbered in order, with their formulas compiled. A name is left out when its sheet is
/// gone, its formula cannot be stored or names a sheet the workbook does not have, or it uses
/// a name that is left out: formulas using it keep their results.
class CNamePlan {
public:
    CNamePlan(const CWorkbook& workbook, CSheetRanges& sheetRanges)
        : m_workbook(workbook), m_sheetRanges(sheetRanges), m_numbers(workbook.DefinedNames().size()),
          m_formulas(m_numbers.size()), m_records(m_numbers.size()) {
        std::vector<bool> kept;
        for (size_t i = 0; i < m_numbers.size(); ++i) kept.push_back(i < 0xFFFF && IsPlaceable(i));
        // Each round that leaves a name out renumbers the rest: at most one round a name.
        while (!NumberKept(kept)) {
        }
    }

    /// How a formula on sheet (empty for one of the whole workbook) finds its names' numbers.
    NameNumbering NumberingFor(std::string sheet) const {
        return [this, sheet = std::move(sheet)](std::string_view text) { return Number(text, sheet); };
    }

    /// The NAME records, in number order: the defined names kept, then the names of the later
    /// versions' functions that formulas call.
    std::vector<CXlsName> Records() const {
        std::vector<CXlsName> records;
        for (size_t i = 0; i < m_numbers.size(); ++i) {
            if (m_numbers[i] != 0) records.push_back(m_records[i]);
        }
        for (const std::string& function : m_futureFunctions)
            records.push_back({function, false, true, true, 0, {FUTURE_FUNCTION_FORMULA, {}}});
        return records;
    }

private:
    /// False for a name whose sheet is gone or whose built-in meaning has no code.
    bool IsPlaceable(size_t i) const {
        const CDefinedName& name = m_workbook.DefinedNames()[i];
        return (name.scopeSheet.empty() || SheetIndex(m_workbook, name.scopeSheet) != CXlsExternSheet::DELETED) &&
               (!name.builtIn || BuiltInNameCode(name.name));
    }

    /// Numbers the kept names and compiles their formulas; false when one of them cannot be
    /// stored, which is then no longer kept.
    bool NumberKept(std::vector<bool>& kept) {
        uint16_t next = 0;
        for (size_t i = 0; i < kept.size(); ++i) m_numbers[i] = kept[i] ? ++next : 0;
        bool complete = true;
        for (size_t i = 0; i < kept.size(); ++i) {
            if (kept[i] && !Compile(i)) kept[i] = false, complete = false;
        }
        return complete;
    }

    bool Compile(size_t i) {
        const CDefinedName& name = m_workbook.DefinedNames()[i];
        try {
            const NameNumbering numbering = NumberingFor(name.scopeSheet);
            m_formulas[i] = CompileFormula(CFormulaParser::Parse(name.formula), FormulaKind::Name, &m_sheetRanges,
                                           &numbering);
        } catch (const CEngineException&) {
            return false;
        }
        const auto sheetKnown = [this](uint16_t range) {
            return ExternSheetOf(m_workbook, m_sheetRanges.Ranges()[range]).m_nFirstSheet != CXlsExternSheet::DELETED;
        };
        const std::optional<uint8_t> code = BuiltInNameCode(name.name);
        m_records[i] = {name.builtIn ? std::string(1, char(*code)) : name.name, name.builtIn, name.hidden, false,
                        uint16_t(name.scopeSheet.empty() ? 0 : SheetIndex(m_workbook, name.scopeSheet) + 1),
                        View(m_formulas[i])};
        return std::ranges::all_of(m_formulas[i].sheetRanges, sheetKnown) && FitsNameRecord(m_records[i]);
    }

    /// The number of the name text means on sheet: a name of that sheet hides a name of the
    /// whole workbook spelt the same. None when neither exists or the one meant is left out.
    std::optional<uint16_t> Number(std::string_view text, const std::string& sheet) const {
        if (IsFutureFunctionName(text)) return FutureFunctionNumber(text);
        const std::vector<CDefinedName>& names = m_workbook.DefinedNames();
        for (const std::string_view scope : {std::string_view(sheet), std::string_view()}) {
            for (size_t i = 0; i < names.size(); ++i) {
                if (!EqualIgnoringCase(names[i].name, text) || !EqualIgnoringCase(names[i].scopeSheet, scope)) continue;
                return m_numbers[i] != 0 ? std::optional<uint16_t>(m_numbers[i]) : std::nullopt;
            }
        }
        return std::nullopt;
    }

    /// The number of the name a later version's function is called by, added when new: after
    /// every kept defined name. None when the numbers run out.
    std::optional<uint16_t> FutureFunctionNumber(std::string_view text) const {
        const size_t kept = size_t(std::ranges::count_if(m_numbers, [](uint16_t n) { return n != 0; }));
        auto found = std::ranges::find_if(m_futureFunctions, [&](const std::string& f) { return EqualIgnoringCase(f, text); });
        if (found == m_futureFunctions.end()) {
            if (kept + m_futureFunctions.size() >= 0xFFFF) return std::nullopt;
            found = m_futureFunctions.insert(m_futureFunctions.end(), std::string(text));
        }
        return uint16_t(kept + size_t(found - m_futureFunctions.begin()) + 1);
    }

    const CWorkbook& m_workbook;
    CSheetRanges& m_sheetRanges;
    std::vector<uint16_t> m_numbers;  // each name's place among the records; 0 when left out
    // Formulas compiled after the plan was made still add to these: their numbers follow the names'.
    mutable std::vector<std::string> m_futureFunctions;
    std::vector<CompiledFormula> m_formulas;
    std::vector<CXlsName> m_records;
};

/// A worksheet read by the writer where it stands: its cells as views of the sheet's own.
/// Formulas keep the tokens made when they were put; the few made without them (a workbook
/// not bound for .xls then) are compiled here.
class CWorksheetSource final : public CXlsSheetSource {
public:
    /// Late compiles add their ranges of sheets to sheetRanges; named says, once every
    /// range has been looked up, which ranges name sheets of the workbook. Formulas using
    /// defined names are compiled again with the numbers names get in the file.
    CWorksheetSource(const CWorksheet& sheet, CSheetRanges& sheetRanges, const std::vector<bool>& named,
                     const CNamePlan& names)
        : m_sheet(sheet), m_name(sheet.GetName()), m_sheetRanges(sheetRanges), m_named(named),
          m_numbering(names.NumberingFor(m_name)) {
        sheet.StoredCells().ForEach([this](const StoredCell& cell) {
            if (cell.kind != CellKind::Formula) return;
            const CompiledFormula& tokens = m_sheet.FormulaTokens(cell.index);
            if (tokens.rgce.empty() || tokens.usesNames) CompileLate(cell.index);
        });
        for (const ArrayFormula& a : sheet.Arrays()) {
            if (a.tokens.rgce.empty()) m_lateArrays.emplace(&a, Compile(a.text, FormulaKind::Array));
        }
        for (const auto& [first, link] : sheet.Hyperlinks()) m_links.push_back(link);
        for (const auto& [cell, comment] : sheet.Comments()) m_comments.push_back(comment);
    }

    std::string_view Name() const override { return m_name; }
    std::unique_ptr<CXlsCellCursor> Cells() const override { return std::make_unique<CCursor>(*this); }
    size_t ArrayCount() const override { return m_sheet.Arrays().size(); }
    CXlsArrayView Array(size_t index) const override {
        const ArrayFormula& a = m_sheet.Arrays()[index];
        const auto late = m_lateArrays.find(&a);
        return {uint16_t(a.range.firstRow), uint16_t(a.range.lastRow), uint16_t(a.range.firstColumn),
                uint16_t(a.range.lastColumn), View(late != m_lateArrays.end() ? late->second : a.tokens)};
    }
    CXlsValue ArrayResult(size_t index, uint16_t row, uint16_t col) const override {
        const auto& results = m_sheet.Arrays()[index].results;
        const auto found = results.find(uint64_t(row) << 16 | col);
        return found != results.end() ? CXlsValue::Of(found->second) : CXlsValue{};
    }
    uint16_t ArrayCellFormat(size_t index, uint16_t row, uint16_t col) const override {
        return m_sheet.Arrays()[index].FormatAt(uint64_t(row) << 16 | col);
    }
    CXlsSheetLayout Layout() const override {
        return {m_sheet.ColumnWidths(), m_sheet.MergedRanges(), m_sheet.FrozenRows(), m_sheet.FrozenColumns(),
                m_sheet.Visibility(), m_sheet.RowHeights(), m_links, m_sheet.TabColour(), m_comments,
                m_sheet.Defaults()};
    }

private:
    /// The cells in order; a formula that cannot be compiled keeps its cell through its
    /// last known result, and loses it without one.
    class CCursor final : public CXlsCellCursor {
    public:
        explicit CCursor(const CWorksheetSource& source) : m_source(source), m_cells(source.m_sheet.StoredCells()) {}
        bool Next(CXlsCellView& view) override {
            while (const StoredCell* cell = m_cells.Next()) {
                if (m_source.Describe(*cell, view)) return true;
            }
            return false;
        }

    private:
        const CWorksheetSource& m_source;
        CCellStore::CReader m_cells;
    };

    CompiledFormula Compile(const std::string& text, FormulaKind kind) const {
        return CompileFormula(CFormulaParser::Parse(text), kind, &m_sheetRanges, &m_numbering);
    }

    void CompileLate(uint32_t formula) {
        try {
            m_lateFormulas.emplace(formula, Compile(m_sheet.FormulaText(formula), FormulaKind::Cell));
        } catch (const CEngineException&) {
            m_lateFormulas.emplace(formula, CompiledFormula{});  // none: the result stands in
        }
    }

    /// The view of a stored cell; false when it is left out.
    bool Describe(const StoredCell& cell, CXlsCellView& view) const {
        view = {uint16_t(cell.row), cell.column, false, {}, {}, cell.format};
        switch (cell.kind) {
            case CellKind::Blank: return true;
            case CellKind::Number: view.value = {CCellValue::VT_R8, cell.number, 0, {}}; return true;
            case CellKind::Text:
                view.value = {CCellValue::VT_BSTR, 0, 0, m_sheet.Workbook().Text(cell.index), cell.index};
                return true;
            case CellKind::Boolean: view.value = {CCellValue::VT_BOOL, 0, cell.code, {}}; return true;
            case CellKind::Error: view.value = {CCellValue::VT_ERROR, 0, cell.code, {}}; return true;
            case CellKind::Formula: return DescribeFormula(cell.index, view);
        }
        return false;
    }

    bool DescribeFormula(uint32_t formula, CXlsCellView& view) const {
        view.value = CXlsValue::Of(m_sheet.FormulaResult(formula));
        const auto late = m_lateFormulas.find(formula);
        const CompiledFormula& tokens = late != m_lateFormulas.end() ? late->second : m_sheet.FormulaTokens(formula);
        // A formula naming a sheet the workbook no longer has keeps its result instead.
        if (tokens.rgce.empty() || !NamesOnlyKnownSheets(tokens)) return view.value.kind != CCellValue::VT_EMPTY;
        view.isFormula = true;
        view.formula = View(tokens);
        return true;
    }

    bool NamesOnlyKnownSheets(const CompiledFormula& tokens) const {
        return std::ranges::all_of(tokens.sheetRanges, [this](uint16_t range) { return m_named[range]; });
    }

    const CWorksheet& m_sheet;
    std::string m_name;
    CSheetRanges& m_sheetRanges;
    const std::vector<bool>& m_named;
    NameNumbering m_numbering;
    std::unordered_map<uint32_t, CompiledFormula> m_lateFormulas;
    std::unordered_map<const ArrayFormula*, CompiledFormula> m_lateArrays;
    std::vector<CHyperlink> m_links;  // the sheet's hyperlinks, in one row for the layout
    std::vector<CCellComment> m_comments;  // and its comments
};

}  // namespace

void WriteXls(const CWorkbook& workbook, const std::string& path) {
    CSheetRanges sheetRanges = workbook.SheetRanges();
    std::vector<bool> named;
    std::vector<CWorksheetSource> sheets;
    sheets.reserve(workbook.WorksheetCount());
    CXlsBook book;
    book.date1904 = workbook.Date1904();
    book.openingSheet = workbook.OpeningSheet();
    if (workbook.IsFormatted()) {
        book.formatted = true;
        book.defaultFont = workbook.DefaultFont();
        book.palette = workbook.GetPalette();
        book.formats = workbook.Formats();
    }
    const CNamePlan names(workbook, sheetRanges);
    for (size_t i = 0; i < workbook.WorksheetCount(); ++i)
        book.sheets.push_back(&sheets.emplace_back(workbook.SheetAt(i), sheetRanges, named, names));
    // The sheets' formulas have named the later versions' functions they call.
    const std::vector<CXlsName> nameRecords = names.Records();
    book.names = nameRecords;
    // Only now is every sheet known, and every range the formulas name.
    std::vector<CXlsExternSheet> externSheets;
    for (const CSheetRanges::Range& range : sheetRanges.Ranges()) {
        externSheets.push_back(ExternSheetOf(workbook, range));
        named.push_back(externSheets.back().m_nFirstSheet != CXlsExternSheet::DELETED);
    }
    book.externSheets = externSheets;
    book.addInFunctions = sheetRanges.AddInFunctions();
    const XlsError error = WriteXlsFile(path, book);
    if (error == XLS_WRITE_FAILED && errno != 0) throw CEngineException(WriteErrorText(errno, path));
    if (error != XLS_OK) throw CEngineException(std::string("cannot save the workbook: ") + XlsErrorText(error));
}
