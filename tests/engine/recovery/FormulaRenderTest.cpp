/*
 * Tests the renderer that turns BIFF formula token arrays into formula text. Each case builds a
 * record from the small token encoders below and renders it through RenderFormula with a version
 * code, an optional base cell and optional sheet references. It then checks three things: whether
 * the tokens fit the record exactly, what text came out, and whether an operand was left out.
 * Texts that render in full must also go through the application's formula parser and print back
 * unchanged. Further tests cover CONTINUE records, the stack bound, random token soup under every
 * version, and a sweep over corpus workbooks that counts how many formula records render and parse
 * back.
 */
#include "recovery/FormulaRender.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>
#include <optional>

#include "common/ByteOrder.h"
#include "common/EngineError.h"
#include "recovery/FieldRead.h"
#include "recovery/RecordHeader.h"
#include "recovery/SheetReferences.h"
#include "recovery/TextCodec.h"
#include "storage/WorkbookStream.h"
#include "support/BiffBuilder.h"
#include "support/TestFiles.h"
#include "writer/formula/FormulaParser.h"

namespace {

// ---- Token bytes -------------------------------------------------------------------------

constexpr uint16_t ROW_RELATIVE = 0x8000;
// Bit 15 marks the row as relative and bit 14 the column. BIFF8 keeps both bits in the column word
// and BIFF3-BIFF7 in the row word, so the same flags serve both encoders.
constexpr uint16_t COLUMN_RELATIVE = 0x4000;
// The default for every encoder: a reference with no dollar signs. Passing 0 gives $A$1-style
// absolute text instead.
constexpr uint16_t BOTH_RELATIVE = ROW_RELATIVE | COLUMN_RELATIVE;

/// BIFF8 tRef (flags in the column field) and tArea.
ByteList Ref8(uint16_t row, uint8_t column, uint16_t flags = BOTH_RELATIVE, uint8_t id = 0x24) {
    // Writes the id byte, the 16-bit row, and a 16-bit word with the column in its low byte and
    // the flags above it: four operand bytes. Ids 0x44 and 0x64 give the value and array class,
    // and 0x2C the tRefN form counted from a base cell.
    return Join(U8(id), U16(row), U16(uint16_t(column | flags)));
}
ByteList Area8(uint16_t row1, uint16_t row2, uint8_t column1, uint8_t column2,
               uint16_t flags = BOTH_RELATIVE) {
    // Both row words come before both column words, and the two columns share one set of flags. So
    // Area8(0, 8, 1, 2, ROW_RELATIVE) renders as $B1:$C9: the columns are absolute, the rows
    // relative.
    return Join(U8(0x25), U16(row1), U16(row2), U16(uint16_t(column1 | flags)),
                U16(uint16_t(column2 | flags)));
}
/// BIFF3-BIFF7 tRef (flags in the row field).
ByteList Ref5(uint16_t row, uint8_t column, uint16_t flags = BOTH_RELATIVE, uint8_t id = 0x24) {
    // Three operand bytes, one fewer than the BIFF8 form. The column is a single byte and the
    // flags take the row's top two bits, which leaves the row 14 bits. That size difference is
    // what OperandSizesTellTheVersions relies on.
    return Join(U8(id), U16(uint16_t(row | flags)), U8(column));
}
ByteList Int(uint16_t v) {
    // tInt holds an unsigned 16-bit constant, so 65535 renders as 65535, not -1.
    return Join(U8(0x1E), U16(v));
}
ByteList Num(double v) {
    // tNum holds an eight-byte double; its text comes from NumberText.
    return Join(U8(0x1F), F64(v));
}
ByteList Op(uint8_t id) {
    // Operators and tParen have no operand bytes, so the token is its id alone.
    return U8(id);
}
ByteList Func(uint16_t number) {
    // tFunc carries no argument count: the renderer takes the count from its function table and
    // refuses functions whose count is not fixed there.
    return Join(U8(0x21), U16(number));
}
ByteList FuncVar(uint8_t count, uint16_t number) {
    // tFuncVar gives its own argument count before the function number, and the renderer pops that
    // many operands.
    return Join(U8(0x22), U8(count), U16(number));
}
ByteList Attr(uint8_t bits, uint16_t data) {
    // The bit byte picks the attribute kind. The cases use 0x10 for the SUM attribute, 0x04 for a
    // CHOOSE jump table whose data word is one less than its offset count, and 0x08 for a skip.
    return Join(U8(0x19), U8(bits), U16(data));
}
/// BIFF8 tStr of 8-bit characters; BIFF3-BIFF7 tStr.
ByteList Str8(std::string_view s) {
    // The option byte 0 after the length selects one byte per character. The 16-bit form, with
    // option byte 1, is built by hand in StringsKeepTheirQuotesDoubled.
    return Join(U8(0x17), U8(uint8_t(s.size())), U8(0), Chars(s));
}
ByteList Str5(std::string_view s) {
    // The older versions have no option byte, so the characters follow the length directly.
    return Join(U8(0x17), U8(uint8_t(s.size())), Chars(s));
}

// Operator ids used by name below; the other operators appear as raw bytes in the cases.
constexpr uint8_t T_ADD = 0x03, T_MUL = 0x05, T_ISECT = 0x0F, T_PAREN = 0x15;
// Built-in function numbers, which the renderer maps to names and, for tFunc, to fixed argument
// counts.
constexpr uint16_t F_SUM = 4, F_NOW = 74, F_CHOOSE = 100, F_COUNTA = 169;

/// A record holding one formula: cce over the tokens, then the extra data.
ByteList Formula(const ByteList& tokens, const ByteList& extra = {}) {
    // cce is the byte length of the tokens alone. Extra data such as array constants and area
    // lists comes after the tokens and outside cce, so a renderer that reads it must step past the
    // tokens first.
    return Biff().Rec(0x0006, U16(uint16_t(tokens.size())), tokens, extra).Bytes();
}

/// The outcome of rendering the formula of a record's data with one version code.
struct Rendering {
    bool ok;
    std::string text;
    // Set when the tokens fit but an operand could not be named, such as a 3-D reference with no
    // sheet list; the text then has a hole where the operand was.
    bool leftOut;
    // Bytes of the record still unread after rendering.
    uint32_t left;
    // A rendering fits only if it succeeded and read the record to its last byte. Missing extra
    // data and leftover bytes both count as misfits.
    bool Fits() const { return ok && left == 0; }
};

// baseRow and baseColumn give the cell that tRefN, tAreaN and the 3-D tokens of shared formulas
// count from. When sheets is null, 3-D references and names are left out, as
// LeftOutOperandsAreMarked shows.
Rendering Render(const ByteList& record, uint8_t version, uint16_t baseRow = 0, uint16_t baseColumn = 0,
                 const CSheetReferences* sheets = nullptr) {
    // r.rd starts at the record's data, which here begins with cce because the test records hold
    // no fixed fields in front of it.
    RecordOverBytes r(record);
    // A fresh codec for each call, so no state carries from one rendering to the next.
    CTextCodec codec;
    RenderedFormula out;
    const bool ok = RenderFormula(r.rd, version, out, baseRow, baseColumn, codec, sheets);
    return {ok, out.text, out.leftOutOperand, r.rd.Left()};
}

/// Fails the test unless the application's parser accepts text and prints it back as is.
void ExpectParsesBack(const std::string& text, const std::string& context) {
    // Round trip through the parser and printer. A parse error arrives as CEngineException and
    // becomes a recorded failure, so the remaining cases still run.
    try {
        EXPECT_EQ(PrintFormula(CFormulaParser::Parse(text)), text) << context;
    } catch (const CEngineException& e) {
        ADD_FAILURE() << context << ": " << text << " refused: " << e.what();
    }
}

// One table row. want and leftOut are checked only when the case is expected to fit, so refusal
// rows leave them at their defaults.
struct RenderCase {
    const char* name;
    uint8_t version;
    ByteList record;
    bool fits;
    std::string want;
    bool leftOut = false;
};

// Checks the fit of every case, then the text and left-out mark of those that fit. Texts with an
// operand left out are not parsed back, since a hole such as "=+1" is no formula to round-trip.
void RunCases(const std::vector<RenderCase>& cases) {
    for (const auto& c : cases) {
        const Rendering r = Render(c.record, c.version);
        EXPECT_EQ(r.Fits(), c.fits) << c.name << " gave " << r.text;
        // Skips the text checks when either side refused, so a wrong fit is reported once rather
        // than three times.
        if (!c.fits || !r.Fits()) continue;
        EXPECT_EQ(r.text, c.want) << c.name;
        EXPECT_EQ(r.leftOut, c.leftOut) << c.name;
        if (!c.leftOut) ExpectParsesBack(r.text, c.name);
    }
}

// Renders operators, constants and cell references on a stack, and refuses bad values, unknown
// ids, unbalanced stacks and a cce that disagrees with the bytes. For (A1*2)+3, A1 and 2 are
// pushed and * pops them into A1*2; tParen wraps that, 3 is pushed, and + joins the two. In the
// BIFF5 area, row word 0xC000 is row 0 with both flags set (A1), while 0x0003 with column 255 is
// $IV$4; the range operator 0x11 chains it after $C$10.
TEST(RenderFormula, OperatorsConstantsAndReferences) {
    RunCases({
        {"(A1*2)+3", BIFF_80, Formula(Join(Ref8(0, 0), Int(2), Op(T_MUL), Op(T_PAREN), Int(3), Op(T_ADD))),
         true, "=(A1*2)+3"},
        {"($A$1*2)+3", BIFF_80,
         Formula(Join(Ref8(0, 0, 0), Int(2), Op(T_MUL), Op(T_PAREN), Int(3), Op(T_ADD))), true,
         "=($A$1*2)+3"},
        {"mixed flags, area", BIFF_80, Formula(Join(Area8(0, 8, 1, 2, ROW_RELATIVE))), true, "=$B1:$C9"},
        {"BIFF5 reference and area", BIFF_70,
         Formula(Join(Ref5(9, 2, 0), U8(0x25), U16(0xC000), U16(0x0003), U8(0), U8(255), Op(0x11))), true,
         "=$C$10:A1:$IV$4"},
        {"every two-operand operator", BIFF_80,
         Formula(Join(Int(1), Int(2), Op(0x04), Int(3), Op(0x06), Int(4), Op(0x07), Int(5), Op(0x09),
                      Str8("a"), Op(0x08), Int(6), Op(0x0E))),
         true, "=1-2/3^4<5&\"a\"<>6"},
        {"unary, percent, comparisons", BIFF_80,
         Formula(Join(Int(1), Op(0x13), Op(0x14), Int(2), Op(0x12), Op(0x0A), Int(0), Op(0x0C), Int(1),
                      Op(0x0B), Int(1), Op(0x0D))),
         true, "=-1%<=+2>=0=1>1"},
        {"intersection and union", BIFF_80,
         Formula(Join(Area8(0, 9, 0, 1), Area8(4, 4, 0, 5), Op(T_ISECT), Ref8(0, 7), Op(0x10), Op(T_PAREN),
                      FuncVar(1, F_SUM))),
         true, "=SUM((A1:B10 A5:F5,H1))"},
        {"booleans, errors, missing argument", BIFF_80,
         Formula(Join(U8(0x1D), U8(1), U8(0x1C), U8(0x07), U8(0x16), FuncVar(3, 1))), true,
         "=IF(TRUE,#DIV/0!,)"},
        {"reference errors", BIFF_80, Formula(Join(U8(0x2A), U32(0), U8(0x4B), Fill(8, 0), Op(T_ADD))), true,
         "=#REF!+#REF!"},
        {"BIFF5 reference errors are shorter", BIFF_50,
         Formula(Join(U8(0x2A), Fill(3, 0), U8(0x2B), Fill(6, 0), Op(T_ADD))), true, "=#REF!+#REF!"},
        {"value and array classes are the base token", BIFF_80,
         Formula(Join(Ref8(0, 0, BOTH_RELATIVE, 0x44), Ref8(1, 1, BOTH_RELATIVE, 0x64), Op(T_ADD))), true,
         "=A1+B2"},
        {"tBool 2 is no boolean", BIFF_80, Formula(Join(U8(0x1D), U8(2))), false},
        {"error code 8 is no error", BIFF_80, Formula(Join(U8(0x1C), U8(8))), false},
        {"operator short of operands", BIFF_80, Formula(Join(Int(1), Op(T_ADD))), false},
        {"unary without operand", BIFF_80, Formula(Join(Op(T_PAREN))), false},
        {"token 0x00", BIFF_80, Formula(Join(Int(1), U8(0x00))), false},
        {"token 0x1A", BIFF_80, Formula(Join(Int(1), U8(0x1A))), false},
        {"token 0x80", BIFF_80, Formula(Join(Int(1), U8(0x80))), false},
        {"tokens 0x58 and 0x78 read nothing", BIFF_80, Formula(Join(Int(1), U8(0x58), U8(0x78))), true, "=1"},
        {"cce 0", BIFF_80, Formula({}), false},
        // Without the check, "=3185 $C$49167" came out of a BIFF4 formula misread as BIFF8.
        {"two operands left over", BIFF_80, Formula(Join(Int(1), Ref8(0, 0))), false},
        {"only tExp", BIFF_80, Formula(Join(U8(0x01), U16(0), U16(0))), false},
        {"only tTbl", BIFF_80, Formula(Join(U8(0x02), U16(0), U16(0))), false},
        {"cce one byte short of the tRef", BIFF_80, Biff().Rec(0x0006, U16(4), Ref8(0, 0)).Bytes(), false},
        {"operands running past the record", BIFF_80, Biff().RecLen(0x0006, 5, U16(3), Ref8(0, 0)).Bytes(),
         false},
    });
}

// tFunc takes its count from the table and is refused where the table fixes none (COUNTA, RANK,
// macro functions). tFuncVar supplies its own count, and the top bits of count and number are
// dropped: count byte 0x81 reads as 1 and number 0x8004 as SUM. Apart from the SUM attribute and
// the CHOOSE jump table, attributes only cost bytes. The CHOOSE table with data 3 skips four
// offset words, eight bytes, before the options.
TEST(RenderFormula, FunctionsAndAttributes) {
    // Each CHOOSE option ends in a skip attribute, which the renderer passes over, leaving just
    // the option on the stack.
    const ByteList chooseOptions =
        Join(Int(10), Attr(0x08, 0), Int(20), Attr(0x08, 0), Int(30), Attr(0x08, 0));
    RunCases({
        {"SUM over three", BIFF_80, Formula(Join(Ref8(0, 0), Ref8(1, 1), Ref8(2, 2), FuncVar(3, F_SUM))),
         true, "=SUM(A1,B2,C3)"},
        {"SUM of three over two operands", BIFF_80, Formula(Join(Ref8(0, 0), Ref8(1, 1), FuncVar(3, F_SUM))),
         false},
        {"NOW", BIFF_80, Formula(Func(F_NOW)), true, "=NOW()"},
        {"NOW with the 1-byte number of BIFF3", BIFF_30, Formula(Join(U8(0x41), U8(F_NOW))), true, "=NOW()"},
        {"fixed COUNTA is refused", BIFF_80, Formula(Join(Ref8(0, 0), Func(F_COUNTA))), false},
        {"variable COUNTA", BIFF_80, Formula(Join(Ref8(0, 0), Ref8(1, 0), FuncVar(2, F_COUNTA))), true,
         "=COUNTA(A1,A2)"},
        {"flag bits of count and number", BIFF_80,
         Formula(Join(Ref8(0, 0), U8(0x62), U8(0x81), U16(0x8000 | F_SUM))), true, "=SUM(A1)"},
        {"number without a name", BIFF_80, Formula(Join(Int(1), FuncVar(1, 171))), false},
        {"number beyond the table", BIFF_80, Formula(Join(Int(1), FuncVar(1, 381))), false},
        {"fixed count from the table", BIFF_80, Formula(Join(Int(1), Int(2), Func(39))), true, "=MOD(1,2)"},
        // Without the fixed count of these, every ERROR.TYPE and DATEDIF in a workbook is lost.
        {"ERRORTYPE always takes one argument", BIFF_80, Formula(Join(Ref8(0, 0), Func(261))), true,
         "=ERRORTYPE(A1)"},
        {"DATEDIF always takes three", BIFF_80, Formula(Join(Ref8(0, 0), Ref8(0, 1), Str8("d"), Func(351))),
         true, "=DATEDIF(A1,B1,\"d\")"},
        // Excel 97's two-argument GETPIVOTDATA in fixed form, and the later variable form.
        {"fixed GETPIVOTDATA takes two", BIFF_80, Formula(Join(Ref8(2, 0), Str8("Sum"), Func(358))), true,
         "=GETPIVOTDATA(A3,\"Sum\")"},
        {"variable GETPIVOTDATA", BIFF_80,
         Formula(Join(Str8("Sum"), Ref8(2, 0), Str8("R"), Str8("E"), FuncVar(4, 358))), true,
         "=GETPIVOTDATA(\"Sum\",A3,\"R\",\"E\")"},
        {"fixed RANK is refused: two or three arguments", BIFF_80,
         Formula(Join(Ref8(0, 0), Area8(0, 9, 0, 0), Func(216))), false},
        {"fixed macro function is refused", BIFF_80, Formula(Join(Int(1), Func(257))), false},
        {"SUM attribute", BIFF_80, Formula(Join(Area8(0, 8, 0, 0), Attr(0x10, 0))), true, "=SUM(A1:A9)"},
        {"SUM attribute on an empty stack", BIFF_80, Formula(Attr(0x10, 0)), false},
        {"CHOOSE jump table of data + 1 words", BIFF_80,
         Formula(Join(Int(1), Attr(0x04, 3), Fill(8, 0), chooseOptions, FuncVar(4, F_CHOOSE))), true,
         "=CHOOSE(1,10,20,30)"},
        {"volatile, IF and space attributes change nothing", BIFF_80,
         Formula(Join(Attr(0x01, 0), Attr(0x40, 0x0100), Ref8(0, 0), Attr(0x02, 7), Int(1), Attr(0x08, 3),
                      Int(2), Attr(0x08, 3), FuncVar(3, 1))),
         true, "=IF(A1,1,2)"},
    });
}

// Quotes inside a string constant are doubled in the text. The BIFF5 string of two quote
// characters becomes four, plus the outer pair: six in all. In the last case cce 5 covers the id,
// length and option bytes and only two of the six characters, so it is refused.
TEST(RenderFormula, StringsKeepTheirQuotesDoubled) {
    RunCases({
        {"BIFF8 string with quotes", BIFF_80, Formula(Join(Str8("say \"hi\""))), true, "=\"say \"\"hi\"\"\""},
        {"BIFF5 string with quotes", BIFF_70, Formula(Join(Str5("\"\""), Str5("x"), Op(0x08))), true,
         "=\"\"\"\"\"\"&\"x\""},
        {"BIFF8 16-bit string", BIFF_80, Formula(Join(U8(0x17), U8(2), U8(1), Utf16(u"\u00E9\u20AC"))), true,
         "=\"\u00E9\u20AC\""},
        {"empty string", BIFF_80, Formula(Join(U8(0x17), U8(0), U8(0))), true, "=\"\""},
        {"string longer than the token array", BIFF_80, Biff().Rec(0x0006, U16(5), Str8("abcdef")).Bytes(),
         false},
    });
}

// NumberText must give text that reads back to the very same double and that the parser takes. It
// uses up to 17 significant digits and writes exponents with E and at least two digits, as in
// 1E-07. NaN and infinity have no formula text, so a tNum holding either is refused.
TEST(RenderFormula, NumbersReadBackToTheSameDouble) {
    const double values[] = {0.1 + 0.2, 1234567.5,
                             1234567.0, 1e20,
                             1e-7,      123456789012345678.0,
                             5e-324,    std::numeric_limits<double>::max(),
                             0.5,       3.0};
    for (const double v : values) {
        const std::string text = NumberText(v);
        double back = 0;
        // back stays 0 if the text does not parse, which makes the next check fail for every
        // nonzero value.
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, v) << text;
        const Rendering r = Render(Formula(Num(v)), BIFF_80);
        ASSERT_TRUE(r.Fits()) << text;
        EXPECT_EQ(r.text, "=" + text);
        ExpectParsesBack(r.text, text);
    }
    EXPECT_EQ(NumberText(0.1 + 0.2), "0.30000000000000004") << "17 significant digits";
    EXPECT_EQ(NumberText(1e20), "1E+20");
    EXPECT_EQ(NumberText(1e-7), "1E-07");
    EXPECT_EQ(NumberText(-2.5), "-2.5");
    // Gives "=1--2.5", which must still print back exactly: the minus belongs to the constant.
    ExpectParsesBack("=1-" + NumberText(-2.5), "negative number after an operator");
    EXPECT_FALSE(Render(Formula(Num(std::nan(""))), BIFF_80).Fits());
    EXPECT_FALSE(Render(Formula(Num(std::numeric_limits<double>::infinity())), BIFF_80).Fits());
    EXPECT_EQ(Render(Formula(Int(65535)), BIFF_80).text, "=65535") << "tInt is unsigned";
}

