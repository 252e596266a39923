#pragma once

#include <cstdint>
#include <vector>

#include "writer/formula/FormulaTree.h"

/// Where a formula stands: a cell of its own, or the shared formula of an array range
/// (whose function arguments Excel evaluates as arrays).
enum class FormulaKind : uint8_t { Cell, Array };

/// A formula in BIFF8 form: the tokens (rgce) and the data that follows them (rgcb, the
/// values of array constants in token order).
struct CompiledFormula {
    std::vector<uint8_t> rgce;
    std::vector<uint8_t> rgcb;
    bool isVolatile = false;  // a volatile function is used: the cell must always be recalculated
};

/// Largest token array Excel accepts in one formula.
constexpr size_t MAX_FORMULA_TOKEN_BYTES = 1800;

/// Compiles a parsed formula to the tokens and token classes Excel writes for the same text.
/// Throws CEngineException for what a BIFF8 formula cannot hold: references off a 65536 x
/// 256 sheet, strings over 255 characters, more than 30 arguments, array constants larger
/// than 256 columns or 65536 rows, token arrays over MAX_FORMULA_TOKEN_BYTES.
CompiledFormula CompileFormula(const CFormula& formula, FormulaKind kind = FormulaKind::Cell);
