/*
 * Checks the BIFF8 formula compiler end to end. Each test parses formula text with CFormulaParser,
 * compiles the tree with CompileFormula, and compares the hex of the token bytes (rgce) with an
 * expected string. Where it matters, a test also checks the array-constant data (rgcb), the
 * volatile flag, the sheet ranges used and the names flag. Several tests run a table of cases
 * through the Tokens helper. Tests for other sheets, defined names and add-in functions pass a
 * CSheetRanges and a NameNumbering callback, and expect CEngineException when one they need is
 * absent. The last tests probe which sizes compile and which throw.
 */
#include "writer/formula/FormulaCompiler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "biff/FunctionTable.h"
#include "common/EngineError.h"
#include "support/TestFiles.h"
#include "writer/formula/FormulaParser.h"

namespace {

// Parses the text, compiles it as the given kind (a cell formula unless a caller says otherwise)
// and returns only the hex of rgce. The table tests below therefore compare the token stream and
// nothing else: rgcb, the volatile flag and the sheet ranges are ignored. A parse or compile error
// leaves here as an exception, not as a mismatched string.
std::string Tokens(const std::string& text, FormulaKind kind = FormulaKind::Cell) {
    return Hex(CompileFormula(CFormulaParser::Parse(text), kind).rgce);
}

// Pairs a formula text with the hex of its expected token bytes, written as single-spaced byte
// pairs to compare with what Hex returns.
struct Case {
    const char* text;
    const char* tokens;
};

// Operands and operators, each in a cell formula. A1 relative is row 0000, column C000
// (bit 14 column relative, bit 15 row relative).
constexpr Case OPERANDS[] = {
    {"=A1+1", "44 00 00 00 C0 1E 01 00 03"},
    {"=$A$1", "44 00 00 00 00"},
    {"=A$1", "44 00 00 00 40"},
    {"=$A1", "44 00 00 00 80"},
    {"=IV65536", "44 FF FF FF C0"},
    {"=65535", "1E FF FF"},
    {"=65536", "1F 00 00 00 00 00 00 F0 40"},
    {"=1.5", "1F 00 00 00 00 00 00 F8 3F"},
    {"=0", "1E 00 00"},
    {"=\"abc\"", "17 03 00 61 62 63"},
    {"=\"\"", "17 00 00"},
    {"=\"\xC3\xA9\"", "17 01 00 E9"},                       // é fits one byte
    {"=\"\xC3\xA9\xE2\x82\xAC\"", "17 02 01 E9 00 AC 20"},  // € needs UTF-16 for the whole string
    {"=\"\xF0\x9F\x98\x80\"", "17 02 01 3D D8 00 DE"},      // a surrogate pair counts two
    {"=TRUE", "1D 01"},
    {"=FALSE", "1D 00"},
    {"=#N/A", "1C 2A"},
    {"=#REF!", "1C 17"},
    {"=#DIV/0!", "1C 07"},
    {"=-A1", "44 00 00 00 C0 13"},
    {"=+1", "1E 01 00 12"},
    {"=A1%", "44 00 00 00 C0 14"},
    {"=--1", "1E 01 00 13 13"},
    {"=(1+2)*3", "1E 01 00 1E 02 00 03 15 1E 03 00 05"},
    {"=1-2", "1E 01 00 1E 02 00 04"},
    {"=1/2", "1E 01 00 1E 02 00 06"},
    {"=1^2", "1E 01 00 1E 02 00 07"},
    {"=1&2", "1E 01 00 1E 02 00 08"},
    {"=1<2", "1E 01 00 1E 02 00 09"},
    {"=1<=2", "1E 01 00 1E 02 00 0A"},
    {"=1=2", "1E 01 00 1E 02 00 0B"},
    {"=1>=2", "1E 01 00 1E 02 00 0C"},
    {"=1>2", "1E 01 00 1E 02 00 0D"},
    {"=1<>2", "1E 01 00 1E 02 00 0E"},
    {"=B2:A1", "45 00 00 01 00 00 C0 01 C0"},  // stored by its top-left and bottom-right corners
    {"=$B1:A$2", "45 00 00 01 00 00 C0 01 00"},
    // Reference operators keep their operands references.
    {"=A1:B2 B1:C3", "25 00 00 01 00 00 C0 01 C0 25 00 00 02 00 01 C0 02 C0 0F"},
    {"=A1:B2   B1:C3", "25 00 00 01 00 00 C0 01 C0 25 00 00 02 00 01 C0 02 C0 19 40 00 02 0F"},
    {"=SUM((A1,B2))", "24 00 00 00 C0 24 01 00 01 C0 10 15 19 10 00 00"},
    {"=A1:INDEX(B1:B3,2)", "24 00 00 00 C0 25 00 00 02 00 01 C0 01 C0 1E 02 00 22 02 1D 00 11"},
};

TEST(CompileFormula, OperandsAndOperators) {
    // Each case is checked on its own and tagged with its formula, so one wrong case is reported
    // without hiding the rest of the table.
    for (const auto& c : OPERANDS) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

// Functions: tFunc for a fixed argument count, tFuncVar otherwise, and the class of every
// argument by its function's argument classes.
constexpr Case FUNCTIONS[] = {
    {"=SUM(A1:B2)", "25 00 00 01 00 00 C0 01 C0 19 10 00 00"},
    {"=SUM(A1,B1)", "24 00 00 00 C0 24 00 00 01 C0 42 02 04 00"},
    {"=SUM()", "42 00 04 00"},
    {"=ABS(A1)", "44 00 00 00 C0 41 18 00"},
    {"=ROW(A1)", "24 00 00 00 C0 42 01 08 00"},
    {"=ROW()", "42 00 08 00"},
    {"=INDEX(A1:B2,1,1)", "25 00 00 01 00 00 C0 01 C0 1E 01 00 1E 01 00 42 03 1D 00"},
    {"=SUM(INDEX(A1:B2,1,1))", "25 00 00 01 00 00 C0 01 C0 1E 01 00 1E 01 00 22 03 1D 00 19 10 00 00"},
    {"=ABS(INDEX(A1:B2,1,1))", "25 00 00 01 00 00 C0 01 C0 1E 01 00 1E 01 00 42 03 1D 00 41 18 00"},
    {"=VLOOKUP(A1,B1:C5,2,FALSE)", "44 00 00 00 C0 25 00 00 04 00 01 C0 02 C0 1E 02 00 1D 00 42 04 66 00"},
    {"=MATCH(A1,B1:B3,0)", "44 00 00 00 C0 25 00 00 02 00 01 C0 01 C0 1E 00 00 42 03 40 00"},
    {"=SUMPRODUCT(A1:A3,B1:B3)", "65 00 00 02 00 00 C0 00 C0 65 00 00 02 00 01 C0 01 C0 42 02 E4 00"},
    {"=COUNTIF(A1:A5,\">0\")", "25 00 00 04 00 00 C0 00 C0 17 02 00 3E 30 41 5A 01"},
    {"=SUMIF(A1:A3,1,B1:B3)", "25 00 00 02 00 00 C0 00 C0 1E 01 00 25 00 00 02 00 01 C0 01 C0 42 03 59 01"},
    {"=DSUM(A1:C9,2,E1:E2)", "25 00 00 08 00 00 C0 02 C0 1E 02 00 25 00 00 01 00 04 C0 04 C0 41 29 00"},
    {"=TRANSPOSE(A1:B2)", "45 00 00 01 00 00 C0 01 C0 41 53 00"},
    {"=SUM(A1:A3*B1:B3)", "45 00 00 02 00 00 C0 00 C0 45 00 00 02 00 01 C0 01 C0 05 19 10 00 00"},
    {"=SYD(1,2,3,4)", "1E 01 00 1E 02 00 1E 03 00 1E 04 00 41 8F 00"},
    {"=IF(A1,1,2)", "44 00 00 00 C0 19 02 07 00 1E 01 00 19 08 0A 00 1E 02 00 19 08 03 00 42 03 01 00"},
    {"=IF(A1,1)", "44 00 00 00 C0 19 02 07 00 1E 01 00 19 08 03 00 42 02 01 00"},
    {"=IF(A1,,1)", "44 00 00 00 C0 19 02 05 00 16 19 08 0A 00 1E 01 00 19 08 03 00 42 03 01 00"},
    {"=SUM(IF(A1,B1:B3,C1:C3))",
     "44 00 00 00 C0 19 02 0D 00 25 00 00 02 00 01 C0 01 C0 19 08 10 00 "
     "25 00 00 02 00 02 C0 02 C0 19 08 03 00 22 03 01 00 19 10 00 00"},
    {"=CHOOSE(2,\"a\",\"b\")",
     "1E 02 00 19 04 02 00 06 00 0E 00 16 00 17 01 00 61 19 08 0B 00 17 01 00 62 19 08 03 00 42 03 64 00"},
    {"=NOW()", "19 01 00 00 41 4A 00"},
    {"=RAND()+TODAY()", "19 01 00 00 41 3F 00 41 DD 00 03"},
    {"=OFFSET(A1,1,1)", "19 01 00 00 24 00 00 00 C0 1E 01 00 1E 01 00 42 03 4E 00"},
    {"=INDIRECT(\"A1\")", "19 01 00 00 17 02 00 41 31 42 01 94 00"},
    {"=CELL(\"row\",A1)", "19 01 00 00 17 03 00 72 6F 77 24 00 00 00 C0 42 02 7D 00"},
    {"=INFO(\"osversion\")", "19 01 00 00 17 09 00 6F 73 76 65 72 73 69 6F 6E 41 F4 00"},
};

TEST(CompileFormula, FunctionsAndArgumentClasses) {
    // The bytes of an argument depend on the function around it. A1 starts with a different byte
    // as an argument of ROW or SUM(A1,B1) than as the operand of =A1+1 or ABS(A1), so a change to
    // argument classes shows up across this table.
    for (const auto& c : FUNCTIONS) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

// Formulas with the bytes Excel itself wrote for them in a workbook built to show token
// classes: value functions turn into arrays below ROWS, COLUMNS, INDEX and MMULT, and a
// function keeps reference class only where a reference is expected.
constexpr Case WRITTEN_BY_EXCEL[] = {
    {"=ROWS(1+ROUND(1,1))", "1E 01 00 1E 01 00 1E 01 00 61 1B 00 03 41 4C 00"},
    {"=1+ROUND(ROUND(PI(),2),ROWS(SIN(3)))",
     "1E 01 00 41 13 00 1E 02 00 41 1B 00 1E 03 00 61 0F 00 41 4C 00 41 1B 00 03"},
    {"=COLUMNS(SUMIF(A1,PI()))", "24 00 00 00 C0 61 13 00 62 02 59 01 41 4D 00"},
    {"=COLUMNS(IF(C13,SUMIF(C13,PI()),SIN(1)))",
     "44 0C 00 02 C0 19 02 10 00 24 0C 00 02 C0 41 13 00 42 02 59 01 19 08 0D 00 1E 01 00 41 0F 00 19 08 03 "
     "00 "
     "22 03 01 00 41 4D 00"},
    {"=COLUMNS(ROUND(A1,PI()+SIN(1)))", "64 00 00 00 C0 61 13 00 1E 01 00 61 0F 00 03 61 1B 00 41 4D 00"},
    {"=MDETERM(MIN(PI()))", "61 13 00 62 01 06 00 41 A3 00"},
    {"=COUNT(AVERAGE(pi()),PI(),1+PI())", "41 13 00 42 01 05 00 41 13 00 1E 01 00 41 13 00 03 42 03 00 00"},
    {"=INDEX(PI(),1)", "61 13 00 1E 01 00 42 02 1D 00"},
    {"=TRANSPOSE(PI())", "41 13 00 41 53 00"},
    {"=TRANSPOSE(INDEX(C1,1,1))", "24 00 00 02 C0 1E 01 00 1E 01 00 42 03 1D 00 41 53 00"},
    {"=IRR(PI(),0)", "61 13 00 1E 00 00 42 02 3E 00"},
    {"=VLOOKUP(1,PI(),1)", "1E 01 00 41 13 00 1E 01 00 42 03 66 00"},
    {"=OFFSET(INDEX(A1:B2,2,2),2,2)",
     "19 01 00 00 25 00 00 01 00 00 C0 01 C0 1E 02 00 1E 02 00 22 03 1D 00 1E 02 00 1E 02 00 42 03 4E 00"},
    {"=AVERAGE(ABS(IF((FREQUENCY($E$34:$E$40,$E$34:$E$40)-1)>0,1)))",
     "25 21 00 27 00 04 00 04 00 25 21 00 27 00 04 00 04 00 61 FC 00 1E 01 00 04 15 1E 00 00 0D 19 02 07 00 "
     "1E 01 00 19 08 03 00 42 02 01 00 41 18 00 42 01 05 00"},
    {"=MMULT(IF(C35,I34:J34,K34:K36),IF(C35,K34:K35,I35:K35))",
     "44 22 00 02 C0 19 02 0D 00 25 21 00 21 00 08 C0 09 C0 19 08 10 00 25 21 00 23 00 0A C0 0A C0 19 08 03 "
     "00 "
     "62 03 01 00 44 22 00 02 C0 19 02 0D 00 25 21 00 22 00 0A C0 0A C0 19 08 10 00 25 22 00 22 00 08 C0 0A "
     "C0 "
     "19 08 03 00 62 03 01 00 41 A5 00"},
    {"=INDEX(INDEX({1,2;3,4},{2,1},2),1,1)",
     "60 00 00 00 00 00 00 00 40 00 00 00 00 00 00 00 1E 02 00 22 03 1D 00 1E 01 00 1E 01 00 42 03 1D 00"},
    // Without the fix this was a tFunc of two arguments with a value-class pivot table: Excel
    // reads GETPIVOTDATA in that form as its old two-argument kind.
    {"=GETPIVOTDATA(\"Sum of Qux\",B32)",
     "17 0A 00 53 75 6D 20 6F 66 20 51 75 78 24 1F 00 01 C0 42 02 66 01"},
    {"=GETPIVOTDATA(\"Sum\",A3,\"Region\",\"East\")",
     "17 03 00 53 75 6D 24 02 00 00 C0 17 06 00 52 65 67 69 6F 6E 17 04 00 45 61 73 74 42 04 66 01"},
    // Excel 97's GETPIVOTDATA(pivot table, name) keeps its fixed form.
    {"=GETPIVOTDATA(F15:J16,\"John\")", "25 0E 00 0F 00 05 C0 09 C0 17 04 00 4A 6F 68 6E 41 66 01"},
    {"=GETPIVOTDATA(\"Sum\",(A1:B2 B1:B2))",
     "17 03 00 53 75 6D 25 00 00 01 00 00 C0 01 C0 25 00 00 01 00 01 C0 01 C0 0F 15 42 02 66 01"},
};

TEST(CompileFormula, ClassesAsExcelWroteThem) {
    // These expected strings come from workbooks Excel wrote. They pin the compiler to Excel's own
    // classes for nested calls, including cases such as GETPIVOTDATA where a class or form decides
    // how Excel reads the call back.
    for (const auto& c : WRITTEN_BY_EXCEL) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

// In an array formula, arguments that keep their own class turn from value into array.
constexpr Case ARRAY_FORMULAS[] = {
    {"=TRANSPOSE(A1:B2)", "65 00 00 01 00 00 C0 01 C0 41 53 00"},
    {"=SUM(A1:A3*B1:B3)", "65 00 00 02 00 00 C0 00 C0 65 00 00 02 00 01 C0 01 C0 05 19 10 00 00"},
    {"=SUM(ABS(A1:A3))", "65 00 00 02 00 00 C0 00 C0 61 18 00 19 10 00 00"},
    {"=ABS(A1:A3)", "45 00 00 02 00 00 C0 00 C0 41 18 00"},
    {"=A1:A3*2", "45 00 00 02 00 00 C0 00 C0 1E 02 00 05"},
    {"=VLOOKUP(A1:A3,B1:C5,2)", "45 00 00 02 00 00 C0 00 C0 25 00 00 04 00 01 C0 02 C0 1E 02 00 42 03 66 00"},
};

TEST(CompileFormula, ArrayFormulaClasses) {
    // The same texts give other bytes here than as cell formulas. TRANSPOSE(A1:B2) and the ranges
    // inside SUM(A1:A3*B1:B3) change their first byte from the FUNCTIONS cases. The last three
    // cases show that ranges directly under the top-level ABS, * or VLOOKUP keep the byte a cell
    // formula gives them.
    for (const auto& c : ARRAY_FORMULAS) EXPECT_EQ(Tokens(c.text, FormulaKind::Array), c.tokens) << c.text;
}

// White space the text keeps becomes tAttrSpace in front of the token it precedes.
constexpr Case SPACES[] = {
    {"= A1", "19 40 00 01 44 00 00 00 C0"},
    {"=A1 +1", "44 00 00 00 C0 1E 01 00 19 40 00 01 03"},
    {"=A1+\n  1", "44 00 00 00 C0 19 40 01 01 19 40 00 02 1E 01 00 03"},
    {"=A1+\r\n1", "44 00 00 00 C0 19 40 01 01 1E 01 00 03"},
    {"= -1", "1E 01 00 19 40 00 01 13"},
    {"=1 %", "1E 01 00 19 40 00 01 14"},
    {"= ( 1 )", "19 40 00 01 1E 01 00 19 40 02 01 19 40 04 01 15"},
    {"=SUM(A1 )", "24 00 00 00 C0 19 40 04 01 19 10 00 00"},
    {"= ABS(1)", "1E 01 00 19 40 00 01 41 18 00"},
    {"= NOW()", "19 41 00 01 41 4A 00"},  // a leading tAttrSpace carries the volatile flag
    {"=1 ", "1E 01 00"},
};

TEST(CompileFormula, WhiteSpace) {
    // Each run of spaces or line breaks yields its own attribute token, so "\n  " in the third
    // case yields two. "\r\n" yields a single one, just as "\n" does. Space after the last token
    // yields none, as "=1 " shows.
    for (const auto& c : SPACES) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

// Adds the expected rgcb bytes, where the values of array constants are kept apart from the token
// stream.
struct ArrayCase {
    const char* text;
    const char* tokens;
    const char* extra;
};
// The array token in rgce reads the same for a four-value and a three-value array, so the values
// live only in rgcb. Each constant adds one block there, in the order the arrays appear, as the
// two blocks of the SUMPRODUCT case show.
constexpr ArrayCase ARRAYS[] = {
    {"={1,2;3,-4}", "40 00 00 00 00 00 00 00",
     "01 01 00 01 00 00 00 00 00 00 F0 3F 01 00 00 00 00 00 00 00 40 "
     "01 00 00 00 00 00 00 08 40 01 00 00 00 00 00 00 10 C0"},
    {"={\"a\",TRUE,#N/A}", "40 00 00 00 00 00 00 00",
     "02 00 00 02 01 00 00 61 04 01 00 00 00 00 00 00 00 10 2A 00 00 00 00 00 00 00"},
    {"=SUM({1})", "60 00 00 00 00 00 00 00 19 10 00 00", "00 00 00 01 00 00 00 00 00 00 F0 3F"},
    {"=SUMPRODUCT({1},{\"\xE2\x82\xAC\"})", "60 00 00 00 00 00 00 00 60 00 00 00 00 00 00 00 42 02 E4 00",
     "00 00 00 01 00 00 00 00 00 00 F0 3F 00 00 00 02 01 00 01 AC 20"},
};

TEST(CompileFormula, ArrayConstantsGoToTheExtraData) {
    for (const auto& c : ARRAYS) {
        // Compiled with the default kind, and both byte streams are checked for each case.
        const CompiledFormula f = CompileFormula(CFormulaParser::Parse(c.text));
        EXPECT_EQ(Hex(f.rgce), c.tokens) << c.text;
        EXPECT_EQ(Hex(f.rgcb), c.extra) << c.text;
    }
}

TEST(CompileFormula, VolatileFlag) {
    // OFFSET nested under + still marks the whole formula volatile, while a formula with only SUM
    // does not.
    EXPECT_TRUE(CompileFormula(CFormulaParser::Parse("=1+OFFSET(A1,0,0)")).isVolatile);
    EXPECT_FALSE(CompileFormula(CFormulaParser::Parse("=SUM(A1)")).isVolatile);
}

// References moved off the sheet keep their place as tRefErr and tAreaErr.
TEST(CompileFormula, MovedReferencesBecomeErrorTokens) {
    CFormula f = CFormulaParser::Parse("=A1+SUM(A1:B2)");
    // Moving every reference up one row pushes A1 and the top row of A1:B2 off the sheet. The
    // compiler then writes error tokens of the same byte length in their place (five bytes for the
    // cell, nine for the area), so the SUM call and the + around them compile unchanged.
    MoveReferences(f, -1, 0, BIFF8_SHEET_SIZE);
    EXPECT_EQ(Hex(CompileFormula(f).rgce), "4A 00 00 00 00 2B 00 00 00 00 00 00 00 00 19 10 00 00 03");
}

// Builds a SUM of the given number of 1s directly as a tree. This goes around CFormulaParser,
// which itself refuses a 31st argument, so the compiler's own limit can be reached. separatorSpace
// gets one empty entry for each gap between two neighbouring arguments.
CFormula SumOf(size_t arguments) {
    CFormula f;
    f.root.kind = FormulaNodeKind::Function;
    f.root.function = FindWorksheetFunction("SUM");
    CFormulaNode one;
    one.kind = FormulaNodeKind::Number;
    one.number = 1;
    f.root.children.assign(arguments, one);
    f.root.separatorSpace.assign(arguments - 1, "");
    return f;
}

TEST(CompileFormula, ReferencesToOtherSheetsNameTheirRanges) {
    // One CSheetRanges serves every case through the lambda, so numbers handed out in earlier
    // cases carry over. Data becomes 0 in the first case, Jan:Dec 1 in the second, and 'x y' 2 in
    // the fourth. The fourth case's used list {2, 1} follows the order in which its formula names
    // the ranges, not their numbers.
    CSheetRanges ranges;
    const auto compile = [&](const char* text) {
        return CompileFormula(CFormulaParser::Parse(text), FormulaKind::Cell, &ranges);
    };
    const struct {
        const char* text;
        const char* tokens;
        std::vector<uint16_t> used;
    } cases[] = {
        {"=Data!B3", "5A 00 00 02 00 01 C0", {0}},
        {"=SUM(Jan:Dec!A1:B2)", "3B 01 00 00 00 01 00 00 C0 01 C0 19 10 00 00", {1}},
        {"=Data!A1+Data!$A$1", "5A 00 00 00 00 00 C0 5A 00 00 00 00 00 00 03", {0}},  // one range, listed once
        {"='x y'!#REF!+Jan:Dec!A1", "5C 02 00 00 00 00 00 5A 01 00 00 00 00 C0 03", {2, 1}},
    };
    for (const auto& c : cases) {
        const CompiledFormula compiled = compile(c.text);
        EXPECT_EQ(Hex(compiled.rgce), c.tokens) << c.text;
        EXPECT_EQ(compiled.sheetRanges, c.used) << c.text;
    }
    using Range = CSheetRanges::Range;
    // Ranges() lists each distinct sheet or sheet range once, in the order it was first numbered;
    // a single sheet has an empty second name.
    EXPECT_EQ(ranges.Ranges(), (std::vector<Range>{{"Data", ""}, {"Jan", "Dec"}, {"x y", ""}}));
    EXPECT_THROW(CompileFormula(CFormulaParser::Parse("=Data!A1")), CEngineException)
        << "without ranges to number them, references to other sheets cannot be stored";
    EXPECT_EQ(Tokens("=A1"), "44 00 00 00 C0") << "a reference on the formula's own sheet stays a tRef";
}

// A defined name is a tName with its 1-based place among the NAME records, of reference
// class where its context keeps references and of value class where it is a value.
TEST(CompileFormula, DefinedNamesTakeTheirNumbers) {
    // Numbering knows only Basis (2) and Rates (0x0102); the latter appears low byte first, as "02
    // 01", in the tName tokens. Any other name gives nullopt. The Name-kind cases compile the text
    // as a defined name's own formula rather than as a cell's.
    const NameNumbering numbering = [](std::string_view name) -> std::optional<uint16_t> {
        if (name == "Basis") return 2;
        if (name == "Rates") return 0x0102;
        return std::nullopt;
    };
    CSheetRanges ranges;
    const struct {
        const char* text;
        FormulaKind kind;
        const char* tokens;
    } cases[] = {
        {"=Basis", FormulaKind::Cell, "43 02 00 00 00"},
        {"=SUM(Rates)*Basis", FormulaKind::Cell, "23 02 01 00 00 19 10 00 00 43 02 00 00 00 05"},
        {"=Basis", FormulaKind::Name, "23 02 00 00 00"},
        {"=Basis*2", FormulaKind::Name, "43 02 00 00 00 1E 02 00 05"},
        // A name's references stay references: its result may be a range.
        {"=Data!$A$1:$B$2", FormulaKind::Name, "3B 00 00 00 00 01 00 00 00 01 00"},
        {"=Data!$A$1:$B$2", FormulaKind::Cell, "5B 00 00 00 00 01 00 00 00 01 00"},
    };
    for (const auto& c : cases) {
        const CompiledFormula compiled = CompileFormula(CFormulaParser::Parse(c.text), c.kind, &ranges, &numbering);
        EXPECT_EQ(Hex(compiled.rgce), c.tokens) << c.text;
        // usesNames is expected exactly for the texts that do not mention Data. The two Data cases
        // hold a sheet range and no defined name.
        EXPECT_EQ(compiled.usesNames, std::string_view(c.text).find("Data") == std::string_view::npos) << c.text;
    }
    EXPECT_THROW(CompileFormula(CFormulaParser::Parse("=Other+1"), FormulaKind::Cell, &ranges, &numbering),
                 CEngineException)
        << "a name the file does not hold cannot be numbered";
    // Without a NameNumbering the same formula compiles, with zero in the name's place, and still
    // reports usesNames. With a numbering that lacks the name, as just above, it throws instead.
    const CompiledFormula early = CompileFormula(CFormulaParser::Parse("=Other+1"));
    EXPECT_EQ(Hex(early.rgce), "43 00 00 00 00 1E 01 00 03") << "before names are numbered, 0 holds the place";
    EXPECT_TRUE(early.usesNames);
}

// The analysis add-in's functions are called through an external name: tNameX first, then
// the arguments, then tFuncVar 255 counting the name among them.
TEST(CompileFormula, AddInFunctionsGoThroughTheirExternalNames) {
    // Data is numbered first, so the add-in entry takes index 1. Every case then reports that
    // index in sheetRanges, and IsAddIns recognises it.
    CSheetRanges ranges;
    ranges.IndexOf("Data", "");
    const struct {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"=EOMONTH(A1,1)", "39 01 00 01 00 00 00 24 00 00 00 C0 1E 01 00 42 03 FF 00"},
        {"=edate(A1,1)+EOMONTH(A1,0)",
         "39 01 00 02 00 00 00 24 00 00 00 C0 1E 01 00 42 03 FF 00 39 01 00 01 00 00 00 24 00 00 00 C0 1E 00 00 42 "
         "03 FF 00 03"},
    };
    for (const auto& c : cases) {
        const CompiledFormula compiled = CompileFormula(CFormulaParser::Parse(c.text), FormulaKind::Cell, &ranges);
        EXPECT_EQ(Hex(compiled.rgce), c.tokens) << c.text;
        EXPECT_EQ(compiled.sheetRanges, std::vector<uint16_t>{1}) << c.text;
    }
    EXPECT_TRUE(CSheetRanges::IsAddIns(ranges.Ranges()[1]));
    // Add-in functions are listed once each, in order of first use, upper-cased. EOMONTH enters in
    // the first case, and edate in the second is new while its EOMONTH is not. The name tokens
    // carry 01 for EOMONTH and 02 for EDATE, following that list.
    EXPECT_EQ(ranges.AddInFunctions(), (std::vector<std::string>{"EOMONTH", "EDATE"}));
    EXPECT_THROW(CompileFormula(CFormulaParser::Parse("=EOMONTH(A1,1)")), CEngineException)
        << "without ranges there is no EXTERNSHEET entry to name the function through";
}

// A later version's function is called through a hidden name: tName, the arguments, then
// tFuncVar 255 counting the name; the text keeps the function's own name.
TEST(CompileFormula, LaterVersionsFunctionsGoThroughNames) {
    // Only _xlfn.CONCAT gets a number, 7, so _xlfn.IFS parses but cannot be compiled. No
    // CSheetRanges is passed, because none of these formulas refers to another sheet.
    const NameNumbering numbering = [](std::string_view name) -> std::optional<uint16_t> {
        return name == "_xlfn.CONCAT" ? std::optional<uint16_t>(7) : std::nullopt;
    };
    const CFormula f = CFormulaParser::Parse("=_xlfn.CONCAT(A1,\"x\")");
    EXPECT_EQ(PrintFormula(f), "=_xlfn.CONCAT(A1,\"x\")");
    EXPECT_EQ(Hex(CompileFormula(f, FormulaKind::Cell, nullptr, &numbering).rgce),
              "23 07 00 00 00 24 00 00 00 C0 17 01 00 78 42 03 FF 00");
    EXPECT_THROW(CompileFormula(CFormulaParser::Parse("=_xlfn.IFS(A1,1)"), FormulaKind::Cell, nullptr, &numbering),
                 CEngineException);
    // These three are refused by the parser itself: the part after _xlfn. is empty, starts with a
    // digit, or holds a hyphen.
    for (const char* text : {"=_xlfn.(1)", "=_xlfn.1X(1)", "=_xlfn.A-B(1)"})
        EXPECT_THROW(CFormulaParser::Parse(text), CEngineException) << text;
}

TEST(CompileFormula, ThirtyArgumentsAreTheLimit) {
    // Thirty numeric arguments of three bytes each, plus the four-byte function token seen in the
    // =SUM() case, make 94 bytes. A thirty-first argument throws.
    EXPECT_EQ(CompileFormula(SumOf(30)).rgce.size(), 30 * 3 + 4u);
    EXPECT_THROW(CompileFormula(SumOf(31)), CEngineException);
}

TEST(CompileFormula, RefusesWhatBiff8CannotHold) {
    std::string longSum = "=1.5";
    while (longSum.size() < 800) longSum += "+1.5";  // 10 bytes a term: beyond 1800 bytes
    // A single row of 257 constants.
    std::string wideArray = "={1";
    for (int i = 1; i < 257; ++i) wideArray += ",1";
    std::string longString = "=\"";
    for (int i = 0; i < 128; ++i) longString += "\xF0\x9F\x98\x80";  // 128 characters, 256 UTF-16 units
    // A65537 and IW1 lie one row and one column past IV65536, the corner OPERANDS accepts, and the
    // two SUM cases put an area corner there. Each text is parsed outside the EXPECT_THROW, since
    // the parser accepts references up to XFD1048576. Only compilation must throw.
    const std::string refused[] = {"=A65537", "=IW1",          "=SUM(A1:IW2)",   "=SUM(A1:A65537)",
                                   longSum,   wideArray + "}", longString + "\""};
    for (const auto& text : refused) {
        const CFormula f = CFormulaParser::Parse(text);
        EXPECT_THROW(CompileFormula(f), CEngineException) << text.substr(0, 40);
    }
}

TEST(CompileFormula, LongestFormulaThatFits) {
    std::string text = "=1.5";
    for (int i = 1; i < 180; ++i) text += "+1.5";  // 180 * 9 + 179 = 1799 bytes
    EXPECT_EQ(CompileFormula(CFormulaParser::Parse(text)).rgce.size(), 1799u);
    std::string full = "=\"";
    for (int i = 0; i < 255; ++i) full += 'x';
    // A string of 255 single-byte characters compiles to its characters plus a three-byte header,
    // as "=\"abc\"" shows with its three letters.
    EXPECT_EQ(CompileFormula(CFormulaParser::Parse(full + "\"")).rgce.size(), 3 + 255u);
}

}  // namespace