/// A BIFF8 array constant's extra data: counts less one, then elements.
ByteList ArrayData8(uint8_t columns, uint16_t rows, const ByteList& elements) {
    // BIFF8 stores the column count less one in a byte and the row count less one in a word. The
    // elements follow row by row, so 2 columns, 2 rows and 1,2,3,4 render as {1,2;3,4}.
    return Join(U8(uint8_t(columns - 1)), U16(uint16_t(rows - 1)), elements);
}
ByteList NumberElement(double v) {
    // Number, boolean and error elements all take nine bytes: a type byte and eight data bytes,
    // the latter two padded with seven fill bytes. Strings vary in length.
    return Join(U8(0x01), F64(v));
}
// tArray: an id and seven unused bytes. The constant's contents come from the extra data, taken in
// token order when a formula holds several.
const ByteList ARRAY_TOKEN = Join(U8(0x60), Fill(7, 0));

// BIFF5 gives the column byte and row word as counts, not counts less one, and column byte 0
// stands for 256. The wide case therefore writes 0 and 1 for one row of 256 numbers. The refusals
// cover element type 0, boolean byte 2, a row count of 0, and extra data shorter than the declared
// elements.
TEST(RenderArrayConstant, ElementsRowsAndVersions) {
    ByteList wide;
    std::string wideText = "={";
    // Builds 256 number elements and their expected text in step.
    for (int i = 0; i < 256; ++i) {
        wide = Join(wide, NumberElement(i));
        wideText += (i == 0 ? "" : ",") + std::to_string(i);
    }
    wideText += "}";
    RunCases({
        {"{1,2;3,4} in BIFF8", BIFF_80,
         Formula(
             Join(ARRAY_TOKEN, FuncVar(1, F_SUM)),
             ArrayData8(2, 2, Join(NumberElement(1), NumberElement(2), NumberElement(3), NumberElement(4)))),
         true, "=SUM({1,2;3,4})"},
        {"BIFF5 column byte 0 means 256", BIFF_50, Formula(ARRAY_TOKEN, Join(U8(0), U16(1), wide)), true,
         wideText},
        {"strings, booleans, errors", BIFF_80,
         Formula(ARRAY_TOKEN, ArrayData8(4, 1,
                                         Join(U8(0x02), U16(3), U8(0), "a\"b", U8(0x04), U8(1), Fill(7, 0),
                                              U8(0x10), U8(0x2A), Fill(7, 0), NumberElement(-0.25)))),
         true, "={\"a\"\"b\",TRUE,#N/A,-0.25}"},
        {"BIFF5 byte-string element", BIFF_70,
         Formula(ARRAY_TOKEN, Join(U8(1), U16(1), U8(0x02), U8(2), "xy")), true, "={\"xy\"}"},
        {"two constants take their extra data in turn", BIFF_80,
         Formula(Join(ARRAY_TOKEN, ARRAY_TOKEN, Op(T_ADD)),
                 Join(ArrayData8(1, 1, NumberElement(1)), ArrayData8(1, 1, NumberElement(2)))),
         true, "={1}+{2}"},
        {"empty element type", BIFF_80, Formula(ARRAY_TOKEN, ArrayData8(1, 1, Join(U8(0x00), Fill(8, 0)))),
         false},
        {"boolean byte 2", BIFF_80, Formula(ARRAY_TOKEN, ArrayData8(1, 1, Join(U8(0x04), U8(2), Fill(7, 0)))),
         false},
        {"BIFF5 constant without rows", BIFF_50, Formula(ARRAY_TOKEN, Join(U8(1), U16(0))), false},
        {"extra data missing", BIFF_80, Formula(ARRAY_TOKEN, ArrayData8(2, 1, NumberElement(1))), false},
    });
}

