/*
 * Tests the formula parser and printer, and the function table both rely on. Most tests parse text
 * and print it back, expecting either the same text or its usual spelling. Others inspect the
 * parse tree's shape, list inputs the parser must refuse, or move relative references with
 * MoveReferences under the XLSX sheet size. The last test reads the function table by number and
 * by name, with its argument counts and classes.
 */
#include "writer/formula/FormulaParser.h"

#include <gtest/gtest.h>

#include "biff/FunctionTable.h"
#include "common/EngineError.h"

namespace {

std::string RoundTrip(const std::string& text) {
    // Parse and print in one step, so any difference from the input comes from how the tree is
    // printed back.
    return PrintFormula(CFormulaParser::Parse(text));
}

// Forms the formula renderer writes: no spaces but the intersection operator and the
// separators between leftover operands, numbers with %u and %G, strings between quotes.
TEST(FormulaParser, RendererFormsPrintBackExactly) {
    // Every form must come back with no change at all, including the space in "= 1" and after
    // "=SUM(A1) ". The tree keeps such space even though the compiler writes no token for trailing
    // space.
    const char* forms[] = {
        "=(A1*2)+3",
        "=($A$1*2)+3",
        "=SUM(A1,B2,C3)",
        "=NOW()",
        "=COUNTA(A1:B2,C3)",
        "=SUM(A1:A9)",
        "={1,2;3,4}",
        "=1.23457E+06",
        "=1E-05",
        "=+1",
        "=-A1",
        "=--A1",
        "=A1%",
        "=-5%",
        "=2^3^2",
        "=A1&\"x\"",
        "=\"say \"\"hi\"\"\"",
        "=\"\"",
        "=TRUE",
        "=FALSE()",
        "=#DIV/0!",
        "=#REF!+1",
        "=#N/A",
        "=#NULL!",
        "=#VALUE!",
        "=#NAME?",
        "=#NUM!",
        "=IF(A1,,1)",
        "=IF(A1,1,)",
        "=SUM(,)",
        "=A1 B1",
        "=A1:B2 B1:C3",
        "=SUM((A1,B2))",
        "=(A1:B2,C3,D4:E5)",
        "=A1:B2:C3",
        "=INDEX(A1:B2,1,1):C3",
        "=A1<=B1",
        "=A1<>B1",
        "=A1>=B1",
        "=1=1",
        "=1<2",
        "=3>2",
        "=1-2-3",
        "=8/4/2",
        "=$A1+A$1",
        "=IV65536",
        "=XFD1048576",
        "={\"a\",TRUE;#N/A,-1.5}",
        "={1}",
        "=ERRORTYPE(A1)",
        "=RTD(\"a\",,\"b\")",
        "= 1",
        "=1 ",
        "=SUM(A1) ",
        "=((1))",
        "=PI()*2",
        "=A1 (B1)",
        "=(A1) B1",
    };
    for (const char* text : forms) EXPECT_EQ(RoundTrip(text), text);
}

TEST(FormulaParser, WhiteSpaceThatTheSpreadsheetKeepsPrintsBack) {
    // The kept spaces sit inside function calls, around operators and as an empty IF argument, and
    // each is printed where it was read.
    const char* forms[] = {"= A1 + 1", "=SUM( A1 , B1 )", "=( 1 )", "=A1  B1", "=A1\nB1",
                           "=1 %",     "=IF(A1, ,1)"};
    for (const char* text : forms) EXPECT_EQ(RoundTrip(text), text);
}

TEST(FormulaParser, NamesAndLetterCaseTakeTheirUsualForm) {
    const struct {
        const char* text;
        const char* printed;
    } cases[] = {
        {"=sum(a1:$b$2)", "=SUM(A1:$B$2)"},
        {"=true", "=TRUE"},
        {"=#n/a", "=#N/A"},
        {"=Now()", "=NOW()"},
        {"=A01", "=A1"},
        {"=Basis*2", "=Basis*2"},
        {"=_FilterDatabase", "=_FilterDatabase"},
        {"=title1&\"x\"", "=title1&\"x\""},
        {"=AAAA1", "=AAAA1"},
    };
    // Function names, booleans, error values and references are upper-cased, and the row's leading
    // zero is dropped, while defined names such as Basis and title1 keep their case. AAAA1 prints
    // back as written even though XFE1 is refused below.
    for (const auto& c : cases) EXPECT_EQ(RoundTrip(c.text), c.printed) << c.text;
}

TEST(FormulaParser, OperatorsBindAsInTheSpreadsheet) {
    // -2^2 is 4 there: negation binds tighter than ^, and % tighter than ^ too.
    const CFormula power = CFormulaParser::Parse("=-2^2");
    // The root is ^ with the negation as its left operand, so the minus is applied before the
    // power.
    ASSERT_EQ(power.root.kind, FormulaNodeKind::Binary);
    EXPECT_EQ(power.root.text, "^");
    EXPECT_EQ(power.root.children[0].kind, FormulaNodeKind::Unary);

    // From loosest to tightest: comparison, &, +, then *; the checks walk down the left operand at
    // each level and reach * as the right operand of +.
    const CFormula sum = CFormulaParser::Parse("=1+2*3&4=5");
    ASSERT_EQ(sum.root.text, "=");
    ASSERT_EQ(sum.root.children[0].text, "&");
    ASSERT_EQ(sum.root.children[0].children[0].text, "+");
    EXPECT_EQ(sum.root.children[0].children[0].children[1].text, "*");

    const CFormula leftToRight = CFormulaParser::Parse("=2^3^2");
    EXPECT_EQ(leftToRight.root.children[0].kind, FormulaNodeKind::Binary) << "^ groups from the left";

    // The area keeps both corners; CellRef's two flags are true for the relative A1 and false for
    // the absolute $B$2.
    const CFormula area = CFormulaParser::Parse("=A1:$B$2");
    ASSERT_EQ(area.root.kind, FormulaNodeKind::Area);
    EXPECT_EQ(area.root.first, (CellRef{0, 0, true, true}));
    EXPECT_EQ(area.root.last, (CellRef{1, 1, false, false}));
}

TEST(FormulaParser, TreeKeepsWhatTokensNeed) {
    // The parentheses around A1 stay as a Paren node and the empty second argument as MissingArg;
    // both give tokens of their own in the compiler test's bytes.
    const CFormula f = CFormulaParser::Parse("=IF((A1),,\"x\")");
    ASSERT_EQ(f.root.kind, FormulaNodeKind::Function);
    EXPECT_EQ(f.root.function->id, 1);
    ASSERT_EQ(f.root.children.size(), 3u);
    EXPECT_EQ(f.root.children[0].kind, FormulaNodeKind::Paren);
    EXPECT_EQ(f.root.children[1].kind, FormulaNodeKind::MissingArg);
    EXPECT_EQ(f.root.children[2].kind, FormulaNodeKind::String);
    EXPECT_EQ(f.root.children[2].text, "x");

    const CFormula array = CFormulaParser::Parse("={1,2;3,4}");
    // Array constants are kept as rows of nodes, so rows[1][0] is the first value of the second
    // row.
    ASSERT_EQ(array.root.rows.size(), 2u);
    EXPECT_EQ(array.root.rows[1][0].number, 3);
}

TEST(FormulaParser, RefusesWhatTheSpreadsheetRefuses) {
    // Among these: text without the leading =, a space before a function's parenthesis, two
    // operands with no operator between them, rows of unequal length, references or formulas
    // inside an array, macro-sheet functions, and wrong argument counts for IF, PI, NOW and
    // AVERAGE.
    const char* refused[] = {
        "",       "A1",        "=",          "= ",        "=1+",        "=*1",
        "=(1",    "=1)",       "=()",        "=SUM(1",    "=FOO(1)",    "=MY$NAME",
        "=A1,B1", "=SUM (A1)", "=1 2",       "=\"a\" B1", "=(1,2)",     "=1:2",
        "=A0",    "=A1048577", "=XFE1",      "=Rate (2)",    "=1E+400",    "=1E",
        "=1A",    "=\"abc",    "=#FOO!",     "={1,2;3}",  "={}",        "={A1}",
        "={1+1}", "={ 1}",     "=@A1",       "=A1;B1",    "=IF(1)",     "=IF(1,2,3,4)",
        "=PI(1)", "=NOW(,)",   "=HALT()",    "=GOTO(A1)", "=SERIES(1)", "=A1 SUM(B1)",
        "=[1]",   "=A1!",      "=AVERAGE()",
    };
    for (const char* text : refused) EXPECT_THROW(CFormulaParser::Parse(text), CEngineException) << text;
}

TEST(FormulaParser, RefusesBeyondTheFormulaLimits) {
    // 256 characters are refused and 255 accepted, and a cut-off two-byte UTF-8 sequence is
    // refused.
    EXPECT_THROW(CFormulaParser::Parse("=\"" + std::string(256, 'x') + "\""), CEngineException);
    EXPECT_NO_THROW(CFormulaParser::Parse("=\"" + std::string(255, 'x') + "\""));
    // 255 characters of two bytes each: the limit counts characters.
    std::string wide;
    for (int i = 0; i < 255; ++i) wide += "\xC3\xA9";
    EXPECT_NO_THROW(CFormulaParser::Parse("=\"" + wide + "\""));
    EXPECT_THROW(CFormulaParser::Parse("=\"\xC3\""), CEngineException) << "broken UTF-8";
    // 200 nested parentheses and a chain of 300 unary minuses are both refused.
    EXPECT_THROW(CFormulaParser::Parse("=" + std::string(200, '(') + "1" + std::string(200, ')')),
                 CEngineException);
    EXPECT_THROW(CFormulaParser::Parse("=" + std::string(300, '-') + "1"), CEngineException);
    std::string manyArgs = "=SUM(1";
    // The starting 1 plus thirty more makes 31 arguments, refused at parse time; the compiler test
    // builds such a tree by hand to reach its own check.
    for (int i = 0; i < 30; ++i) manyArgs += ",1";
    EXPECT_THROW(CFormulaParser::Parse(manyArgs + ")"), CEngineException) << "31 arguments";
}

TEST(FormulaParser, MovesRelativeReferences) {
    const struct {
        const char* text;
        int64_t rows, columns;
        const char* moved;
    } cases[] = {
        {"=A1+$A$1+$A1+A$1", 2, 1, "=B3+$A$1+$A3+B$1"},
        {"=SUM(A1:B2)", 1, 0, "=SUM(A2:B3)"},
        {"=A2", -1, 0, "=A1"},
        {"=A1", -1, 0, "=#REF!"},
        {"=A1:B2*2", 0, -1, "=#REF!*2"},
        {"=$A$1", -5, -5, "=$A$1"},
        {"=XFD1", 0, 1, "=#REF!"},
        {"=A1048576", 1, 0, "=#REF!"},
    };
    for (const auto& c : cases) {
        CFormula f = CFormulaParser::Parse(c.text);
        // XLSX_SHEET_SIZE sets the edges: XFD1 one column right and A1048576 one row down both
        // become #REF!. Only the relative parts of a mixed reference move, as $A1 and A$1 show,
        // and an area with either corner off the sheet becomes a single #REF!.
        MoveReferences(f, c.rows, c.columns, XLSX_SHEET_SIZE);
        EXPECT_EQ(PrintFormula(f), c.moved) << c.text;
    }
}

TEST(FormulaParser, ReferencesToOtherSheets) {
    const struct {
        const char* text;
        const char* printed;
    } cases[] = {
        {"=Data!B3", "=Data!B3"},
        {"='general dump'!B3", "='general dump'!B3"},
        {"='Data'!B3", "=Data!B3"},  // quotes only where needed
        {"='It''s'!$A$1:B2", "='It''s'!$A$1:B2"},
        {"=SUM(Jan:Dec!B2)", "=SUM(Jan:Dec!B2)"},
        {"=SUM('Jan 1:Dec 1'!B2:C3)", "=SUM('Jan 1:Dec 1'!B2:C3)"},
        {"='A1'!A1+1", "='A1'!A1+1"},
        {"=Data!#REF!", "=Data!#REF!"},
        {"=A1:Data!B2", "=A1:Data!B2"},  // a range between two operands, not a range of sheets
        {"=Data!A1:Data!B2", "=Data!A1:Data!B2"},
        // Behind a name and ":", unquoted sheets would read as a range of sheets from that
        // name on: printed so, the formula parsed back as another one.
        {"=Basis:'Data'!B2", "=Basis:'Data'!B2"},
        {"=Basis:I:I:I!W6", "=Basis:I:'I'!W6"},
        {"=IF(LOWER(A1)=\"x\",'paid lag'!C3,0)", "=IF(LOWER(A1)=\"x\",'paid lag'!C3,0)"},
    };
    for (const auto& c : cases) {
        // A refusal is caught and recorded as a failure of that one case, so the remaining cases
        // still run.
        try {
            EXPECT_EQ(RoundTrip(c.text), c.printed) << c.text;
        } catch (const CEngineException& e) {
            ADD_FAILURE() << c.text << " refused: " << e.what();
        }
    }
    // Refused: nothing after the sheet, a misplaced or unclosed quote, an empty sheet name or half
    // a sheet range, and a name or bare number where a cell should follow.
    const char* refused[] = {"=Data!", "='Data!A1", "='Data'A1", "=''!A1", "=':Dec'!A1", "=Data!FOO", "=Data!1"};
    for (const char* text : refused) EXPECT_THROW(CFormulaParser::Parse(text), CEngineException) << text;
    // Moved, a reference keeps its sheets; off the sheet it becomes #REF! on them.
    CFormula moved = CFormulaParser::Parse("=Jan:Dec!A2+'x y'!A1");
    // Jan:Dec!A2 moves to A1 and keeps its sheets, while 'x y'!A1 moves off the top and becomes
    // #REF!, still qualified by its sheet.
    MoveReferences(moved, -1, 0, XLSX_SHEET_SIZE);
    EXPECT_EQ(PrintFormula(moved), "=Jan:Dec!A1+'x y'!#REF!");
}

TEST(FunctionTable, NumbersNamesAndLimits) {
    // The table is indexed by function number: 4 is SUM, and 255 is the entry the compiler test
    // shows closing add-in and later-version calls.
    EXPECT_STREQ(LookupFunction(4).name, "SUM");
    EXPECT_EQ(LookupFunction(169).count, -3);
    EXPECT_TRUE(LookupFunction(169).worksheet) << "COUNTA is only ever written with a variable count";
    EXPECT_EQ(LookupFunction(171).count, -2);
    EXPECT_STREQ(LookupFunction(255).name, "externalflag");
    EXPECT_STREQ(LookupFunction(381).name, "");
    EXPECT_EQ(LookupFunction(381).count, -2);
    // Lookup by name ignores case, as the lower-case index shows, and INDEX returns and takes its
    // first argument as a reference.
    const FunctionEntry* index = FindWorksheetFunction("index");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->returnClass, 'R');
    EXPECT_EQ(ArgumentClass(*index, 0), 'R');
    EXPECT_EQ(ArgumentClass(*FindWorksheetFunction("SUM"), 7), 'R') << "later arguments take the last class";
    EXPECT_EQ(FindWorksheetFunction("GOTO"), nullptr) << "macro-sheet functions are no worksheet functions";
    // A fixed count is the only count, except for GETPIVOTDATA, whose later form is variable.
    for (const FunctionEntry& f : FunctionTable()) {
        // For worksheet functions with a non-negative count, minArgs must equal it, and maxArgs
        // must too unless the id is 358.
        if (f.worksheet && f.count >= 0) {
            EXPECT_TRUE(f.minArgs == f.count && (f.maxArgs == f.count || f.id == 358)) << f.name;
        }
    }
}

}  // namespace
