#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CRecordReader;
class CSheetReferences;
class CTextCodec;

// The formula renderer turns a stored formula (cce, a token array in reverse Polish order,
// and the extra data behind it) into A1 text such as "=SUM(A1:B4)*2". It is told which
// token layout to assume and fails, rather than guesses, whenever the bytes do not fit it;
// the formula handlers try each BIFF version in turn and keep the first exact fit.

/// A rendering: the text, beginning with "=", and whether an operand that single-sheet text
/// cannot name (another sheet, a defined or an external name) was left out as empty text,
/// which makes the text a different formula from the stored one.
struct RenderedFormula {
    std::string text;
    bool leftOutOperand = false;
};

/// The operand texts of one rendering, oldest first. Both its depth and the size of one
/// entry are bounded, so a hostile token array cannot make a rendering grow without end.
class CFormulaStack {
  public:
    /// More operands than a formula of the largest sheet can hold at once.
    static constexpr size_t MAX_DEPTH = 1024;
    /// Four bytes for each of the 8192 characters a formula may have.
    static constexpr size_t MAX_TEXT_BYTES = 4 * 8192;

    /// Pushes text; false when the stack is full or the text is longer than any formula.
    bool Push(std::string text);
    /// Takes the newest entry off; the caller has checked Size().
    std::string Pop();
    size_t Size() const { return m_entries.size(); }

  private:
    std::vector<std::string> m_entries;
};

/// Renders the formula whose cce field the reader stands on, in the token layout of version
/// (20 to 80; BIFF2's cce field is one byte, the others' two), resolving relative references
/// (tRefN, tAreaN) from baseRow/baseColumn, decoding BIFF3-BIFF7 string constants with codec
/// naming the sheets of 3-D references and the defined names through sheets (none: they are
/// left out). On success the reader has consumed cce, the token array and the extra data the
/// tokens read, and stands at the end of the token array. Fails when a token or operand
/// does not fit, when the tokens leave other than exactly one operand, and when the text is
/// "=" although no operand was left out. On failure out and the reader are of no use.
bool RenderFormula(CRecordReader& rd, uint8_t version, RenderedFormula& out, uint16_t baseRow,
                   uint16_t baseColumn, CTextCodec& codec, const CSheetReferences* sheets = nullptr);

/// As RenderFormula, for a token array of cce bytes at the reader's position whose size the
/// record keeps elsewhere (a NAME record keeps it ahead of the name).
bool RenderTokenArray(CRecordReader& rd, uint8_t version, uint16_t cce, RenderedFormula& out, uint16_t baseRow,
                      uint16_t baseColumn, CTextCodec& codec, const CSheetReferences* sheets);

/// Renders the array constant at the reader's position ("{1,2;3,4}"), moving past it. False
/// for a bad element type, boolean or error byte, a constant without rows, or one that does
/// not fit.
bool RenderArrayConstant(CRecordReader& rd, uint8_t version, std::string& text, CTextCodec& codec);

/// Pops argumentCount operands and pushes name(arguments) in argument order; false when
/// the stack holds fewer operands or the call would not fit on it.
bool RenderFunctionCall(CFormulaStack& stack, std::string_view name, size_t argumentCount);

/// Reads a tAttr token's operands and applies it: SUM of one argument wraps the newest
/// operand, CHOOSE's jump table is passed over, the rest change nothing. False when the
/// operands do not fit or SUM finds no operand.
bool ApplyAttribute(CRecordReader& rd, CFormulaStack& stack);

/// Reads an extended token (0x18) and passes over its operands and, for the sub-types that
/// keep some, its part of the extra data at extraPosition. False for the sub-types that are
/// refused and when the bytes do not fit.
bool SkipExtendedToken(CRecordReader& rd, uint64_t& extraPosition);

/// The shortest text that reads back to the same double, with an upper-case exponent
/// ("1234567.5", "1E+20"); empty for infinities and NaN, which no formula can hold.
std::string NumberText(double value);

/// A string constant between double quotes, each quote inside doubled.
std::string QuotedText(std::string_view characters);