// Covers tokens whose operand bytes are read but which leave the stack as it was. The extended
// token 0x18 reads a number of bytes set by its sub-type, and some sub-types also take extra data.
// The memory tokens carry a size, and the tokens after them render as usual. tMemArea's area list
// comes from the extra data at 8 bytes per rectangle in BIFF8 and 6 in BIFF5, so a count of 2
// needs 16 or 12 bytes. Sub-type 25 is refused, while the unknown sub-type 0x30 reads nothing and
// fits.
TEST(RenderFormula, ExtendedAndMemoryTokens) {
    // These tokens follow tMemArea, whose size word gives their byte length; they still render, as
    // SUM(A1:B2 A2:B3).
    const ByteList sumOfIntersection = Join(Area8(0, 1, 0, 1), Area8(1, 2, 0, 1), Op(T_ISECT));
    RunCases({
        {"extended token with 4 operand bytes", BIFF_80, Formula(Join(U8(0x18), U8(1), U32(0), Int(1))), true,
         "=1"},
        {"extended token with 13 operand bytes", BIFF_80,
         Formula(Join(U8(0x18), U8(10), Fill(13, 0), Int(1))), true, "=1"},
        {"extended token with extra data", BIFF_80,
         Formula(Join(U8(0x18), U8(12), U32(0), Int(1)), Join(U32(0xC0000002), U32(0), U32(0))), true, "=1"},
        {"extended token whose extra data is missing", BIFF_80,
         Formula(Join(U8(0x18), U8(11), Fill(13, 0), Int(1)), Join(U32(3), U32(0))), false},
        {"extended token of an unknown sub-type", BIFF_80, Formula(Join(U8(0x18), U8(0x30), Int(1))), true,
         "=1"},
        {"extended token sub-type 25", BIFF_80, Formula(Join(U8(0x18), U8(25), Int(1))), false},
        {"tMemArea with its area list", BIFF_80,
         Formula(Join(U8(0x26), U32(0), U16(uint16_t(sumOfIntersection.size())), sumOfIntersection,
                      FuncVar(1, F_SUM)),
                 Join(U16(1), Fill(8, 0))),
         true, "=SUM(A1:B2 A2:B3)"},
        {"BIFF5 area list of 6-byte rectangles", BIFF_70,
         Formula(Join(U8(0x66), Fill(6, 0), Ref5(0, 0)), Join(U16(2), Fill(12, 0))), true, "=A1"},
        {"tMemArea whose list is longer than the record", BIFF_80,
         Formula(Join(U8(0x26), Fill(6, 0), Ref8(0, 0)), Join(U16(2), Fill(8, 0))), false},
        {"tMemErr, tMemNoMem, tMemFunc, tMemAreaN, tMemNoMemN", BIFF_80,
         Formula(Join(U8(0x27), Fill(6, 0), U8(0x48), Fill(6, 0), U8(0x29), U16(0), U8(0x2E), U16(0),
                      U8(0x4F), U16(0), Int(7))),
         true, "=7"},
    });
}

