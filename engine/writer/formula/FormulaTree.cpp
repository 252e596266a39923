/*
 * Prints a parsed formula tree back to its text and moves the relative parts of its references.
 * PrintFormula writes "=" and hands the root to PrintNode, which puts back each node's recorded
 * white space and recurses into children, with helpers for arrays, function calls and strings. A
 * quoteSheets flag runs down the left edge of a subtree, so that only the reference that begins it
 * gets quoted sheets. MoveReferences walks the tree the same way and turns any reference that
 * leaves the sheet into a RefError node.
 */
#include "writer/formula/FormulaTree.h"

#include <algorithm>
#include <array>

#include "biff/ColumnLetters.h"
#include "biff/ErrorCodes.h"
#include "biff/FunctionTable.h"
#include "biff/SheetPrefix.h"

namespace {

// Declared ahead because PrintArray and PrintFunction call back into it for their elements.
void PrintNode(const CFormulaNode& node, std::string& out, bool quoteSheets = false);

void PrintArray(const CFormulaNode& node, std::string& out) {
    out += '{';
    for (size_t r = 0; r < node.rows.size(); ++r) {
        if (r != 0) out += ';';
        for (size_t c = 0; c < node.rows[r].size(); ++c) {
            if (c != 0) out += ',';
            // Array elements start after "{", "," or ";", so they never take quoted sheets.
            PrintNode(node.rows[r][c], out);
        }
    }
    out += '}';
}

void PrintFunction(const CFormulaNode& node, std::string& out) {
    // When IsFutureFunction holds, the name written in text is printed; otherwise the function
    // table's name.
    out += IsFutureFunction(*node.function) ? node.text : std::string(node.function->name);
    out += '(';
    for (size_t i = 0; i < node.children.size(); ++i) {
        // separatorSpace[i - 1] is the white space before the comma in front of argument i; in
        // "SUM(A1 ,B1)" separatorSpace[0] is " ".
        if (i != 0) out += node.separatorSpace[i - 1] + ",";
        PrintNode(node.children[i], out);
    }
    out += node.closeSpace + ")";
}

void PrintString(const std::string& text, std::string& out) {
    out += '"';
    // Node text keeps quotes single, so each one is doubled again: He said "hi" prints as "He said
    // ""hi""".
    for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    out += '"';
}

/// The sheet prefix of a reference, empty for one on the formula's own sheet.
std::string SheetsOf(const CFormulaNode& node, bool quoted) {
    return node.sheet.empty() ? std::string() : SheetPrefix(node.sheet, node.lastSheet, quoted);
}

/// True when the text of node ends in a word that, followed by ":Sheet!", reads as the
/// first sheet of a range of sheets: a name or a boolean ("Basis" in "Basis:Data!A1").
bool EndsInSheetLikeWord(const CFormulaNode& node) {
    switch (node.kind) {
        case FormulaNodeKind::Name:
        case FormulaNodeKind::Boolean: return true;
        case FormulaNodeKind::Unary:
        // An operator node's text ends with its last child, so "-Basis" and "1+Basis" both end in
        // a sheet-like word.
        case FormulaNodeKind::Binary: return EndsInSheetLikeWord(node.children.back());
        default: return false;
    }
}

/// quoteSheets: the reference that begins node has its sheets quoted, because it stands
/// behind such a word and ":".
void PrintNode(const CFormulaNode& node, std::string& out, bool quoteSheets) {
    // Every node, MissingArg included, gets its leading white space, so the text comes back as
    // written.
    out += node.space;
    switch (node.kind) {
        case FormulaNodeKind::Number:
            out += node.text;
            break;
        case FormulaNodeKind::String:
            PrintString(node.text, out);
            break;
        case FormulaNodeKind::Boolean:
            out += node.boolean ? "TRUE" : "FALSE";
            break;
        case FormulaNodeKind::Error:
            out += ErrorValueText(node.error);
            break;
        case FormulaNodeKind::Ref:
            out += SheetsOf(node, quoteSheets) + CellRefName(node.first);
            break;
        case FormulaNodeKind::Area:
            out += SheetsOf(node, quoteSheets) + CellRefName(node.first) + ":" + CellRefName(node.last);
            break;
        case FormulaNodeKind::RefError:
            out += SheetsOf(node, quoteSheets) + "#REF!";
            break;
        case FormulaNodeKind::Name:
            out += node.text;
            break;
        case FormulaNodeKind::Array:
            PrintArray(node, out);
            break;
        case FormulaNodeKind::Function:
            PrintFunction(node, out);
            break;
        case FormulaNodeKind::MissingArg:
            // A left-out argument prints nothing but its space; its commas come from
            // PrintFunction.
            break;
        case FormulaNodeKind::Unary:
            out += node.text;
            // The operand comes after the sign and so does not begin this node; it gets no
            // quoting.
            PrintNode(node.children[0], out);
            break;
        case FormulaNodeKind::Percent:
            PrintNode(node.children[0], out, quoteSheets);
            out += node.operatorSpace + "%";
            break;
        case FormulaNodeKind::Binary:
            // The left operand begins this node, so the flag from above passes to it.
            PrintNode(node.children[0], out, quoteSheets);
            out += node.operatorSpace + node.text;
            // In "Basis:Data!A1" the right side stands behind a name and ":", and gets quoted
            // sheets so that the text is not read back as the sheet range Basis:Data.
            PrintNode(node.children[1], out, node.text == ":" && EndsInSheetLikeWord(node.children[0]));
            break;
        case FormulaNodeKind::Paren:
            out += '(';
            // The expression inside follows "(", so it starts with no quoting.
            PrintNode(node.children[0], out);
            out += node.closeSpace + ")";
            break;
    }
}

/// Moves one corner; false when it leaves the sheet.
bool MoveCorner(CellRef& ref, int64_t rows, int64_t columns, SheetSize size) {
    // Only relative parts move; int64_t keeps the sum from wrapping, so a relative row 2 moved by
    // -5 gives -3 and is refused.
    const int64_t row = ref.rowRelative ? int64_t(ref.row) + rows : ref.row;
    const int64_t column = ref.columnRelative ? int64_t(ref.column) + columns : ref.column;
    // Valid indices run from 0 to size - 1, for BIFF8 rows 0 to 65535.
    if (row < 0 || row >= int64_t(size.rows) || column < 0 || column >= int64_t(size.columns)) return false;
    ref.row = uint32_t(row);
    ref.column = uint32_t(column);
    return true;
}

void MoveNode(CFormulaNode& node, int64_t rows, int64_t columns, SheetSize size) {
    if (node.kind == FormulaNodeKind::Ref || node.kind == FormulaNodeKind::Area) {
        const bool isArea = node.kind == FormulaNodeKind::Area;
        // For an area both corners must stay on the sheet; wasArea keeps whether the lost
        // reference had two corners.
        const bool kept = MoveCorner(node.first, rows, columns, size) &&
                          (!isArea || MoveCorner(node.last, rows, columns, size));
        if (!kept) {
            node.kind = FormulaNodeKind::RefError;
            node.wasArea = isArea;
        }
        return;
    }
    // Only references can move; every other node passes the shift on to its children.
    for (auto& child : node.children) MoveNode(child, rows, columns, size);
}

}  // namespace

std::string PrintFormula(const CFormula& formula) {
    std::string out = "=";
    PrintNode(formula.root, out);
    // The white space after the last token follows the root expression.
    return out + formula.trailingSpace;
}

void MoveReferences(CFormula& formula, int64_t rows, int64_t columns, SheetSize size) {
    MoveNode(formula.root, rows, columns, size);
}

std::string CellRefName(const CellRef& ref) {
    // A missing "$" means relative, and rows print 1-based, so stored row 4 prints as 5.
    std::string text = ref.columnRelative ? "" : "$";
    text += ColumnLetters(ref.column);
    if (!ref.rowRelative) text += '$';
    return text + std::to_string(ref.row + 1);
}
