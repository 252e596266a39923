#include "writer/formula/FormulaCompiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "biff/FunctionTable.h"
#include "biff/TokenIds.h"
#include "common/ByteOrder.h"
#include "common/EngineError.h"
#include "common/Utf8.h"

namespace {

constexpr uint16_t FUNC_IF = 1;
constexpr uint16_t FUNC_SUM = 4;
constexpr uint16_t FUNC_CHOOSE = 100;
constexpr uint16_t FUNC_GETPIVOTDATA = 358;

constexpr size_t MAX_ARGUMENTS = 30;
constexpr size_t MAX_STRING_UNITS = 255;
constexpr uint32_t MAX_ARRAY_COLUMNS = 256;
constexpr uint32_t MAX_ARRAY_ROWS = 65536;

// Excel recalculates a formula with one of these functions whenever anything changes.
constexpr uint16_t VOLATILE_FUNCTIONS[] = {
    63 /*RAND*/, 74 /*NOW*/, 78 /*OFFSET*/, 125 /*CELL*/, 148 /*INDIRECT*/, 221 /*TODAY*/, 244 /*INFO*/};

// How an operand's token class follows from the class its context expects. "Org" keeps the
// operand's own class (array formulas turn value into array), "Val" and "Arr" force that
// class, "Rpt" and "Rpx" repeat the conversion of the enclosing function in two different
// ways, and "Rpo" (operands of operators) takes over the operator's own conversion.
enum class ParamConv : uint8_t { Org, Val, Arr, Rpt, Rpx, Rpo };
enum class ClassConv : uint8_t { Org, Val, Arr };

/// How one function argument or operator operand is converted; valType turns a reference
/// operand into a value before the conversion.
struct ParamInfo {
    ParamConv conv;
    bool valType;
};

/// What the operands of a token see of it: its conversion, its effective class conversion,
/// and whether it kept reference class.
struct ClassContext {
    ParamConv conv;
    ClassConv classConv;
    bool wasRef;
};

struct ResolvedClass {
    uint8_t tokenClass;
    ClassContext operands;
};

// Argument conversions of the functions whose arguments the plain R/V/A classes of the
// function table do not describe exactly. Each argument is two letters: R or V (reference
// or value type), then O, V, A, R or X (Org, Val, Arr, Rpt, Rpx); arguments past the list
// take its last entry. Every other function maps R to RO, V to VR and A to VA.
struct ParamOverride {
    uint16_t id;
    const char* params;
};
constexpr ParamOverride PARAM_OVERRIDES[] = {
    {0, "RX"},
    {1, "VO RO"},
    {4, "RX"},
    {5, "RX"},
    {6, "RX"},
    {7, "RX"},
    {11, "VR RX"},
    {12, "RX"},
    {28, "VR RA"},
    {29, "RA VV"},
    {36, "RX"},
    {37, "RX"},
    {40, "RO RR"},
    {41, "RO RR"},
    {42, "RO RR"},
    {43, "RO RR"},
    {44, "RO RR"},
    {45, "RO RR"},
    {46, "RX"},
    {47, "RO RR"},
    {49, "RA RA VV"},
    {50, "RA RA RA VV"},
    {51, "RA RA VV"},
    {52, "RA RA RA VV"},
    {61, "RA VR"},
    {62, "RA VR"},
    {64, "VR RX RR"},
    {76, "RA"},
    {77, "RA"},
    {83, "VO"},
    {86, "VX"},
    {100, "VO RO"},
    {101, "VV RO RO VV"},
    {102, "VV RO RO VV"},
    {105, "RX"},
    {125, "VV RO"},
    {169, "RX"},
    {183, "RX"},
    {189, "RO RR"},
    {193, "RX"},
    {194, "RX"},
    {195, "RO RR"},
    {196, "RO RR"},
    {199, "RO RR"},
    {227, "RX"},
    {235, "RO RR"},
    {252, "RA"},
    {269, "RX"},
    {318, "RX"},
    {319, "RX"},
    {320, "RX"},
    {321, "RX"},
    {322, "RX"},
    {323, "RX"},
    {324, "RX VR"},
    {325, "RX VR"},
    {326, "RX VR"},
    {327, "RX VR"},
    {328, "RX VR"},
    {329, "RX VR"},
    {331, "RX VR"},
    {359, "VV VO"},
    {361, "RX"},
    {362, "RX"},
    {363, "RX"},
    {364, "RX"},
    {365, "RX"},
    {366, "RX"},
    {367, "RX"},
};

struct ConvLetter {
    char letter;
    ParamConv conv;
};
constexpr ConvLetter CONV_LETTERS[] = {{'O', ParamConv::Org},
                                       {'V', ParamConv::Val},
                                       {'A', ParamConv::Arr},
                                       {'R', ParamConv::Rpt},
                                       {'X', ParamConv::Rpx}};

struct BinaryOperator {
    const char* text;
    uint8_t ptg;
    bool valType;  // false for the reference operators, whose operands stay references
};
constexpr BinaryOperator BINARY_OPERATORS[] = {
    {"+", PTG_ADD, true},    {"-", PTG_SUB, true},    {"*", PTG_MUL, true}, {"/", PTG_DIV, true},
    {"^", PTG_POWER, true},  {"&", PTG_CONCAT, true}, {"<", PTG_LT, true},  {"<=", PTG_LE, true},
    {"=", PTG_EQ, true},     {">=", PTG_GE, true},    {">", PTG_GT, true},  {"<>", PTG_NE, true},
    {",", PTG_UNION, false}, {":", PTG_RANGE, false},
};

/// The jump token Excel puts before the second argument of IF and CHOOSE; later arguments
/// and the end of the argument list get tAttrGoto.
struct JumpFunction {
    uint16_t id;
    uint8_t firstAttr;
};
constexpr JumpFunction JUMP_FUNCTIONS[] = {{FUNC_IF, ATTR_IF}, {FUNC_CHOOSE, ATTR_CHOOSE}};

[[noreturn]] void Refuse(const std::string& why) {
    throw CEngineException("formula cannot be saved in an Excel 97-2003 workbook: " + why);
}

/// The parameter conversion of two letters such as "RX".
ParamInfo DecodeParam(const char* code) {
    for (const auto& c : CONV_LETTERS) {
        if (c.letter == code[1]) return {c.conv, code[0] == 'V'};
    }
    return {ParamConv::Org, code[0] == 'V'};
}

/// How argument index (0-based) of a function is converted.
ParamInfo ArgumentParam(const FunctionEntry& fn, size_t index) {
    for (const auto& o : PARAM_OVERRIDES) {
        if (o.id != fn.id) continue;
        const size_t count = (std::strlen(o.params) + 1) / 3;
        return DecodeParam(o.params + 3 * std::min(index, count - 1));
    }
    switch (ArgumentClass(fn, index)) {
        case 'R':
            return {ParamConv::Org, false};
        case 'A':
            return {ParamConv::Arr, true};
        default:
            return {ParamConv::Rpt, true};
    }
}

/// The token class of a function table class letter.
uint8_t TokenClassOf(ValueClass valueClass) {
    return valueClass == 'R' ? CLASS_REF : valueClass == 'A' ? CLASS_ARR : CLASS_VAL;
}

/// The conversion an "Rpt" operand repeats from its enclosing token.
ClassConv RepeatedConversion(const ClassContext& parent) {
    if (parent.conv == ParamConv::Rpt) return parent.classConv;
    if (parent.conv == ParamConv::Rpx) return parent.wasRef ? parent.classConv : ClassConv::Org;
    // A reference kept by a reference-type argument does not pass a forced conversion on.
    return parent.wasRef ? ClassConv::Val : parent.classConv;
}

/// The class conversion a token with the given class undergoes under conv.
ClassConv EffectiveConversion(ParamConv conv, uint8_t tokenClass, const ClassContext& parent) {
    switch (conv) {
        case ParamConv::Val:
            return ClassConv::Val;
        case ParamConv::Arr:
            return ClassConv::Arr;
        case ParamConv::Rpt:
            return RepeatedConversion(parent);
        case ParamConv::Rpx:
            // An array conversion carries on through value operands; a value conversion does not.
            return tokenClass == CLASS_REF || parent.classConv == ClassConv::Arr ? parent.classConv
                                                                                 : ClassConv::Org;
        default:
            return ClassConv::Org;
    }
}

/// The class a token of the original class ends with, and the context of its operands.
ResolvedClass ResolveClass(uint8_t original, ParamInfo param, const ClassContext& parent, bool arrayFormula) {
    uint8_t tokenClass = param.valType && original == CLASS_REF ? CLASS_VAL : original;
    const ParamConv conv = param.conv == ParamConv::Rpo ? parent.conv : param.conv;
    const ClassConv classConv = EffectiveConversion(conv, tokenClass, parent);
    if (classConv == ClassConv::Val && tokenClass == CLASS_ARR) tokenClass = CLASS_VAL;
    const bool toArray = classConv == ClassConv::Arr || (classConv == ClassConv::Org && arrayFormula);
    if (toArray && tokenClass == CLASS_VAL) tokenClass = CLASS_ARR;
    return {tokenClass, {conv, classConv, tokenClass == CLASS_REF}};
}

bool IsVolatile(uint16_t id) {
    return std::find(std::begin(VOLATILE_FUNCTIONS), std::end(VOLATILE_FUNCTIONS), id) !=
           std::end(VOLATILE_FUNCTIONS);
}

const JumpFunction* FindJumpFunction(uint16_t id) {
    for (const auto& j : JUMP_FUNCTIONS) {
        if (j.id == id) return &j;
    }
    return nullptr;
}

/// UTF-16 code units of UTF-8 text; refuses text that is not UTF-8.
std::u16string Utf16Of(std::string_view text) {
    if (!IsValidUtf8(text)) Refuse("a string is not UTF-8 text");
    std::u16string units;
    for (size_t i = 0; i < text.size();) {
        const auto lead = uint8_t(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (size_t k = 1; k < length; ++k) code = code << 6 | (uint8_t(text[i + k]) & 0x3Fu);
        i += length;
        if (code < 0x10000) {
            units += char16_t(code);
        } else {
            units += char16_t(0xD800 + ((code - 0x10000) >> 10));
            units += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
    }
    return units;
}

void Append8(std::vector<uint8_t>& out, uint8_t v) {
    out.push_back(v);
}

void Append16(std::vector<uint8_t>& out, uint16_t v) {
    out.resize(out.size() + 2);
    StoreU16(std::span<uint8_t, 2>(&out[out.size() - 2], 2), v);
}

void AppendF64(std::vector<uint8_t>& out, double v) {
    out.resize(out.size() + 8);
    StoreF64(std::span<uint8_t, 8>(&out[out.size() - 8], 8), v);
}

void AppendZeros(std::vector<uint8_t>& out, size_t count) {
    out.resize(out.size() + count, 0);
}

/// The option byte and characters of a BIFF8 string: one byte a character when every
/// character fits, else UTF-16.
void AppendCharacters(std::vector<uint8_t>& out, const std::u16string& units) {
    const bool compressed = std::all_of(units.begin(), units.end(), [](char16_t u) { return u <= 0xFF; });
    Append8(out, compressed ? 0x00 : 0x01);
    for (const char16_t u : units) {
        if (compressed) {
            Append8(out, uint8_t(u));
        } else {
            Append16(out, uint16_t(u));
        }
    }
}

/// A string constant's characters, refused beyond 255 of them.
std::u16string StringUnits(const std::string& text) {
    std::u16string units = Utf16Of(text);
    if (units.size() > MAX_STRING_UNITS) Refuse("a string is longer than 255 characters");
    return units;
}

/// A jump distance, which the token holds in 16 bits.
uint16_t JumpDistance(size_t distance) {
    if (distance > 0xFFFF) Refuse("the formula is too long");
    return uint16_t(distance);
}

/// Turns the parse tree into tokens, depth first, writing each token after its operands.
class CFormulaCompiler {
  public:
    CFormulaCompiler(FormulaKind kind, CSheetRanges* sheetRanges, const NameNumbering* names)
        : m_kind(kind), m_sheetRanges(sheetRanges), m_names(names) {}

    CompiledFormula Run(const CFormula& formula);

  private:
    void CompileNode(const CFormulaNode& node, ParamInfo param, const ClassContext& parent);
    void CompileNumber(const CFormulaNode& node);
    void CompileString(const CFormulaNode& node);
    void CompileSimple(const CFormulaNode& node, uint8_t ptg, std::span<const uint8_t> data);
    void CompileReference(const CFormulaNode& node, ParamInfo param, const ClassContext& parent);
    void AppendReferenceToken(const CFormulaNode& node, uint8_t ptg, uint8_t ptg3d, uint8_t tokenClass);
    void CompileArray(const CFormulaNode& node, ParamInfo param, const ClassContext& parent);
    void AppendArrayValue(const CFormulaNode& value);
    void CompileName(const CFormulaNode& node, ParamInfo param, const ClassContext& parent);
    void AppendNameToken(const std::string& name, ParamInfo param, const ClassContext& parent);
    void CompileFunction(const CFormulaNode& node, ParamInfo param, const ClassContext& parent);
    void NoteRange(uint16_t index);
    void AppendAddInName(const FunctionEntry& fn);
    void AppendJumpBefore(const FunctionEntry& fn, size_t index, size_t argumentCount,
                          std::vector<size_t>& jumps);
    void AppendFunctionToken(const FunctionEntry& fn, size_t argumentCount, uint8_t tokenClass,
                             bool fixedForm);
    void PatchJumps(const FunctionEntry& fn, const std::vector<size_t>& jumps);
    void CompileUnary(const CFormulaNode& node, ParamInfo param, const ClassContext& parent);
    void CompilePercent(const CFormulaNode& node, ParamInfo param, const ClassContext& parent);
    void CompileBinary(const CFormulaNode& node, ParamInfo param, const ClassContext& parent);
    void CompileParen(const CFormulaNode& node, ParamInfo param, const ClassContext& parent);
    void AppendSpaces(std::string_view white, uint8_t spaceKind);
    void AppendAttr(uint8_t kind, uint16_t data);
    void Patch16(size_t at, uint16_t v);
    void MarkVolatile();

    std::vector<uint8_t> m_rgce;
    std::vector<uint8_t> m_rgcb;
    FormulaKind m_kind;
    bool m_bArrayFormula = m_kind == FormulaKind::Array;
    CSheetRanges* m_sheetRanges;
    const NameNumbering* m_names;
    std::vector<uint16_t> m_usedRanges;
    bool m_bVolatile = false;
    bool m_bUsesNames = false;
    size_t m_depth = 0;
};

CompiledFormula CFormulaCompiler::Run(const CFormula& formula) {
    // A cell or array formula's result is a value: the root is a value-type "Val" argument.
    // A name's may be a reference, which its root keeps.
    const bool name = m_kind == FormulaKind::Name;
    const ClassContext root{name ? ParamConv::Org : ParamConv::Val, name ? ClassConv::Org : ClassConv::Val, false};
    CompileNode(formula.root, {root.conv, !name}, root);
    // Excel keeps no white space after the last token; trailingSpace is dropped.
    if (m_bVolatile) MarkVolatile();
    if (m_rgce.size() > MAX_FORMULA_TOKEN_BYTES) Refuse("the formula is too long");
    return {std::move(m_rgce), std::move(m_rgcb), m_bVolatile, std::move(m_usedRanges), m_bUsesNames};
}

void CFormulaCompiler::CompileNode(const CFormulaNode& node, ParamInfo param, const ClassContext& parent) {
    // Every level writes at least one byte, so a deeper tree is too long anyway.
    if (++m_depth > MAX_FORMULA_TOKEN_BYTES) Refuse("the formula is too long");
    const uint8_t flag[1] = {uint8_t(node.boolean ? 1 : 0)};
    const uint8_t error[1] = {node.error};
    switch (node.kind) {
        case FormulaNodeKind::Number:
            CompileNumber(node);
            break;
        case FormulaNodeKind::String:
            CompileString(node);
            break;
        case FormulaNodeKind::Boolean:
            CompileSimple(node, PTG_BOOL, flag);
            break;
        case FormulaNodeKind::Error:
            CompileSimple(node, PTG_ERR, error);
            break;
        case FormulaNodeKind::MissingArg:
            CompileSimple(node, PTG_MISSARG, {});
            break;
        case FormulaNodeKind::Ref:
        case FormulaNodeKind::Area:
        case FormulaNodeKind::RefError:
            CompileReference(node, param, parent);
            break;
        case FormulaNodeKind::Array:
            CompileArray(node, param, parent);
            break;
        case FormulaNodeKind::Function:
            CompileFunction(node, param, parent);
            break;
        case FormulaNodeKind::Name:
            CompileName(node, param, parent);
            break;
        case FormulaNodeKind::Unary:
            CompileUnary(node, param, parent);
            break;
        case FormulaNodeKind::Percent:
            CompilePercent(node, param, parent);
            break;
        case FormulaNodeKind::Binary:
            CompileBinary(node, param, parent);
            break;
        case FormulaNodeKind::Paren:
            CompileParen(node, param, parent);
            break;
    }
    --m_depth;
}

void CFormulaCompiler::CompileNumber(const CFormulaNode& node) {
    AppendSpaces(node.space, SPACE_BEFORE);
    const double n = node.number;
    if (n >= 0 && n <= 0xFFFF && n == std::floor(n) && !std::signbit(n)) {
        Append8(m_rgce, PTG_INT);
        Append16(m_rgce, uint16_t(n));
    } else {
        Append8(m_rgce, PTG_NUM);
        AppendF64(m_rgce, n);
    }
}

void CFormulaCompiler::CompileString(const CFormulaNode& node) {
    const std::u16string units = StringUnits(node.text);
    AppendSpaces(node.space, SPACE_BEFORE);
    Append8(m_rgce, PTG_STR);
    Append8(m_rgce, uint8_t(units.size()));
    AppendCharacters(m_rgce, units);
}

void CFormulaCompiler::CompileSimple(const CFormulaNode& node, uint8_t ptg, std::span<const uint8_t> data) {
    AppendSpaces(node.space, SPACE_BEFORE);
    Append8(m_rgce, ptg);
    m_rgce.insert(m_rgce.end(), data.begin(), data.end());
}

/// The column field of a reference corner, with its relative flags.
uint16_t ColumnField(const CellRef& ref) {
    return uint16_t(ref.column | (ref.columnRelative ? 0x4000 : 0) | (ref.rowRelative ? 0x8000 : 0));
}

/// Refuses a corner off a BIFF8 sheet.
void CheckCorner(const CellRef& ref) {
    if (ref.row >= BIFF8_SHEET_SIZE.rows || ref.column >= BIFF8_SHEET_SIZE.columns)
        Refuse("a reference lies beyond row 65536 or column IV");
}

/// Writes a reference's token id, the 3-D one with its sheet range's index when the
/// reference names sheets.
void CFormulaCompiler::AppendReferenceToken(const CFormulaNode& node, uint8_t ptg, uint8_t ptg3d, uint8_t tokenClass) {
    if (node.sheet.empty()) return Append8(m_rgce, InClass(ptg, tokenClass));
    if (m_sheetRanges == nullptr) Refuse("a reference names another sheet");
    const uint16_t index = m_sheetRanges->IndexOf(node.sheet, node.lastSheet);
    NoteRange(index);
    Append8(m_rgce, InClass(ptg3d, tokenClass));
    Append16(m_rgce, index);
}

void CFormulaCompiler::CompileReference(const CFormulaNode& node, ParamInfo param,
                                        const ClassContext& parent) {
    const uint8_t tokenClass = ResolveClass(CLASS_REF, param, parent, m_bArrayFormula).tokenClass;
    AppendSpaces(node.space, SPACE_BEFORE);
    if (node.kind == FormulaNodeKind::RefError) {
        // The moved reference has no place left to keep: its fields are zero.
        AppendReferenceToken(node, node.wasArea ? PTG_AREAERR : PTG_REFERR,
                             node.wasArea ? PTG_AREAERR3D : PTG_REFERR3D, tokenClass);
        AppendZeros(m_rgce, node.wasArea ? 8 : 4);
        return;
    }
    CheckCorner(node.first);
    if (node.kind == FormulaNodeKind::Ref) {
        AppendReferenceToken(node, PTG_REF, PTG_REF3D, tokenClass);
        Append16(m_rgce, uint16_t(node.first.row));
        Append16(m_rgce, ColumnField(node.first));
        return;
    }
    CheckCorner(node.last);
    // Excel stores an area by its top-left and bottom-right corners, as it shows B2:A1 as A1:B2.
    CellRef top = node.first, bottom = node.last;
    if (top.row > bottom.row) std::swap(top.row, bottom.row), std::swap(top.rowRelative, bottom.rowRelative);
    if (top.column > bottom.column)
        std::swap(top.column, bottom.column), std::swap(top.columnRelative, bottom.columnRelative);
    AppendReferenceToken(node, PTG_AREA, PTG_AREA3D, tokenClass);
    Append16(m_rgce, uint16_t(top.row));
    Append16(m_rgce, uint16_t(bottom.row));
    Append16(m_rgce, ColumnField(top));
    Append16(m_rgce, ColumnField(bottom));
}

void CFormulaCompiler::CompileArray(const CFormulaNode& node, ParamInfo param, const ClassContext& parent) {
    const size_t rows = node.rows.size();
    const size_t columns = rows == 0 ? 0 : node.rows[0].size();
    if (columns == 0 || columns > MAX_ARRAY_COLUMNS || rows > MAX_ARRAY_ROWS)
        Refuse("an array constant is empty or larger than 256 columns by 65536 rows");
    for (const auto& row : node.rows) {
        if (row.size() != columns) Refuse("array constant rows differ in length");
    }
    const uint8_t tokenClass = ResolveClass(CLASS_ARR, param, parent, m_bArrayFormula).tokenClass;
    AppendSpaces(node.space, SPACE_BEFORE);
    Append8(m_rgce, InClass(PTG_ARRAY, tokenClass));
    AppendZeros(m_rgce, 7);  // the values follow all tokens, in the extra data
    Append8(m_rgcb, uint8_t(columns - 1));
    Append16(m_rgcb, uint16_t(rows - 1));
    for (const auto& row : node.rows) {
        for (const auto& value : row) AppendArrayValue(value);
    }
}

void CFormulaCompiler::AppendArrayValue(const CFormulaNode& value) {
    switch (value.kind) {
        case FormulaNodeKind::Number:
            Append8(m_rgcb, ARRAY_NUMBER);
            AppendF64(m_rgcb, value.number);
            break;
        case FormulaNodeKind::String: {
            const std::u16string units = StringUnits(value.text);
            Append8(m_rgcb, ARRAY_STRING);
            Append16(m_rgcb, uint16_t(units.size()));
            AppendCharacters(m_rgcb, units);
            break;
        }
        case FormulaNodeKind::Boolean:
        case FormulaNodeKind::Error:
            Append8(m_rgcb, value.kind == FormulaNodeKind::Boolean ? ARRAY_BOOL : ARRAY_ERROR);
            Append8(m_rgcb, value.kind == FormulaNodeKind::Boolean ? uint8_t(value.boolean) : value.error);
            AppendZeros(m_rgcb, 7);
            break;
        default:
            Refuse("an array constant holds something other than a constant");
    }
}

void CFormulaCompiler::CompileName(const CFormulaNode& node, ParamInfo param, const ClassContext& parent) {
    AppendSpaces(node.space, SPACE_BEFORE);
    AppendNameToken(node.text, param, parent);
}

void CFormulaCompiler::AppendNameToken(const std::string& name, ParamInfo param, const ClassContext& parent) {
    std::optional<uint16_t> index = 0;
    if (m_names != nullptr) index = (*m_names)(name);
    if (!index) Refuse("no defined name " + name);
    Append8(m_rgce, InClass(PTG_NAME, ResolveClass(CLASS_REF, param, parent, m_bArrayFormula).tokenClass));
    Append16(m_rgce, *index);
    AppendZeros(m_rgce, 2);
    m_bUsesNames = true;
}

/// True for an operand that is a reference: a cell, an area, a reference operator, or a
/// function that returns one, possibly in parentheses.
bool IsReferenceOperand(const CFormulaNode& node) {
    switch (node.kind) {
        case FormulaNodeKind::Ref:
        case FormulaNodeKind::Area:
        case FormulaNodeKind::RefError:
        case FormulaNodeKind::Name:
            return true;
        case FormulaNodeKind::Paren:
            return IsReferenceOperand(node.children[0]);
        case FormulaNodeKind::Binary:
            // Range, union, and intersection, whose operator is white space.
            return node.text == ":" || node.text == "," ||
                   node.text.find_first_not_of(" \r\n") == std::string::npos;
        case FormulaNodeKind::Function:
            return node.function != nullptr && node.function->returnClass == 'R';
        default:
            return false;
    }
}

/// True for Excel 97's GETPIVOTDATA(pivot table, name): two arguments, the second no
/// reference. Later versions read the variable form as (data field, pivot table, ...), whose
/// second argument is the pivot table, so the old call keeps its fixed form.
bool IsOldPivotCall(const CFormulaNode& node) {
    return node.function != nullptr && node.function->id == FUNC_GETPIVOTDATA && node.children.size() == 2 &&
           !IsReferenceOperand(node.children[1]);
}

/// The function of a node, refused when BIFF8 cannot call it with these arguments.
const FunctionEntry& CheckedFunction(const CFormulaNode& node) {
    const FunctionEntry* fn = node.function;
    if (fn == nullptr || !fn->worksheet) Refuse("a function is not an Excel 97-2003 worksheet function");
    const size_t n = node.children.size();
    if (n > MAX_ARGUMENTS) Refuse(std::string("more than 30 arguments for ") + fn->name);
    if (n < fn->minArgs || n > fn->maxArgs) Refuse(std::string("wrong number of arguments for ") + fn->name);
    return *fn;
}

void CFormulaCompiler::CompileFunction(const CFormulaNode& node, ParamInfo param,
                                       const ClassContext& parent) {
    const FunctionEntry& fn = CheckedFunction(node);
    const size_t count = node.children.size();
    // A SUM of one argument is a tAttrSum, a token without class.
    const bool attrSum = fn.id == FUNC_SUM && count == 1;
    const ResolvedClass resolved =
        ResolveClass(attrSum ? CLASS_NONE : TokenClassOf(fn.returnClass), param, parent, m_bArrayFormula);
    std::vector<size_t> jumps;
    if (IsFutureFunction(fn)) {
        AppendNameToken(node.text, {ParamConv::Org, false}, resolved.operands);
    } else if (fn.id == FUNC_EXTERNAL_CALL) {
        AppendAddInName(fn);
    }
    for (size_t i = 0; i < count; ++i) {
        AppendJumpBefore(fn, i, count, jumps);
        CompileNode(node.children[i], ArgumentParam(fn, i), resolved.operands);
    }
    AppendSpaces(node.closeSpace, SPACE_CLOSE);
    AppendSpaces(node.space, SPACE_BEFORE);
    AppendJumpBefore(fn, count, count, jumps);
    AppendFunctionToken(fn, count, attrSum ? CLASS_NONE : resolved.tokenClass, IsOldPivotCall(node));
    PatchJumps(fn, jumps);
    m_bVolatile = m_bVolatile || IsVolatile(fn.id);
}

void CFormulaCompiler::NoteRange(uint16_t index) {
    if (std::find(m_usedRanges.begin(), m_usedRanges.end(), index) == m_usedRanges.end()) m_usedRanges.push_back(index);
}

void CFormulaCompiler::AppendAddInName(const FunctionEntry& fn) {
    if (m_sheetRanges == nullptr) Refuse(std::string("an add-in function is called: ") + fn.name);
    const uint16_t range = m_sheetRanges->AddInsIndex();
    NoteRange(range);
    Append8(m_rgce, InClass(PTG_NAMEX, CLASS_REF));
    Append16(m_rgce, range);
    Append16(m_rgce, m_sheetRanges->AddInFunction(fn.name));
    AppendZeros(m_rgce, 2);
}

void CFormulaCompiler::AppendJumpBefore(const FunctionEntry& fn, size_t index, size_t argumentCount,
                                        std::vector<size_t>& jumps) {
    const JumpFunction* jump = FindJumpFunction(fn.id);
    if (jump == nullptr || index == 0) return;
    jumps.push_back(m_rgce.size());
    if (index > 1) return AppendAttr(ATTR_GOTO, 0);
    AppendAttr(jump->firstAttr, jump->firstAttr == ATTR_CHOOSE ? uint16_t(argumentCount - 1) : 0);
    // tAttrChoose carries a jump table: one entry for each choice and one for the end.
    if (jump->firstAttr == ATTR_CHOOSE) AppendZeros(m_rgce, 2 * argumentCount);
}

void CFormulaCompiler::AppendFunctionToken(const FunctionEntry& fn, size_t argumentCount, uint8_t tokenClass,
                                           bool fixedForm) {
    if (fn.id == FUNC_SUM && argumentCount == 1) return AppendAttr(ATTR_SUM, 0);
    // Functions that take a fixed number of arguments are written without the count; an
    // add-in function's name counts as its first argument.
    if (fn.minArgs == fn.maxArgs || fixedForm) {
        Append8(m_rgce, InClass(PTG_FUNC, tokenClass));
    } else {
        Append8(m_rgce, InClass(PTG_FUNCVAR, tokenClass));
        Append8(m_rgce, uint8_t(argumentCount + (fn.id == FUNC_EXTERNAL_CALL ? 1 : 0)));
    }
    Append16(m_rgce, fn.id);
}

void CFormulaCompiler::PatchJumps(const FunctionEntry& fn, const std::vector<size_t>& jumps) {
    if (jumps.empty()) return;
    const size_t end = m_rgce.size();
    if (fn.id == FUNC_IF) {
        // tAttrIf skips from its end over the true part and its tAttrGoto.
        Patch16(jumps[0] + 2, JumpDistance(jumps[1] - jumps[0]));
    } else {
        // Table entries count from the table's start to the first token of each choice,
        // the last one to the function token.
        const size_t table = jumps[0] + 4;
        Patch16(table, JumpDistance(2 * jumps.size()));
        for (size_t k = 1; k < jumps.size(); ++k) Patch16(table + 2 * k, JumpDistance(jumps[k] + 4 - table));
    }
    // A tAttrGoto holds the distance from its end to the end of the function token, less one.
    for (size_t k = 1; k < jumps.size(); ++k) Patch16(jumps[k] + 2, JumpDistance(end - jumps[k] - 5));
}

void CFormulaCompiler::CompileUnary(const CFormulaNode& node, ParamInfo param, const ClassContext& parent) {
    const ResolvedClass resolved = ResolveClass(CLASS_NONE, param, parent, m_bArrayFormula);
    CompileNode(node.children[0], {ParamConv::Rpo, true}, resolved.operands);
    // The white space in front of the sign belongs to the operator token.
    AppendSpaces(node.space, SPACE_BEFORE);
    Append8(m_rgce, node.text == "-" ? PTG_UMINUS : PTG_UPLUS);
}

void CFormulaCompiler::CompilePercent(const CFormulaNode& node, ParamInfo param, const ClassContext& parent) {
    const ResolvedClass resolved = ResolveClass(CLASS_NONE, param, parent, m_bArrayFormula);
    AppendSpaces(node.space, SPACE_BEFORE);
    CompileNode(node.children[0], {ParamConv::Rpo, true}, resolved.operands);
    AppendSpaces(node.operatorSpace, SPACE_BEFORE);
    Append8(m_rgce, PTG_PERCENT);
}

void CFormulaCompiler::CompileBinary(const CFormulaNode& node, ParamInfo param, const ClassContext& parent) {
    // The intersection operator is white space: its first character is the operator, the
    // rest is white space in front of it.
    const bool intersection = !node.text.empty() && node.text.find_first_not_of(" \r\n") == std::string::npos;
    const BinaryOperator* op = nullptr;
    for (const auto& o : BINARY_OPERATORS) {
        if (node.text == o.text) op = &o;
    }
    if (!intersection && op == nullptr) Refuse("unknown operator " + node.text);
    const ResolvedClass resolved = ResolveClass(CLASS_NONE, param, parent, m_bArrayFormula);
    AppendSpaces(node.space, SPACE_BEFORE);
    const ParamInfo operands{ParamConv::Rpo, !intersection && op->valType};
    CompileNode(node.children[0], operands, resolved.operands);
    CompileNode(node.children[1], operands, resolved.operands);
    AppendSpaces(intersection ? std::string_view(node.text).substr(1) : std::string_view(node.operatorSpace),
                 SPACE_BEFORE);
    Append8(m_rgce, intersection ? PTG_ISECT : op->ptg);
}

void CFormulaCompiler::CompileParen(const CFormulaNode& node, ParamInfo param, const ClassContext& parent) {
    // Parentheses change no class: the expression inside stands in their place.
    CompileNode(node.children[0], param, parent);
    AppendSpaces(node.space, SPACE_OPEN);
    AppendSpaces(node.closeSpace, SPACE_CLOSE);
    Append8(m_rgce, PTG_PAREN);
}

void CFormulaCompiler::AppendSpaces(std::string_view white, uint8_t spaceKind) {
    // Each run of spaces or of line breaks becomes one tAttrSpace of at most 255 of them;
    // CR LF counts as one line break.
    size_t i = 0;
    while (i < white.size()) {
        const bool lineBreak = white[i] != ' ';
        size_t count = 0;
        for (; i < white.size() && (white[i] != ' ') == lineBreak && count < 255; ++count) {
            i += white.substr(i, 2) == "\r\n" ? 2 : 1;
        }
        AppendAttr(ATTR_SPACE, uint16_t((spaceKind + (lineBreak ? 1 : 0)) | count << 8));
    }
}

void CFormulaCompiler::AppendAttr(uint8_t kind, uint16_t data) {
    Append8(m_rgce, PTG_ATTR);
    Append8(m_rgce, kind);
    Append16(m_rgce, data);
}

void CFormulaCompiler::Patch16(size_t at, uint16_t v) {
    StoreU16(std::span<uint8_t, 2>(&m_rgce[at], 2), v);
}

void CFormulaCompiler::MarkVolatile() {
    // A leading tAttrSpace takes the volatile flag itself; otherwise a tAttrVolatile leads.
    if (m_rgce.size() >= 4 && m_rgce[0] == PTG_ATTR && m_rgce[1] == ATTR_SPACE) {
        m_rgce[1] |= ATTR_VOLATILE;
        return;
    }
    const uint8_t attr[4] = {PTG_ATTR, ATTR_VOLATILE, 0, 0};
    m_rgce.insert(m_rgce.begin(), std::begin(attr), std::end(attr));
}

}  // namespace

uint16_t CSheetRanges::IndexOf(const std::string& first, const std::string& last) {
    const Range range{first, last};
    const auto found = std::find(m_ranges.begin(), m_ranges.end(), range);
    if (found != m_ranges.end()) return uint16_t(found - m_ranges.begin());
    if (m_ranges.size() >= MAX_RANGES) Refuse("too many ranges of sheets");
    m_ranges.push_back(range);
    return uint16_t(m_ranges.size() - 1);
}

uint16_t CSheetRanges::AddInFunction(const std::string& name) {
    const auto found = std::find(m_addInFunctions.begin(), m_addInFunctions.end(), name);
    if (found != m_addInFunctions.end()) return uint16_t(found - m_addInFunctions.begin() + 1);
    m_addInFunctions.push_back(name);
    return uint16_t(m_addInFunctions.size());
}

CompiledFormula CompileFormula(const CFormula& formula, FormulaKind kind, CSheetRanges* sheetRanges,
                               const NameNumbering* names) {
    return CFormulaCompiler(kind, sheetRanges, names).Run(formula);
}