// Without sheet references, 3-D references, names and external names fit but are dropped. The text
// keeps the surrounding operators with a hole, and leftOut marks it so callers keep the cell's
// value. Operand sizes still vary by version: a BIFF4 tName reads 10 bytes and a BIFF5 one 14. A
// lone tMissArg renders to nothing and is refused.
TEST(RenderFormula, LeftOutOperandsAreMarked) {
    RunCases({
        {"3-D reference plus 1", BIFF_80, Formula(Join(U8(0x3A), U16(0), U16(0), U16(0), Int(1), Op(T_ADD))),
         true, "=+1", true},
        {"3-D reference alone still fits", BIFF_80, Formula(Join(U8(0x5A), Fill(6, 0))), true, "=", true},
        {"BIFF5 3-D area", BIFF_70, Formula(Join(U8(0x3B), Fill(20, 0), FuncVar(1, F_SUM))), true, "=SUM()",
         true},
        {"BIFF8 defined name", BIFF_80, Formula(Join(U8(0x23), U32(1), Int(2), Op(T_MUL))), true, "=*2",
         true},
        {"BIFF4 defined name is 10 bytes", BIFF_40, Formula(Join(U8(0x43), Fill(10, 0))), true, "=", true},
        {"BIFF5 defined name is 14 bytes", BIFF_50, Formula(Join(U8(0x43), Fill(14, 0))), true, "=", true},
        {"external name", BIFF_80, Formula(Join(U8(0x39), Fill(6, 0), Ref8(0, 0), FuncVar(2, 255))), true,
         "=externalflag(,A1)", true},
        {"3-D errors", BIFF_80, Formula(Join(U8(0x3C), Fill(6, 0), U8(0x3D), Fill(10, 0), Op(T_ADD))), true,
         "=+", true},
        {"tMissArg alone renders nothing", BIFF_80, Formula(U8(0x16)), false},
    });
}

