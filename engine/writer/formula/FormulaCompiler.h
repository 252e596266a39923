#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "writer/formula/FormulaTree.h"

/// Where a formula stands: a cell of its own, the shared formula of an array range (whose
/// function arguments Excel evaluates as arrays), or a defined name (whose result may be a
/// reference, so its references keep their reference class).
enum class FormulaKind : uint8_t { Cell, Array, Name };

/// A formula in BIFF8 form: the tokens (rgce) and the data that follows them (rgcb, the
/// values of array constants in token order).
struct CompiledFormula {
    std::vector<uint8_t> rgce;
    std::vector<uint8_t> rgcb;
    bool isVolatile = false;  // a volatile function is used: the cell must always be recalculated
    /// The CSheetRanges entries its 3-D tokens name, so that a save can tell whether they
    /// all still name sheets of the workbook.
    std::vector<uint16_t> sheetRanges;
    /// True when it uses a defined name; tokens made before the names were numbered hold 0
    /// as the name's index and must be made again once they are.
    bool usesNames = false;
};

/// The 1-based index, among the NAME records of the file being written, of a defined name a
/// formula uses; none when the file has no such name for the formula.
using NameNumbering = std::function<std::optional<uint16_t>(std::string_view name)>;

/// The ranges of sheets, by name, that the 3-D tokens of a workbook's formulas name by their
/// index into this list; the .xls writer turns it into the EXTERNSHEET table once every
/// sheet is known, so a formula may name a sheet that is added after it.
class CSheetRanges {
public:
    /// Largest number of ranges one EXTERNSHEET record holds.
    static constexpr size_t MAX_RANGES = (8224 - 2) / 6;
    using Range = std::pair<std::string, std::string>;
    /// The index of the range from first to last (last empty for a single sheet), added
    /// when new. Throws CEngineException when the list is full.
    uint16_t IndexOf(const std::string& first, const std::string& last);
    const std::vector<Range>& Ranges() const { return m_ranges; }
    /// The range that stands for the add-in functions rather than sheets: no sheet has an
    /// empty name.
    static bool IsAddIns(const Range& range) { return range.first.empty(); }
    /// The index of the add-in functions' range, added when new.
    uint16_t AddInsIndex() { return IndexOf({}, {}); }
    /// The 1-based number of add-in function name among those formulas call, added when new.
    uint16_t AddInFunction(const std::string& name);
    const std::vector<std::string>& AddInFunctions() const { return m_addInFunctions; }

private:
    std::vector<Range> m_ranges;
    std::vector<std::string> m_addInFunctions;
};

/// Largest token array Excel accepts in one formula.
constexpr size_t MAX_FORMULA_TOKEN_BYTES = 1800;

/// Compiles a parsed formula to the tokens and token classes Excel writes for the same text.
/// Throws CEngineException for what a BIFF8 formula cannot hold: references off a 65536 x
/// 256 sheet, strings over 255 characters, more than 30 arguments, array constants larger
/// than 256 columns or 65536 rows, token arrays over MAX_FORMULA_TOKEN_BYTES, and references
/// to other sheets when no sheetRanges is given to number them, and names that numbering does
/// not know. Without a numbering, defined names get index 0 (see usesNames).
CompiledFormula CompileFormula(const CFormula& formula, FormulaKind kind = FormulaKind::Cell,
                               CSheetRanges* sheetRanges = nullptr, const NameNumbering* names = nullptr);
