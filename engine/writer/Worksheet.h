#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "writer/CellValue.h"
#include "writer/FormulaCompiler.h"
#include "writer/FormulaTree.h"

class CWorkbook;
class CRange;

/// What a stored cell holds.
enum class CellKind : uint8_t { Blank, Number, Text, Boolean, Error, Formula, ArrayPart };

/// One cell as a sheet stores it, in 16 bytes: number for a number; index for the text
/// (workbook string table), formula or array formula; code for a boolean or error code, and
/// for a formula FORMULA_SPREAD when it was put over a range rather than into this cell.
struct StoredCell {
    uint16_t column;
    CellKind kind;
    uint8_t code;
    uint32_t index;
    double number;
};
static_assert(sizeof(StoredCell) == 16);
constexpr uint8_t FORMULA_SPREAD = 1;

/// An array formula over a rectangle (0-based, inclusive corners).
struct ArrayFormula {
    uint32_t firstRow;
    uint32_t firstColumn;
    uint32_t lastRow;
    uint32_t lastColumn;
    std::string text;
    /// Each cell's last known result, row by row; empty until one is known.
    std::vector<CCellValue> results;
};

/// A worksheet of a workbook: its name and its cells, kept row by row with each row's cells
/// ordered by column.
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
    const StoredCell* FindCell(uint32_t row, uint32_t column) const;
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
    /// Stores one array formula, already checked, over a rectangle.
    void StoreArrayFormula(ArrayFormula array);
    /// Gives the formula or array formula cell at row and column the result it last
    /// showed; false when the cell holds no formula.
    bool SetFormulaResult(uint32_t row, uint32_t column, const CCellValue& result);
    /// Throws when any cell of the rectangle belongs to an array formula, which is changed
    /// only as a whole.
    void CheckNotInArray(uint32_t firstRow, uint32_t firstColumn, uint32_t lastRow,
                         uint32_t lastColumn) const;
    /// True when no stored cell lies outside a sheet of the given size.
    bool FitsIn(SheetSize size) const;

    const std::vector<std::vector<StoredCell>>& Rows() const { return m_rows; }
    const std::string& FormulaText(uint32_t index) const { return m_formulas[index]; }
    const CCellValue& FormulaResult(uint32_t index) const { return m_formulaResults[index]; }
    /// The formula's BIFF8 tokens when they were made as it was put; empty otherwise.
    const CompiledFormula& FormulaTokens(uint32_t index) const { return m_formulaTokens[index]; }
    const ArrayFormula& Array(uint32_t index) const { return m_arrays[index]; }
    CWorkbook& Workbook() const { return m_workbook; }
    /// Stored cells, blank ones included.
    size_t CellCount() const { return m_cellCount; }

private:
    friend class CWorkbook;
    StoredCell& PlaceCell(uint32_t row, uint32_t column);

    CWorkbook& m_workbook;
    std::string m_name;
    std::vector<std::vector<StoredCell>> m_rows;
    std::vector<std::string> m_formulas;
    std::vector<CCellValue> m_formulaResults;
    std::vector<CompiledFormula> m_formulaTokens;
    std::vector<ArrayFormula> m_arrays;
    size_t m_cellCount = 0;
};