namespace {

/// Four sheets, the second a chart, which references count all the same; this workbook's
/// own SUPBOOK first, another workbook's second; EXTERNSHEET entries of every kind.
CSheetReferences FourSheets() {
    CSheetReferences refs;
    // Tab indexes in order: 0 Data, 1 Chart 1, 2 Profit & Loss, 3 Dec.
    for (const char* name : {"Data", "Chart 1", "Profit & Loss", "Dec"}) refs.AddTab(name, true);
    refs.AddSupBook(CSheetReferences::SupBookKind::Internal, true);
    refs.AddSupBook(CSheetReferences::SupBookKind::Other, true);
    // Each entry lists SUPBOOK, first tab and last tab. The entries give: 0 Data; 1 Profit & Loss;
    // 2 Data to Dec; 3 the other workbook; 4 a deleted sheet; 5 a last tab past the list; 6 a
    // SUPBOOK that does not exist; 7 tabs in the wrong order; 8 a deleted first tab only; 9 the
    // other workbook's deleted sheet. The final true marks the table as read intact, as the torn
    // case shows.
    refs.SetExternSheets({{0, 0, 0}, {0, 2, 2}, {0, 0, 3}, {1, 0, 0}, {0, 0xFFFF, 0xFFFF}, {0, 3, 7}, {2, 0, 0},
                          {0, 3, 0}, {0, 0xFFFF, 3}, {1, 0xFFFF, 0xFFFF}},
                         true);
    return refs;
}

/// BIFF8 tRef3d and tArea3d through EXTERNSHEET entry index.
ByteList Ref3d8(uint16_t index, uint16_t row, uint8_t column, uint16_t flags = BOTH_RELATIVE) {
    // A BIFF8 tRef3d is the EXTERNSHEET index followed by the tRef operand.
    return Join(U8(0x3A), U16(index), U16(row), U16(uint16_t(column | flags)));
}
ByteList Area3d8(uint16_t index, uint16_t row1, uint16_t row2, uint8_t column1, uint8_t column2) {
    // A BIFF8 tArea3d is the EXTERNSHEET index followed by the tArea operand, with both corners
    // relative.
    return Join(U8(0x3B), U16(index), U16(row1), U16(row2), U16(uint16_t(column1 | BOTH_RELATIVE)),
                U16(uint16_t(column2 | BOTH_RELATIVE)));
}
/// BIFF5/BIFF7 tRef3d and tArea3d: book index (negative for this workbook), 8 unused
/// bytes, first and last sheet.
ByteList Ref3d5(uint16_t book, uint16_t firstTab, uint16_t lastTab, uint16_t row, uint8_t column) {
    // Seventeen operand bytes: the book word, eight unused bytes, two tab words, then the BIFF5
    // tRef operand.
    return Join(U8(0x3A), U16(book), Fill(8, 0), U16(firstTab), U16(lastTab), U16(uint16_t(row | BOTH_RELATIVE)),
                U8(column));
}
ByteList Area3d5(uint16_t book, uint16_t firstTab, uint16_t lastTab) {
    // The rows carry the flags and the columns are single bytes, so the area renders as A1:B2.
    return Join(U8(0x3B), U16(book), Fill(8, 0), U16(firstTab), U16(lastTab), U16(uint16_t(0 | BOTH_RELATIVE)),
                U16(uint16_t(1 | BOTH_RELATIVE)), U8(0), U8(1));
}
/// A BIFF8 formula of tokens rendered with sheets; want empty: left out, the cell keeps its value.
struct SheetsCase {
    const char* name;
    const CSheetReferences* sheets;
    ByteList tokens;
    std::string want;
};
// Every case must fit. An empty want requires leftOut and skips the text check; otherwise the text
// must match and parse back.
void ExpectRenderings(std::initializer_list<SheetsCase> cases) {
    for (const auto& c : cases) {
        const Rendering r = Render(Formula(c.tokens), BIFF_80, 0, 0, c.sheets);
        ASSERT_TRUE(r.Fits()) << c.name;
        EXPECT_EQ(r.leftOut, c.want.empty()) << c.name << " gave " << r.text;
        if (c.want.empty()) continue;
        EXPECT_EQ(r.text, c.want) << c.name;
        ExpectParsesBack(r.text, c.name);
    }
}

/// BIFF8 tNameX: a name through EXTERNSHEET entry `entry`.
ByteList NameX(uint16_t entry, uint16_t index) {
    // tNameX holds the EXTERNSHEET entry, a name index counting from 1, and a reserved word.
    return Join(U8(0x39), U16(entry), U16(index), U16(0));
}

// In BIFF5/BIFF7 3-D tokens this book word selects this workbook's sheets. Any other value goes
// through another workbook's EXTERNSHEET and is left out.
constexpr uint16_t OWN_BOOK = 0xFFFF;  // -1

}  // namespace

// Each 3-D token is resolved through FourSheets' EXTERNSHEET. Entries of this workbook whose tabs
// lie in the list, in order, render, with names quoted where needed ('Profit & Loss'); other
// workbooks, missing SUPBOOKs and bad tab ranges are left out. A deleted sheet becomes #REF!. In
// the shared case, row word 0xFFFF is -1 from base row 10, zero-based row 9, shown as A10.
TEST(RenderFormula, ReferencesToOtherSheets) {
    const CSheetReferences sheets = FourSheets();
    const struct {
        const char* name;
        uint8_t version;
        ByteList tokens;
        std::string want;  // empty: left out, the cell keeps its value
        // The base row only matters for the shared-formula case; the rest render from row 0.
        uint16_t baseRow = 0;
    } cases[] = {
        {"BIFF8 cell", BIFF_80, Ref3d8(0, 2, 1), "=Data!B3"},
        {"BIFF8 absolute cell on a quoted sheet", BIFF_80, Ref3d8(1, 0, 0, 0), "='Profit & Loss'!$A$1"},
        {"BIFF8 area over a range of sheets, a chart among them", BIFF_80,
         Join(Area3d8(2, 0, 9, 1, 1), FuncVar(1, F_SUM)), "=SUM(Data:Dec!B1:B10)"},
        {"BIFF8 in an expression", BIFF_80, Join(Ref3d8(0, 0, 0), Int(1), Op(T_ADD)), "=Data!A1+1"},
        {"BIFF8 deleted cells", BIFF_80, Join(U8(0x3C), U16(1), U16(0), U16(0)), "='Profit & Loss'!#REF!"},
        {"BIFF8 deleted area", BIFF_80, Join(U8(0x3D), U16(0), Fill(8, 0)), "=Data!#REF!"},
        {"BIFF8 shared formula: offsets from the range's first cell", BIFF_80, Ref3d8(0, 0xFFFF, 0), "=Data!A10",
         10},
        {"BIFF8 another workbook", BIFF_80, Ref3d8(3, 0, 0), ""},
        // What spreadsheets make of a reference to a deleted sheet: without the fix the cell
        // kept its value and the formula was lost.
        {"BIFF8 deleted sheet", BIFF_80, Ref3d8(4, 0, 0), "=#REF!"},
        {"BIFF8 deleted sheet in a function", BIFF_80, Join(Area3d8(4, 0, 9, 1, 1), FuncVar(1, F_SUM)), "=SUM(#REF!)"},
        {"BIFF8 deleted first sheet only", BIFF_80, Ref3d8(8, 0, 0), ""},
        {"BIFF8 another workbook's deleted sheet", BIFF_80, Ref3d8(9, 0, 0), ""},
        {"BIFF8 sheet past the sheet list", BIFF_80, Ref3d8(5, 0, 0), ""},
        {"BIFF8 SUPBOOK not recovered", BIFF_80, Ref3d8(6, 0, 0), ""},
        {"BIFF8 sheets in the wrong order", BIFF_80, Ref3d8(7, 0, 0), ""},
        {"BIFF8 entry past the table", BIFF_80, Ref3d8(10, 0, 0), ""},
        {"BIFF8 deleted cells on another workbook", BIFF_80, Join(U8(0x3C), U16(3), U16(0), U16(0)), ""},
        {"BIFF7 cell", BIFF_70, Ref3d5(OWN_BOOK, 2, 2, 4, 3), "='Profit & Loss'!D5"},
        {"BIFF5 area over a range of sheets", BIFF_50, Area3d5(OWN_BOOK, 0, 3), "=Data:Dec!A1:B2"},
        {"BIFF7 deleted area", BIFF_70, Join(U8(0x3D), U16(OWN_BOOK), Fill(8, 0), U16(3), U16(3), Fill(6, 0)),
         "=Dec!#REF!"},
        {"BIFF7 through another workbook's EXTERNSHEET", BIFF_70, Ref3d5(1, 0, 0, 0, 0), ""},
        {"BIFF7 sheet past the list", BIFF_70, Ref3d5(OWN_BOOK, 0, 4, 0, 0), ""},
    };
    for (const auto& c : cases) {
        const Rendering r = Render(Formula(c.tokens), c.version, c.baseRow, 0, &sheets);
        ASSERT_TRUE(r.Fits()) << c.name;
        EXPECT_EQ(r.leftOut, c.want.empty()) << c.name << " gave " << r.text;
        if (c.want.empty()) continue;
        EXPECT_EQ(r.text, c.want) << c.name;
        ExpectParsesBack(r.text, c.name);
    }
    // The same deleted-sheet entry, but in a table marked as not read intact. The renderer then
    // leaves the reference out rather than write #REF!.
    CSheetReferences torn = FourSheets();
    torn.SetExternSheets({{0, 0xFFFF, 0xFFFF}}, false);
    EXPECT_TRUE(Render(Formula(Ref3d8(0, 0, 0)), BIFF_80, 0, 0, &torn).leftOut)
        << "a deleted sheet read from a table that was not recovered intact may be any sheet";
}

