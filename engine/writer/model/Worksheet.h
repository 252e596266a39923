#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "writer/formula/FormulaCompiler.h"
#include "writer/formula/FormulaTree.h"
#include "writer/model/CellStore.h"
#include "biff/CellFormat.h"
#include "biff/CellNotes.h"
#include "biff/CellValue.h"

class CWorkbook;
class CRange;

/// An array formula over a rectangle, stored once however large the rectangle is.
struct ArrayFormula {
    CellRect range;
    std::string text;
    /// The formula's BIFF8 tokens when they were made as it was put; empty otherwise.
    CompiledFormula tokens;
    /// The last known results of its cells, by row << 16 | column; most cells have none.
    std::map<uint64_t, CCellValue> results;
    /// The formats of its cells that have a look of their own, by row << 16 | column.
    std::map<uint64_t, uint16_t> formats;
    /// The format of the cell at key: its own, else 0, the default look.
    uint16_t FormatAt(uint64_t key) const {
        const auto found = formats.find(key);
        return found != formats.end() ? found->second : 0;
    }
};

/// A worksheet of a workbook: its name, its cells in row and column order, and its array
/// formulas, each held once with its rectangle.
class CWorksheet {
public:
    CWorksheet(CWorkbook& workbook, std::string name) : m_workbook(workbook), m_name(std::move(name)) {}

    /// The sheet's name.
    const std::string& GetName() const;
    /// Renames the sheet; throws CEngineException for a name the workbook refuses.
    void SetName(const std::string& name);
    /// The one-cell range at 1-based row and column; throws for a cell off the sheet.
    CRange Cells(int64_t row, int64_t column);
    /// The rectangle spanned by two ranges of this sheet.
    CRange Range(const CRange& first, const CRange& last);

    /// The cell at 0-based row and column, or null when it was never written.
    const StoredCell* FindCell(uint32_t row, uint32_t column) const { return m_cells.Find(row, column); }
    /// The array formula holding the cell, or null.
    const ArrayFormula* FindArray(uint32_t row, uint32_t column) const;
    /// The value a cell shows: empty for a blank or unwritten cell.
    CCellValue GetValue(uint32_t row, uint32_t column) const;
    /// Stores value into a cell; throws for values the spreadsheet refuses.
    void StoreValue(uint32_t row, uint32_t column, const CCellValue& value);
    /// Stores formula text, already checked, into a cell, with the result it last had
    /// (empty when not known), which readers that do not compute formulas show.
    void StoreFormula(uint32_t row, uint32_t column, std::string text, const CCellValue& result = {},
                      bool spread = false, CompiledFormula tokens = {});
    /// True when the cell holds a formula that a range put spread into it.
    bool IsSpreadFormula(uint32_t row, uint32_t column) const;
    /// Stores one array formula, already checked, over a rectangle that holds no other
    /// array formula; the cells it covers give way to it.
    void StoreArrayFormula(ArrayFormula array);
    /// Gives the formula or array formula cell at row and column the result it last
    /// showed; false when the cell holds no formula.
    bool SetFormulaResult(uint32_t row, uint32_t column, const CCellValue& result);
    /// Throws when any cell of the rectangle belongs to an array formula, which is changed
    /// only as a whole.
    void CheckNotInArray(const CellRect& rect) const;
    /// True when a cell of the rectangle shows something or belongs to an array formula. The
    /// cost follows what the sheet holds in the rectangle's rows, never the rectangle's area.
    bool IsAnyCellFilled(const CellRect& rect) const;
    /// True when no stored cell or array formula lies outside a sheet of the given size.
    bool FitsIn(SheetSize size) const;

