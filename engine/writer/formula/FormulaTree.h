#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FunctionEntry;

/// The number of rows and columns a sheet can hold.
struct SheetSize {
    uint32_t rows;
    uint32_t columns;
};

/// Excel 97-2003 workbooks (BIFF8).
constexpr SheetSize BIFF8_SHEET_SIZE{65536, 256};
/// Office Open XML workbooks, the largest sheet any output format holds.
constexpr SheetSize XLSX_SHEET_SIZE{1048576, 16384};

/// One corner of a reference, 0-based, with the "$" marks as relative flags cleared.
struct CellRef {
    uint32_t row = 0;
    uint32_t column = 0;
    bool rowRelative = true;
    bool columnRelative = true;
    bool operator==(const CellRef&) const = default;
};

/// What one node of a parsed formula is. Every token of the text has a node, so the tree
/// prints back to its text and compiles to tokens one for one (parentheses and missing
/// arguments included).
enum class FormulaNodeKind : uint8_t {
    Number,      // text: as written; number: its value
    String,      // text: the characters, doubled quotes made single
    Boolean,     // boolean
    Error,       // error: the BIFF error code
    Ref,         // first
    Area,        // first and last corner, written as one operand
    RefError,    // a reference or area (wasArea) moved off the sheet; prints #REF!
    Array,       // rows: the constants of an array constant
    Name,        // text: a defined name
    Function,    // function; children: the arguments; text: a later version's function's name
    MissingArg,  // an argument left out
    Unary,       // text: "+" or "-"; children[0]: operand
    Percent,     // children[0]: operand
    Binary,      // text: the operator (white space for intersection); children: both operands
    Paren,       // children[0]: the expression inside
};

/// A node of a parsed formula. `space` holds the white space written in front of the
/// node's first token; `operatorSpace` the white space in front of a binary or percent
/// operator; `closeSpace` the white space before ")"; `separatorSpace` the white space
/// before each "," between function arguments.
struct CFormulaNode {
    FormulaNodeKind kind = FormulaNodeKind::MissingArg;
    std::string space;
    std::string text;
    double number = 0;
    bool boolean = false;
    uint8_t error = 0;
    bool wasArea = false;
    std::string sheet;      // Ref, Area, RefError: the sheet named in front, empty for the formula's own
    std::string lastSheet;  // the last sheet of a range of sheets, empty for one sheet
    CellRef first;
    CellRef last;
    const FunctionEntry* function = nullptr;
    std::vector<CFormulaNode> children;
    std::vector<std::string> separatorSpace;
    std::string operatorSpace;
    std::string closeSpace;
    std::vector<std::vector<CFormulaNode>> rows;
};

/// A parsed formula: the expression after "=" and the white space that ends the text.
struct CFormula {
    CFormulaNode root;
    std::string trailingSpace;
};

/// The formula's text, beginning with "=".
std::string PrintFormula(const CFormula& formula);

/// Moves every relative part of every reference by rows and columns; a reference that
/// leaves a sheet of the given size becomes #REF!.
void MoveReferences(CFormula& formula, int64_t rows, int64_t columns, SheetSize size);

/// The A1 text of a cell reference with its "$" marks.
std::string CellRefName(const CellRef& ref);