// A tName index counts from 1 over the names in the order they were added. Names marked false in
// the third field are left out, and so are index 0 and indexes past the list. A list added as
// found outside the record chain yields none. tNameX through EXTERNSHEET entry 0 reaches the same
// names, while other workbooks' names are left out.
TEST(RenderFormula, DefinedNamesByTheirIndex) {
    // Names 1 and 3 were recovered, name 2 was not; EXTERNSHEET entry 0 is this workbook's,
    // entry 3 another workbook's.
    using Name = CSheetReferences::Name;
    CSheetReferences sheets = FourSheets();
    sheets.AddName(Name{"Basis", 0, true}, true);
    sheets.AddName(Name{"Lost", 0, false}, true);
    sheets.AddName(Name{"Rate", 0, true}, true);
    // Formulas render as in scope 1, where no sheet name shares a text with a workbook name.
    sheets.SetFormulaScope(1);
    CSheetReferences damaged = FourSheets();
    damaged.AddName(Name{"Basis", 0, true}, false);
    // A BIFF8 tName: a 16-bit index and a reserved word.
    const auto name = [](uint16_t index) { return Join(U8(0x23), U16(index), U16(0)); };
    ExpectRenderings({
        {"first name", &sheets, Join(name(1), Int(2), Op(T_MUL)), "=Basis*2"},
        {"value-class token", &sheets, Join(U8(0x43), U16(3), U16(0), FuncVar(1, F_SUM)), "=SUM(Rate)"},
        {"name that was not recovered", &sheets, name(2), ""},
        {"index past the names", &sheets, name(4), ""},
        {"index 0 names nothing", &sheets, name(0), ""},
        {"own name through EXTERNSHEET", &sheets, NameX(0, 3), "=Rate"},
        {"another workbook's name", &sheets, NameX(3, 1), ""},
        {"EXTERNSHEET entry past the table", &sheets, NameX(10, 1), ""},
        {"names found outside the record chain", &damaged, name(1), ""},
    });
    // A name found by its text alone must be the one the token names: without the fix a
    // formula could use another name of the same text.
    CSheetReferences scoped = FourSheets();
    scoped.AddName(Name{"Rate", 0, true}, true);
    // This name shares its text with the workbook's Rate and is scoped to 3. Though not marked
    // usable, it still hides the workbook's Rate wherever the formula scope is 3.
    scoped.AddName(Name{"Rate", 3, false}, true);
    scoped.AddName(Name{"Basis", 3, true}, true);
    const struct {
        const char* name;
        uint16_t formulaScope;
        uint16_t index;
        std::string want;
    } scopes[] = {
        {"the workbook's name on a sheet without its own", 1, 1, "=Rate"},
        {"the workbook's name where a sheet's own of that text hides it", 3, 1, ""},
        {"the workbook's name on a sheet not in the list, which may hide it", CSheetReferences::UNKNOWN_SCOPE, 1, ""},
        {"a sheet's own name on that sheet", 3, 3, "=Basis"},
        {"a sheet's name on another sheet", 1, 3, ""},
        {"a sheet's name in a name of the workbook", 0, 3, ""},
    };
    // The same formula is rendered under each scope. A workbook name (scope 0) renders only where
    // no same-text name of the formula's scope may hide it, and a sheet name only under its own
    // scope.
    for (const auto& c : scopes) {
        scoped.SetFormulaScope(c.formulaScope);
        const Rendering r = Render(Formula(Join(U8(0x23), U16(c.index), U16(0))), BIFF_80, 0, 0, &scoped);
        EXPECT_EQ(r.leftOut, c.want.empty()) << c.name;
        if (!c.want.empty()) {
            EXPECT_EQ(r.text, c.want) << c.name;
        }
    }
    // A later version's function is called through a hidden name of its own.
    CSheetReferences future = FourSheets();
    // The fourth field marks a name that stands for a function. Called through tFuncVar 255 with
    // the name as the first argument, it renders as a call to that name. Macro, without the mark,
    // is left out, and so is the name on its own outside a call.
    future.AddName(Name{"_xlfn.CONCAT", 0, false, true}, true);
    future.AddName(Name{"Macro", 0, false, false}, true);
    CSheetReferences futureDamaged = FourSheets();
    futureDamaged.AddName(Name{"_xlfn.CONCAT", 0, false, true}, false);
    ExpectRenderings({
        {"a later version's function", &future, Join(name(1), Ref8(0, 0), Int(1), FuncVar(3, 255)),
         "=_xlfn.CONCAT(A1,1)"},
        {"a macro's function", &future, Join(name(2), Ref8(0, 0), FuncVar(2, 255)), ""},
        {"the function's name alone", &future, name(1), ""},
        {"names found outside the record chain", &futureDamaged, Join(name(1), FuncVar(1, 255)), ""},
    });
    // BIFF5 and BIFF7 keep the index in front of 12 unused bytes.
    const Rendering biff7 = Render(Formula(Join(U8(0x23), U16(3), Fill(12, 0), Int(2), Op(T_MUL))), BIFF_70, 0, 0, &sheets);
    EXPECT_EQ(biff7.text, "=Rate*2");
    EXPECT_FALSE(biff7.leftOut);
}

// An add-in function is called through its external name in the add-in SUPBOOK: the name
// is the call's first argument. Without the fix every such formula kept only its value.
TEST(RenderFormula, AddInFunctionsByTheirExternalNames) {
    using Kind = CSheetReferences::SupBookKind;
    // SUPBOOK 1 is an add-in with external names 1 to 4, of which name 2 was not read. SUPBOOK 2
    // is another workbook, with EDATE. EXTERNSHEET entry 1 leads to the add-in and entry 2 to the
    // other workbook. With chained false only EOMONTH is added as found outside the record chain,
    // yet the damaged case leaves NETWORKDAYS out too.
    const auto withAddIns = [](bool chained) {
        CSheetReferences refs;
        refs.AddTab("Data", true);
        refs.AddSupBook(Kind::Internal, true);
        refs.AddSupBook(Kind::AddIn, true);
        refs.AddExternName("EOMONTH", chained);
        refs.AddExternName(std::nullopt, true);
        refs.AddExternName("NETWORKDAYS", true);
        refs.AddExternName("MYRATE", true);
        refs.AddSupBook(Kind::Other, true);
        refs.AddExternName("EDATE", true);
        refs.SetExternSheets({{0, 0, 0}, {1, 0xFFFE, 0xFFFE}, {2, 0xFFFE, 0xFFFE}}, true);
        return refs;
    };
    // In the nested case, tFuncVar 255 pops EOMONTH, A1 and 0 into EOMONTH(A1,0). The second call
    // pops NETWORKDAYS, that call and B1 to make NETWORKDAYS(EOMONTH(A1,0),B1), before +1 adds the
    // constant.
    const CSheetReferences sheets = withAddIns(true), damaged = withAddIns(false);
    ExpectRenderings({
        {"a call", &sheets, Join(NameX(1, 1), Ref8(0, 0), Int(1), FuncVar(3, 255)), "=EOMONTH(A1,1)"},
        {"a call in a call", &sheets,
         Join(NameX(1, 3), NameX(1, 1), Ref8(0, 0), Int(0), FuncVar(3, 255), Ref8(0, 1), FuncVar(3, 255), Int(1),
              Op(T_ADD)),
         "=NETWORKDAYS(EOMONTH(A1,0),B1)+1"},
        {"a call without arguments", &sheets, Join(NameX(1, 3), FuncVar(1, 255)), "=NETWORKDAYS()"},
        {"an external name that was not read", &sheets, Join(NameX(1, 2), FuncVar(1, 255)), ""},
        {"another add-in's function", &sheets, Join(NameX(1, 4), FuncVar(1, 255)), ""},
        {"another workbook's function", &sheets, Join(NameX(2, 1), FuncVar(1, 255)), ""},
        {"an add-in name no call takes", &sheets, Join(NameX(1, 1), Int(1), Op(T_ADD)), ""},
        {"a call whose first argument is no add-in name", &sheets, Join(Ref8(0, 0), Int(1), FuncVar(2, 255)), ""},
        {"external names outside the record chain", &damaged, Join(NameX(1, 3), FuncVar(1, 255)), ""},
    });
}