    /// Gives the stored cell, or the cell of an array formula, at row and column the workbook
    /// format at index; false when there is no such cell.
    bool SetCellFormat(uint32_t row, uint32_t column, uint16_t format);
    /// Sets the width of columns first to last, replacing what was set for them before.
    void SetColumnWidth(const CColumnWidth& columns);
    /// Columns with a width of their own, in column order and apart.
    const std::vector<CColumnWidth>& ColumnWidths() const { return m_columnWidths; }
    /// Gives a row its own height, replacing what was set for it before.
    void SetRowHeight(const CRowHeight& row);
    /// Rows with a height of their own, in row order.
    const std::vector<CRowHeight>& RowHeights() const { return m_rowHeights; }
    /// The size of the columns and rows without one of their own.
    void SetDefaults(const CSheetDefaults& defaults) { m_defaults = defaults; }
    const CSheetDefaults& Defaults() const { return m_defaults; }
    /// Merges the cells of rect into one; false, with nothing changed, for a single cell or a
    /// rectangle that meets a merged one.
    bool AddMergedRange(const CellRect& rect);
    const std::vector<CellRect>& MergedRanges() const { return m_merged; }
    /// Keeps the first rows and columns in view while the rest scrolls; 0 and 0 for none.
    void FreezePanes(uint32_t rows, uint32_t columns) { m_frozenRows = rows, m_frozenColumns = columns; }
    uint32_t FrozenRows() const { return m_frozenRows; }
    uint32_t FrozenColumns() const { return m_frozenColumns; }
    /// Attaches a comment to its cell; false when the cell has one already.
    bool AddComment(const CCellComment& comment);
    /// The comments, by row << 16 | column.
    const std::map<uint64_t, CCellComment>& Comments() const { return m_comments; }
    /// Puts a hyperlink over its cells; false when another starts at its first cell. Where
    /// two overlap, the one starting first holds the cells they share.
    bool AddHyperlink(const CHyperlink& link);
    /// The hyperlinks, by the row << 16 | column of their first cell.
    const std::map<uint64_t, CHyperlink>& Hyperlinks() const { return m_links; }
    /// Whether the sheet shows among the tabs.
    void SetVisibility(SheetVisibility visibility) { m_visibility = visibility; }
    SheetVisibility Visibility() const { return m_visibility; }
    /// The colour of the sheet's tab, an index of the workbook's palette; COLOUR_AUTOMATIC for none.
    void SetTabColour(uint16_t colour) { m_tabColour = colour; }
    uint16_t TabColour() const { return m_tabColour; }

    const CCellStore& StoredCells() const { return m_cells; }
    const std::vector<ArrayFormula>& Arrays() const { return m_arrays; }
    const std::string& FormulaText(uint32_t index) const { return m_formulas[index].text; }
    const CCellValue& FormulaResult(uint32_t index) const { return m_formulas[index].result; }
    /// The formula's BIFF8 tokens when they were made as it was put; empty otherwise.
    const CompiledFormula& FormulaTokens(uint32_t index) const { return m_formulas[index].tokens; }
    CWorkbook& Workbook() const { return m_workbook; }
    /// Stored cells, blank ones included.
    size_t CellCount() const { return m_cells.Size(); }

private:
    StoredCell& PlaceCell(uint32_t row, uint32_t column);

    CWorkbook& m_workbook;
    std::string m_name;
    CCellStore m_cells;
    uint32_t m_pastRow = 0;     // one past the last row that holds a cell or array formula
    uint32_t m_pastColumn = 0;  // one past the last column that does
    /// A formula of a cell: its text, the result it last showed and its tokens.
    struct StoredFormula {
        std::string text;
        CCellValue result;
        CompiledFormula tokens;
    };
    // A deque grows without moving what it holds: a sheet of a million formulas is never
    // copied to a list twice its size.
    std::deque<StoredFormula> m_formulas;
    std::vector<ArrayFormula> m_arrays;
    std::vector<CColumnWidth> m_columnWidths;
    std::vector<CellRect> m_merged;
    std::vector<CRowHeight> m_rowHeights;
    CSheetDefaults m_defaults;
    uint32_t m_frozenRows = 0;
    uint32_t m_frozenColumns = 0;
    std::map<uint64_t, CCellComment> m_comments;
    std::map<uint64_t, CHyperlink> m_links;
    SheetVisibility m_visibility = SHEET_VISIBLE;
    uint16_t m_tabColour = COLOUR_AUTOMATIC;
    CRectangleIndex m_arrayIndex;  // ids are indexes into m_arrays
};