// tRefN and tAreaN hold offsets from the base cell. Rows wrap at 16 bits and columns at 8, so
// column 0xFF from base column 3 gives column 2, C. BIFF5's row field has 14 bits, so 0x3FFF is -1
// there: base row 5 gives zero-based row 4, shown as 5. A field whose flag is clear is absolute
// and ignores the base, as in $C5 and D$2.
TEST(RenderFormula, RelativeReferencesFromTheBaseCell) {
    const struct {
        const char* name;
        uint8_t version;
        ByteList tokens;
        uint16_t baseRow, baseColumn;
        std::string want;
    } cases[] = {
        {"BIFF8 tRefN one row up from row 10", BIFF_80, Ref8(0xFFFF, 0, BOTH_RELATIVE, 0x2C), 10, 0, "=A10"},
        {"BIFF5 tRefN, column absolute", BIFF_50, Ref5(0x3FFF, 2, ROW_RELATIVE, 0x4C), 5, 0, "=$C5"},
        {"tRefN column wraps at 256", BIFF_80, Ref8(0, 0xFF, BOTH_RELATIVE, 0x2C), 0, 3, "=C1"},
        {"tAreaN", BIFF_80,
         Join(U8(0x2D), U16(0), U16(1), U16(0x00 | BOTH_RELATIVE), U16(0x01 | COLUMN_RELATIVE)), 4, 2,
         "=C5:D$2"},
        {"tRef ignores the base", BIFF_80, Ref8(0, 0), 4, 2, "=A1"},
    };
    for (const auto& c : cases) {
        const Rendering r = Render(Formula(c.tokens), c.version, c.baseRow, c.baseColumn);
        ASSERT_TRUE(r.Fits()) << c.name;
        EXPECT_EQ(r.text, c.want) << c.name;
        ExpectParsesBack(r.text, c.name);
    }
}

// Operand sizes differ between versions, so rendering with the wrong version misreads the bytes
// and is refused. BIFF3's tFunc has a one-byte function number where BIFF4 reads two, which runs
// past cce.
TEST(RenderFormula, OperandSizesTellTheVersions) {
    const ByteList biff8 = Formula(Join(Ref8(0, 0), Int(1), Op(T_ADD)));
    const ByteList biff5 = Formula(Join(Ref5(0, 0), Int(1), Op(T_ADD)));
    EXPECT_EQ(Render(biff8, BIFF_80).text, "=A1+1");
    EXPECT_FALSE(Render(biff8, BIFF_70).Fits()) << "a 3-byte tRef misreads the BIFF8 bytes";
    EXPECT_EQ(Render(biff5, BIFF_70).text, "=A1+1");
    EXPECT_FALSE(Render(biff5, BIFF_80).Fits()) << "a 4-byte tRef misreads the BIFF5 bytes";
    const ByteList biff3Func = Formula(Join(Int(1), U8(0x41), U8(24)));  // ABS with a 1-byte number
    EXPECT_EQ(Render(biff3Func, BIFF_30).text, "=ABS(1)");
    EXPECT_FALSE(Render(biff3Func, BIFF_40).Fits());
}

// Token bytes may run on into a CONTINUE record right after the formula record, with the boundary
// falling anywhere, even inside an operand. A string resumes with a fresh option byte that cce
// counts: 3 header bytes, 2 characters, the option byte and 2 more characters make 8. A record of
// another type after the formula, or a CONTINUE too short for cce, is refused.
TEST(RenderFormula, TokensCrossIntoContinueRecords) {
    const struct {
        const char* name;
        ByteList bytes;
        bool fits;
        std::string want;
    } cases[] = {
        {"tRef split inside its column field",
         Biff().Rec(0x0006, U16(9), U8(0x24), U16(0), U8(0)).Cont(U8(0xC0), Int(1), Op(T_ADD)).Bytes(), true,
         "=A1+1"},
        {"token ids right after the boundary",
         Biff().Rec(0x0006, U16(7), Int(1)).Cont(Int(2), Op(T_ADD)).Bytes(), true, "=1+2"},
        {"string characters on both sides",
         Biff().Rec(0x0006, U16(8), U8(0x17), U8(4), U8(0), "ab").Cont(U8(0), "cd").Bytes(), true,
         "=\"abcd\""},
        {"no CONTINUE behind the record",
         Biff().Rec(0x0006, U16(6), Int(1)).Rec(0x0203, Int(2), Op(T_ADD)).Bytes(), false},
        {"CONTINUE shorter than the rest of the tokens",
         Biff().Rec(0x0006, U16(9), Int(1)).Cont(Int(2)).Bytes(), false},
    };
    for (const auto& c : cases) {
        const Rendering r = Render(c.bytes, BIFF_80);
        // Checks ok rather than Fits, then checks left on its own with its own message.
        EXPECT_EQ(r.ok, c.fits) << c.name;
        if (!c.fits || !r.ok) continue;
        EXPECT_EQ(r.text, c.want) << c.name;
        EXPECT_EQ(r.left, 0u) << c.name << ": bytes left of the CONTINUE record";
        ExpectParsesBack(r.text, c.name);
    }
}

TEST(RenderFormula, TheStackIsBounded) {
    // Without the bound a token array of pushes grows the stack with the record.
    const auto pushesThenSums = [](size_t pushes) {
        ByteList tokens;
        for (size_t i = 0; i < pushes; ++i) tokens = Join(tokens, Int(1));
        // Adding pushes - 1 additions folds the stack back to one operand, so only the peak depth
        // decides the outcome.
        for (size_t i = 1; i < pushes; ++i) tokens = Join(tokens, Op(T_ADD));
        return Formula(tokens);
    };
    EXPECT_TRUE(Render(pushesThenSums(CFormulaStack::MAX_DEPTH), BIFF_80).Fits()) << "full, but not over";
    EXPECT_FALSE(Render(pushesThenSums(CFormulaStack::MAX_DEPTH + 1), BIFF_80).ok);
    // Without the size bound, parentheses around one long string copy it once per token.
    ByteList parens = Str8(std::string(255, 'x'));
    for (int i = 0; i < 30000; ++i) parens = Join(parens, Op(T_PAREN));
    EXPECT_FALSE(Render(Formula(parens), BIFF_80).ok);
}

TEST(RenderFormula, TokenSoupNeverCrashes) {
    // Valid token snippets mixed with random bytes get deep into every handler before the
    // bytes stop fitting; with every version, any failure must be a plain refusal.
    const ByteList snippets[] = {
        Int(1),      Num(2.5),      Ref8(1, 1),        Ref5(1, 1),  Area8(0, 1, 0, 1),
        Op(T_ADD),   Op(T_PAREN),   FuncVar(2, F_SUM), Func(F_NOW), Str8("a\"b"),
        ARRAY_TOKEN, Attr(0x04, 2), Attr(0x10, 0),     U8(0x26),    Join(U8(0x18), U8(12)),
        U8(0x3A)};
    // For each of 2000 seeds, 24 items are built. A noise byte under 200 picks a snippet;
    // otherwise a raw byte from the second 24 noise bytes is used.
    for (uint32_t seed = 1; seed <= 2000; ++seed) {
        const std::vector<uint8_t> noise = RandomBytes(64, seed);
        ByteList tokens;
        for (size_t i = 0; i < 24; ++i) {
            const uint8_t pick = noise[i];
            tokens = pick < 200 ? Join(tokens, snippets[pick % std::size(snippets)])
                                : Join(tokens, U8(noise[i + 24]));
        }
        const ByteList extra = RandomBytes(seed % 48, seed + 1);
        // The declared cce is 0 to 2 bytes short of the tokens, so cut-off bytes read as extra
        // data, and a random CONTINUE follows.
        const ByteList record = Biff()
                                    .Rec(0x0006, U16(uint16_t(tokens.size() - seed % 3)), tokens, extra)
                                    .Cont(RandomBytes(seed % 16, seed + 2))
                                    .Bytes();
        // The results are ignored: the test fails only if some version crashes or throws.
        for (const BiffVersion version : BIFF_TRY_ORDER)
            Render(record, version, uint16_t(seed), uint16_t(seed));
    }
}

// ---- Corpus sweep ------------------------------------------------------------------------

constexpr uint16_t REC_FILEPASS = 0x002F;
// A BIFF2 BOF as the first record makes SweepStream stop at once.
constexpr uint16_t REC_BOF_B2 = 0x0009;

/// Figures of a sweep over the formulas of real workbooks.
struct SweepFigures {
    // records counts every formula record seen. rendered counts those some version reads exactly,
    // and leftOut those of them with an operand dropped. rangeParts counts lone tExp or tTbl
    // parts, noFit the rest that fail, and parsed the texts that print back unchanged.
    size_t records = 0, rendered = 0, leftOut = 0, rangeParts = 0, noFit = 0, parsed = 0;
    std::vector<std::string> refusals;
};

/// Where a formula record's formula starts, from the record's data start, for a version;
/// none when the record is too short to hold one.
std::optional<uint32_t> FormulaOffset(const RecordHeader& hdr, uint8_t version) {
    // The offset skips the fixed fields in front of cce: 20 bytes for REC_FORMULA, 16 for
    // REC_FORMULA_B3 and REC_FORMULA_B4, 12 for REC_ARRAY from BIFF5 on, and 8 otherwise. A length
    // equal to the offset leaves no byte for cce, so it counts as too short.
    uint32_t offset = 8;  // ARRAY of BIFF3/BIFF4, SHRFMLA
    if (hdr.type == REC_FORMULA) offset = 20;
    if (hdr.type == REC_FORMULA_B3 || hdr.type == REC_FORMULA_B4) offset = 16;
    if (hdr.type == REC_ARRAY && version >= BIFF_50) offset = 12;
    if (hdr.length <= offset) return std::nullopt;
    return offset;
}

/// True for a FORMULA record whose tokens are a lone tExp or tTbl: the shared, array or
/// table formula it belongs to has its own record.
bool IsRangePart(CFileEx& rd, const RecordHeader& hdr, uint32_t dataStart) {
    const std::optional<uint32_t> offset = FormulaOffset(hdr, BIFF_80);
    // A lone tExp or tTbl has cce 5, so with the two cce bytes the record holds offset + 7 bytes.
    if (!offset || hdr.length != *offset + 7 || (hdr.type & 0xFF) != REC_FORMULA) return false;
    std::array<uint8_t, 3> bytes{};
    rd.Seek(dataStart + *offset, CFileEx::SEEK_FROM_START);
    // Reads cce and the first token id: cce must be 5 and the id 0x01 (tExp) or 0x02 (tTbl).
    return rd.Read(bytes.data(), 3) == 3 && LoadU16At(bytes, 0) == 5 &&
           (bytes[2] == 0x01 || bytes[2] == 0x02);
}

/// Renders the formula of the record whose data starts at dataStart as the handlers do,
/// and checks that the application's parser takes the text back.
void SweepRecord(CFileEx& rd, const RecordHeader& hdr, uint32_t dataStart, const std::string& file,
                 SweepFigures& figures) {
    ++figures.records;
    uint16_t baseRow = 0;
    uint8_t baseColumn = 0;
    // A shared formula's own first row word, and its column byte after two skipped bytes, become
    // the base for relative tN tokens.
    if (hdr.type == REC_SHRFMLA || hdr.type == REC_SHRFMLA_BC) {
        rd.Seek(dataStart, CFileEx::SEEK_FROM_START);
        CRecordReader range(rd, hdr);
        range.U16(baseRow);
        range.Skip(2);
        range.U8(baseColumn);
    }
    CTextCodec codec;
    // Each version is tried in BIFF_TRY_ORDER, and the first that renders and reads the record to
    // its end is counted. Requiring AtEnd matches the Fits rule of the unit cases.
    for (const BiffVersion version : BIFF_TRY_ORDER) {
        const std::optional<uint32_t> offset = FormulaOffset(hdr, version);
        if (!offset) continue;
        rd.Seek(dataStart, CFileEx::SEEK_FROM_START);
        CRecordReader record(rd, hdr);
        record.Skip(*offset);
        RenderedFormula out;
        if (!RenderFormula(record, version, out, baseRow, baseColumn, codec) || !record.AtEnd()) continue;
        ++figures.rendered;
        // A formula with an operand left out is counted but not parsed back, since its text has a
        // hole.
        if (out.leftOutOperand) {
            ++figures.leftOut;
            return;
        }
        try {
            if (PrintFormula(CFormulaParser::Parse(out.text)) == out.text)
                ++figures.parsed;
            else
                figures.refusals.push_back(file + ": " + out.text + " prints back differently");
        } catch (const CEngineException& e) {
            figures.refusals.push_back(file + ": " + out.text + ": " + e.what());
        }
        return;
    }
    // When no version fits, lone tExp/tTbl parts are told apart from records that fit nothing.
    if (IsRangePart(rd, hdr, dataStart))
        ++figures.rangeParts;
    else
        ++figures.noFit;
}

/// Walks the records of a workbook stream by their lengths from offset 0 and sweeps each
/// formula record; encrypted and BIFF2 streams are passed by.
void SweepStream(const std::string& path, const std::string& file, SweepFigures& figures) {
    // The stream is read directly as 4-byte headers of a type word and a length word. A short read
    // ends the walk.
    CFileEx rd;
    if (!rd.Open(path)) return;
    const uint64_t length = rd.GetLength();
    for (uint64_t pos = 0; pos + 4 <= length;) {
        std::array<uint8_t, 4> bytes{};
        rd.Seek(int64_t(pos), CFileEx::SEEK_FROM_START);
        if (rd.Read(bytes.data(), 4) != 4) return;
        const RecordHeader hdr{LoadU16At(bytes, 0), LoadU16At(bytes, 2)};
        // A FILEPASS record, or a BIFF2 BOF at offset 0, stops the walk for this stream.
        if (hdr.type == REC_FILEPASS || (pos == 0 && hdr.type == REC_BOF_B2)) return;
        const bool formula = hdr.type == REC_FORMULA || hdr.type == REC_FORMULA_B3 ||
                             hdr.type == REC_FORMULA_B4 || hdr.type == REC_ARRAY || hdr.type == REC_SHRFMLA ||
                             hdr.type == REC_SHRFMLA_BC;
        if (formula) SweepRecord(rd, hdr, uint32_t(pos + 4), file, figures);
        // Moving on by header plus length means a record claiming more bytes than the file holds
        // simply ends the loop.
        pos += 4 + hdr.length;
    }
}

bool IsCompoundFile(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // Compares the first eight bytes with the compound file signature; any other file is swept as
    // a bare workbook stream.
    return bytes.size() >= 8 && LoadU32At(bytes, 0) == 0xE011CFD0 && LoadU32At(bytes, 4) == 0xE11AB1A1;
}

TEST(RenderFormula, CorpusFormulasParseBack) {
    const std::vector<std::string> files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
    CScratchDir scratch;
    SweepFigures figures;
    for (const std::string& file : files) {
        const std::string source = CorpusDir() + "/" + file;
        if (!IsCompoundFile(source)) {
            SweepStream(source, file, figures);
            continue;
        }
        WorkFileList list;
        // Only a compound file that yields exactly one workbook stream is swept; the work files
        // are deleted either way.
        if (ExtractWorkbookStream(source, scratch.WorkFolder(), list) && list.size() == 1)
            SweepStream(list[0], file, figures);
        DeleteWorkFiles(list, source);
    }
    std::cout << "[ corpus   ] " << figures.records << " formula records, " << figures.rendered
              << " rendered (" << figures.leftOut << " with an operand left out), " << figures.rangeParts
              << " only tExp or tTbl, " << figures.noFit << " fit no version; " << figures.parsed
              << " texts parse back, " << figures.refusals.size() << " do not\n";
    for (const std::string& refusal : figures.refusals) std::cout << "[ refused  ] " << refusal << "\n";
    EXPECT_GT(figures.records, 0u);
    // Records that no version renders do not fail the test; only rendered texts that fail to parse
    // back do.
    EXPECT_TRUE(figures.refusals.empty());
}

}  // namespace
