#include "recovery/FormulaRender.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "biff/ErrorCodes.h"
#include "biff/FunctionTable.h"
#include "biff/TokenIds.h"
#include "recovery/FieldRead.h"
#include "recovery/SheetReferences.h"
#include "recovery/TextCodec.h"

namespace {

/// Everything one rendering works on.
struct RenderState {
    CRecordReader& rd;
    uint8_t version;
    uint16_t baseRow;
    uint16_t baseColumn;
    CTextCodec& codec;
    const CSheetReferences* sheets;
    CFormulaStack stack;
    uint64_t extraPosition = 0;
    bool leftOutOperand = false;
    /// Names of functions on the stack, by their place, waiting for the call that names them.
    std::vector<std::pair<size_t, std::string>> addInNames;
};

struct TokenRule;
using TokenHandler = bool (*)(RenderState&, const TokenRule&);

/// How one token id is read and what it does to the stack. operandBytes gives the operand
/// size of the four layouts BIFF2, BIFF3/BIFF4, BIFF5/BIFF7 and BIFF8; text is the operator, or
/// the text that is pushed; after closes a wrapped operand; relative marks tRefN/tAreaN;
/// area marks the 3-D area.
struct TokenRule {
    TokenHandler handler = nullptr;
    std::array<uint8_t, 4> operandBytes{};
    const char* text = "";
    const char* after = "";
    bool relative = false;
    bool area = false;
};

/// Index of version's operand layout in TokenRule::operandBytes.
size_t Layout(uint8_t version) {
    return version >= BIFF_80 ? 3 : version >= BIFF_50 ? 2 : version >= BIFF_30 ? 1 : 0;
}

/// Moves over the token's operands.
bool SkipOperands(RenderState& s, const TokenRule& r) {
    return s.rd.Skip(r.operandBytes[Layout(s.version)], SPAN_SPLIT);
}

/// Runs read at the extra-data position, makes where it ended the new extra-data position
/// and goes back to the tokens. The extra data shares the record's bytes with the tokens,
/// so what read consumes stays consumed.
template <class Read>
bool InExtraData(CRecordReader& rd, uint64_t& extraPosition, Read read) {
    rd.PushPosition();
    rd.Seek(extraPosition);
    const bool ok = read();
    extraPosition = rd.Position();
    rd.PopPositionKeepingLeft();
    return ok;
}

/// tExp, tTbl and the memory tokens: their operands say nothing the text needs.
bool PassOver(RenderState& s, const TokenRule& r) {
    return SkipOperands(s, r);
}

/// tMissArg and the reference errors: a fixed text.
bool PushFixedText(RenderState& s, const TokenRule& r) {
    return SkipOperands(s, r) && s.stack.Push(r.text);
}

/// Pushes an empty operand in place of one the text cannot name, marking the rendering.
bool LeaveOut(RenderState& s) {
    s.leftOutOperand = true;
    return s.stack.Push({});
}

/// Defined and external names, and 3-D tokens where no version has them: an empty operand
/// stands in and the rendering is marked.
bool LeaveOperandOut(RenderState& s, const TokenRule& r) {
    return SkipOperands(s, r) && LeaveOut(s);
}

/// Pushes the name of a function called through a name, for the call that follows to take.
bool PushFunctionName(RenderState& s, const std::string& function) {
    s.addInNames.emplace_back(s.stack.Size(), function);
    return s.stack.Push(function);
}

/// Pushes the text of defined name index, or leaves the operand out when the name was not
/// recovered: a formula must never use a name other than the one it stored.
bool PushName(RenderState& s, uint16_t index) {
    const std::optional<std::string> text =
        s.sheets != nullptr ? s.sheets->NameText(index, s.version < BIFF_50) : std::nullopt;
    return text ? s.stack.Push(*text) : LeaveOut(s);
}

/// tName: the 1-based index of a NAME record, then bytes of no use here.
bool DefinedName(RenderState& s, const TokenRule& r) {
    uint16_t index = 0;
    const uint8_t rest = r.operandBytes[Layout(s.version)] - 2;
    if (!s.rd.U16(index) || !s.rd.Skip(rest, SPAN_SPLIT)) return false;
    if (const auto function = s.sheets != nullptr ? s.sheets->FutureFunction(index) : std::nullopt)
        return PushFunctionName(s, *function);
    return PushName(s, index);
}

/// True for a function called through a name that a new workbook knows: the analysis
/// add-in's and the later versions'.
bool IsKnownCalledFunction(std::string_view name) {
    const FunctionEntry* f = FindWorksheetFunction(name);
    return f != nullptr && f->id == FUNC_EXTERNAL_CALL;
}

/// tNameX: a name through an EXTERNSHEET entry: this workbook's own names, and the add-in
/// functions, whose name the call that follows takes. Another workbook's names and earlier
/// layouts are left out.
bool ExternalName(RenderState& s, const TokenRule& r) {
    if (s.version < BIFF_80) return LeaveOperandOut(s, r);
    uint16_t entry = 0, index = 0;
    if (!s.rd.U16(entry) || !s.rd.U16(index) || !s.rd.Skip(2, SPAN_SPLIT)) return false;
    if (s.sheets == nullptr) return LeaveOut(s);
    if (const std::optional<std::string> function = s.sheets->AddInFunction(entry, index))
        return PushFunctionName(s, *function);
    if (!s.sheets->IsOwnBookEntry(entry)) return LeaveOut(s);
    return PushName(s, index);
}

/// The call of a function through a name (number 255): its name is the first of the
/// arguments, an add-in's or a later version's function's name pushed right there. A call of
/// anything else (macros, functions of code the workbook holds, add-ins other than the
/// analysis functions a new workbook knows) is left out.
bool AddInCall(RenderState& s, size_t count) {
    if (count == 0 || s.stack.Size() < count) return false;
    const size_t place = s.stack.Size() - count;
    const bool known = !s.addInNames.empty() && s.addInNames.back().first == place &&
                       IsKnownCalledFunction(s.addInNames.back().second);
    if (!known) {
        // The call is rendered all the same, as a call of any other function: the cells of a
        // shared formula that holds it keep their values as those of any formula left out.
        s.leftOutOperand = true;
        return RenderFunctionCall(s.stack, LookupFunction(FUNC_EXTERNAL_CALL).name, count);
    }
    const std::string name = std::move(s.addInNames.back().second);
    s.addInNames.pop_back();
    if (!RenderFunctionCall(s.stack, name, count - 1)) return false;
    // The name under the call's text goes; the call takes its place.
    std::string call = s.stack.Pop();
    s.stack.Pop();
    return s.stack.Push(std::move(call));
}

/// Two-operand operators: the operator tokens come in evaluation order and parentheses
/// have tokens of their own, so left, operator, right reproduces the author's text.
bool BinaryOperator(RenderState& s, const TokenRule& r) {
    if (s.stack.Size() < 2) return false;
    const std::string right = s.stack.Pop();
    return s.stack.Push(s.stack.Pop() + r.text + right);
}

/// Unary plus and minus, percent and parentheses.
bool WrapOperand(RenderState& s, const TokenRule& r) {
    if (s.stack.Size() < 1) return false;
    return s.stack.Push(r.text + s.stack.Pop() + r.after);
}

/// tStr: a byte string before BIFF8, a unicode string with a 1-byte count in BIFF8.
bool StringConstant(RenderState& s, const TokenRule&) {
    std::string characters;
    if (s.version < BIFF_80) {
        if (!ReadByteString(s.rd, 1, characters, s.codec)) return false;
    } else {
        uint8_t count = 0;
        if (!s.rd.U8(count, SPAN_WHOLE) || !ReadUnicodeChars(s.rd, count, characters)) return false;
    }
    return s.stack.Push(QuotedText(characters));
}

/// tErr: one of the seven error codes.
bool ErrorConstant(RenderState& s, const TokenRule&) {
    uint8_t code = 0;
    return s.rd.U8(code) && IsErrorValueCode(code) && s.stack.Push(ErrorValueText(code));
}

/// tBool: 0 or 1.
bool BoolConstant(RenderState& s, const TokenRule&) {
    uint8_t b = 0;
    return s.rd.U8(b) && IsBoolByte(b) && s.stack.Push(BoolText(b));
}

/// tInt: an unsigned 16-bit number.
bool IntConstant(RenderState& s, const TokenRule&) {
    uint16_t value = 0;
    return s.rd.U16(value) && s.stack.Push(std::to_string(value));
}

/// Reads an IEEE double; its text, or empty for a value no formula can hold.
bool ReadNumberText(CRecordReader& rd, std::string& text) {
    double value = 0;
    if (!rd.F64(value)) return false;
    text = NumberText(value);
    return !text.empty();
}

/// tNum: a finite double.
bool NumberConstant(RenderState& s, const TokenRule&) {
    std::string text;
    return ReadNumberText(s.rd, text) && s.stack.Push(std::move(text));
}

/// tArray: the constant itself lies in the extra data.
bool ArrayToken(RenderState& s, const TokenRule& r) {
    std::string text;
    return SkipOperands(s, r) &&
           InExtraData(s.rd, s.extraPosition,
                       [&] { return RenderArrayConstant(s.rd, s.version, text, s.codec); }) &&
           s.stack.Push(std::move(text));
}

/// A function number: one byte in BIFF2 and BIFF3, two later.
bool ReadFunctionNumber(RenderState& s, uint16_t& number) {
    if (s.version > BIFF_30) return s.rd.U16(number);
    uint8_t shortNumber = 0;
    if (!s.rd.U8(shortNumber)) return false;
    number = shortNumber;
    return true;
}

/// The argument count of a function written in fixed-argument form; -1 when it has none.
/// Some worksheet functions (ERRORTYPE, DATEDIF, SYD) are never written with a count of
/// their own although they always take the same number of arguments: that number counts.
int FixedArgumentCount(const FunctionEntry& f) {
    if (f.count >= 0) return f.count;
    if (f.count == -3 && f.worksheet && f.minArgs == f.maxArgs) return f.minArgs;
    return -1;
}

/// tFunc: the argument count comes from the function table.
bool FixedFunction(RenderState& s, const TokenRule&) {
    uint16_t number = 0;
    if (!ReadFunctionNumber(s, number)) return false;
    const FunctionEntry& f = LookupFunction(number);
    const int count = FixedArgumentCount(f);
    if (*f.name == '\0' || count < 0) return false;
    return RenderFunctionCall(s.stack, f.name, size_t(count));
}

/// tFuncVar: the token carries the argument count; bit 7 of the count (prompt) and bit 15
/// of the number (command equivalent) are flags.
bool VariableFunction(RenderState& s, const TokenRule&) {
    uint8_t count = 0;
    uint16_t number = 0;
    if (!s.rd.U8(count) || !ReadFunctionNumber(s, number)) return false;
    if ((number & 0x7FFF) == FUNC_EXTERNAL_CALL) return AddInCall(s, count & 0x7F);
    const FunctionEntry& f = LookupFunction(number & 0x7FFF);
    if (*f.name == '\0') return false;
    return RenderFunctionCall(s.stack, f.name, count & 0x7F);
}

/// tAttr, see ApplyAttribute.
bool Attribute(RenderState& s, const TokenRule&) {
    return ApplyAttribute(s.rd, s.stack);
}

/// The extended token, see SkipExtendedToken.
bool ExtendedToken(RenderState& s, const TokenRule&) {
    return SkipExtendedToken(s.rd, s.extraPosition);
}

/// tRef, and tRefN seen from the base cell.
bool CellReference(RenderState& s, const TokenRule& r) {
    std::string text;
    return RenderRef(s.rd, s.version, text, r.relative, s.baseRow, s.baseColumn) &&
           s.stack.Push(std::move(text));
}

/// tArea, and tAreaN seen from the base cell.
bool AreaReference(RenderState& s, const TokenRule& r) {
    std::string text;
    return RenderArea(s.rd, s.version, text, r.relative, s.baseRow, s.baseColumn) &&
           s.stack.Push(std::move(text));
}

/// Bytes in front of a 3-D operand's cell part: BIFF8's EXTERNSHEET index; BIFF5/BIFF7's
/// book index, 8 unused bytes and the first and last sheet.
uint8_t SheetPartBytes(uint8_t version) {
    return version >= BIFF_80 ? 2 : 14;
}

/// What a 3-D operand's sheet part names: the prefix of its sheets, or sheets this workbook
/// deleted, or neither when they cannot be named.
struct SheetPart {
    std::optional<std::string> prefix;
    bool deleted = false;
};

/// Reads a 3-D operand's sheet part; the prefix stays empty when the sheets cannot be named:
/// another workbook's, deleted, or not recovered intact. False when it does not fit.
bool ReadSheetPart(RenderState& s, SheetPart& part) {
    if (s.version >= BIFF_80) {
        uint16_t index = 0;
        if (!s.rd.U16(index)) return false;
        if (s.sheets != nullptr) {
            part.prefix = s.sheets->PrefixOfExternSheet(index);
            part.deleted = s.sheets->IsDeletedSheetEntry(index);
        }
        return true;
    }
    uint16_t book = 0, firstTab = 0, lastTab = 0;
    if (!s.rd.U16(book) || !s.rd.Skip(8, SPAN_SPLIT) || !s.rd.U16(firstTab) || !s.rd.U16(lastTab)) return false;
    // A negative book index names this workbook, whose sheets the two indexes count; a
    // positive one goes through an EXTERNSHEET record to another workbook.
    const bool ownBook = (book & 0x8000) != 0;
    if (s.sheets != nullptr && ownBook) part.prefix = s.sheets->PrefixOfTabs(firstTab, lastTab);
    return true;
}

/// Pushes the operand on its sheets; #REF! for sheets the workbook deleted, which is all a
/// spreadsheet makes of it; an empty operand marked as left out when they cannot be named.
bool PushOnSheets(RenderState& s, const SheetPart& part, const std::string& text) {
    if (part.deleted) return s.stack.Push("#REF!");
    if (!part.prefix) return LeaveOut(s);
    return s.stack.Push(*part.prefix + text);
}

/// tRef3d and tArea3d. Inside a shared formula their relative parts are offsets from the
/// range's first cell; elsewhere the base is A1, where an offset and a cell are the same.
/// BIFF3 and BIFF4 know no such tokens.
bool Reference3d(RenderState& s, const TokenRule& r) {
    if (s.version < BIFF_50) return LeaveOperandOut(s, r);
    SheetPart part;
    std::string text;
    const auto render = r.area ? RenderArea : RenderRef;
    return ReadSheetPart(s, part) && render(s.rd, s.version, text, true, s.baseRow, s.baseColumn) &&
           PushOnSheets(s, part, text);
}

/// tRefErr3d and tAreaErr3d: a reference on other sheets whose cells were deleted.
bool ReferenceError3d(RenderState& s, const TokenRule& r) {
    if (s.version < BIFF_50) return LeaveOperandOut(s, r);
    SheetPart part;
    const uint8_t cellBytes = r.operandBytes[Layout(s.version)] - SheetPartBytes(s.version);
    return ReadSheetPart(s, part) && s.rd.Skip(cellBytes, SPAN_SPLIT) && PushOnSheets(s, part, r.text);
}

/// tMemArea's list of rectangles in the extra data. A rectangle is never split: when the
/// record cannot hold one whole, it is taken from the CONTINUE record that follows.
bool SkipAreaList(CRecordReader& rd, uint8_t version) {
    uint16_t count = 0;
    if (!rd.U16(count, SPAN_WHOLE)) return false;
    const uint32_t rectangleBytes = version < BIFF_80 ? 6 : 8;
    for (uint32_t i = 0; i < count; ++i) {
        if (!rd.Skip(rectangleBytes, SPAN_WHOLE)) return false;
    }
    return true;
}

/// tMemArea: the reference expression that follows in the token array gives the operand.
bool MemoryArea(RenderState& s, const TokenRule& r) {
    return SkipOperands(s, r) &&
           InExtraData(s.rd, s.extraPosition, [&s] { return SkipAreaList(s.rd, s.version); });
}

/// Operand sizes of a token that every layout reads alike, that only BIFF8 reads otherwise,
/// or that only BIFF2 reads otherwise (its cell addresses and memory sizes are shorter).
constexpr std::array<uint8_t, 4> Bytes(uint8_t all) {
    return {all, all, all, all};
}
constexpr std::array<uint8_t, 4> Bytes(uint8_t before80, uint8_t biff8) {
    return {before80, before80, before80, biff8};
}
constexpr std::array<uint8_t, 4> Bytes2(uint8_t biff2, uint8_t later) {
    return {biff2, later, later, later};
}

/// One row of the token table; a classed row also stands for its value and array class ids.
struct TokenRow {
    uint8_t id;
    bool classed;
    TokenRule rule;
};

constexpr TokenRow TOKEN_ROWS[] = {
    {PTG_EXP, false, {PassOver, Bytes2(3, 4)}},  // tExp: the cell belongs to a shared or array formula
    {PTG_TBL, false, {PassOver, Bytes2(3, 4)}},  // tTbl: the cell belongs to a data table
    {PTG_ADD, false, {BinaryOperator, {}, "+"}},
    {PTG_SUB, false, {BinaryOperator, {}, "-"}},
    {PTG_MUL, false, {BinaryOperator, {}, "*"}},
    {PTG_DIV, false, {BinaryOperator, {}, "/"}},
    {PTG_POWER, false, {BinaryOperator, {}, "^"}},
    {PTG_CONCAT, false, {BinaryOperator, {}, "&"}},
    {PTG_LT, false, {BinaryOperator, {}, "<"}},
    {PTG_LE, false, {BinaryOperator, {}, "<="}},
    {PTG_EQ, false, {BinaryOperator, {}, "="}},
    {PTG_GE, false, {BinaryOperator, {}, ">="}},
    {PTG_GT, false, {BinaryOperator, {}, ">"}},
    {PTG_NE, false, {BinaryOperator, {}, "<>"}},
    {PTG_ISECT, false, {BinaryOperator, {}, " "}},
    {PTG_UNION, false, {BinaryOperator, {}, ","}},
    {PTG_RANGE, false, {BinaryOperator, {}, ":"}},
    {PTG_UPLUS, false, {WrapOperand, {}, "+"}},
    {PTG_UMINUS, false, {WrapOperand, {}, "-"}},
    {PTG_PERCENT, false, {WrapOperand, {}, "", "%"}},
    {PTG_PAREN, false, {WrapOperand, {}, "(", ")"}},
    {PTG_MISSARG, false, {PushFixedText, {}, ""}},
    {PTG_STR, false, {StringConstant}},
    {PTG_EXTENDED, false, {ExtendedToken}},
    {PTG_ATTR, false, {Attribute}},
    {PTG_ERR, false, {ErrorConstant}},
    {PTG_BOOL, false, {BoolConstant}},
    {PTG_INT, false, {IntConstant}},
    {PTG_NUM, false, {NumberConstant}},
    {PTG_ARRAY, true, {ArrayToken, Bytes(7)}},
    {PTG_FUNC, true, {FixedFunction}},
    {PTG_FUNCVAR, true, {VariableFunction}},
    {PTG_NAME, true, {DefinedName, {7, 10, 14, 4}}},
    {PTG_REF, true, {CellReference}},
    {PTG_AREA, true, {AreaReference}},
    {PTG_MEMAREA, true, {MemoryArea, Bytes2(4, 6)}},
    {PTG_MEMERR, true, {PassOver, Bytes2(4, 6)}},
    {PTG_MEMNOMEM, true, {PassOver, Bytes2(4, 6)}},
    {PTG_MEMFUNC, true, {PassOver, Bytes2(1, 2)}},
    {PTG_REFERR, true, {PushFixedText, Bytes(3, 4), "#REF!"}},
    {PTG_AREAERR, true, {PushFixedText, Bytes(6, 8), "#REF!"}},
    {PTG_REFN, true, {CellReference, {}, "", "", true}},
    {PTG_AREAN, true, {AreaReference, {}, "", "", true}},
    {PTG_MEMAREAN, true, {PassOver, Bytes2(1, 2)}},
    {PTG_MEMNOMEMN, true, {PassOver, Bytes2(1, 2)}},
    {PTG_NAMEX, true, {ExternalName, Bytes(24, 6)}},
    {PTG_REF3D, true, {Reference3d, Bytes(17, 6)}},
    {PTG_AREA3D, true, {Reference3d, Bytes(20, 10), "", "", false, true}},
    {PTG_REFERR3D, true, {ReferenceError3d, Bytes(17, 6), "#REF!"}},
    {PTG_AREAERR3D, true, {ReferenceError3d, Bytes(20, 10), "#REF!"}},
    {InClass(PTG_EXTENDED, CLASS_VAL), false, {PassOver}},
    {InClass(PTG_EXTENDED, CLASS_ARR), false, {PassOver}},
};

/// The token table by id; ids without a handler, and every id from 0x80 on, are refused.
constexpr std::array<TokenRule, 0x80> BuildTokenTable() {
    std::array<TokenRule, 0x80> table{};
    for (const TokenRow& row : TOKEN_ROWS) {
        table[row.id] = row.rule;
        if (row.classed) table[InClass(row.id, CLASS_VAL)] = table[InClass(row.id, CLASS_ARR)] = row.rule;
    }
    return table;
}
constexpr std::array<TokenRule, 0x80> TOKEN_TABLE = BuildTokenTable();

/// Handles tokens until the reader reaches tokenEnd; false on a refused token or an operand
/// that runs over the end. Every token moves the reader forward, so the walk ends.
bool RenderTokens(RenderState& s, uint64_t tokenEnd) {
    for (;;) {
        uint8_t id = 0;
        if (!s.rd.U8(id) || id >= TOKEN_TABLE.size()) return false;
        const TokenRule& rule = TOKEN_TABLE[id];
        if (rule.handler == nullptr || !rule.handler(s, rule)) return false;
        const uint64_t position = s.rd.Position();
        if (position >= tokenEnd) return position == tokenEnd;
    }
}

// ---- Array constants ---------------------------------------------------------------------

using ElementReader = bool (*)(CRecordReader&, uint8_t version, std::string&, CTextCodec&);

/// ARRAY_NUMBER: a finite double.
bool NumberElement(CRecordReader& rd, uint8_t, std::string& text, CTextCodec&) {
    return ReadNumberText(rd, text);
}

/// ARRAY_STRING: a unicode string with a 2-byte count in BIFF8, a byte string before.
bool StringElement(CRecordReader& rd, uint8_t version, std::string& text, CTextCodec& codec) {
    std::string characters;
    const bool ok =
        version < BIFF_80 ? ReadByteString(rd, 1, characters, codec) : ReadUnicodeString(rd, 2, characters);
    text = QuotedText(characters);
    return ok;
}

/// A boolean or error element: its byte, then 7 unused bytes.
bool ReadElementByte(CRecordReader& rd, uint8_t& b) {
    return rd.U8(b) && rd.Skip(7, SPAN_SPLIT);
}

/// ARRAY_BOOL: a boolean.
bool BoolElement(CRecordReader& rd, uint8_t, std::string& text, CTextCodec&) {
    uint8_t b = 0;
    if (!ReadElementByte(rd, b) || !IsBoolByte(b)) return false;
    text = BoolText(b);
    return true;
}

/// ARRAY_ERROR: an error value.
bool ErrorElement(CRecordReader& rd, uint8_t, std::string& text, CTextCodec&) {
    uint8_t code = 0;
    if (!ReadElementByte(rd, code) || !IsErrorValueCode(code)) return false;
    text = ErrorValueText(code);
    return true;
}

/// Array elements by type byte; the empty type and every other byte are refused.
constexpr struct {
    uint8_t type;
    ElementReader read;
} ARRAY_ELEMENTS[] = {{ARRAY_NUMBER, NumberElement},
                      {ARRAY_STRING, StringElement},
                      {ARRAY_BOOL, BoolElement},
                      {ARRAY_ERROR, ErrorElement}};

/// Reads one element's type byte and the element; appends its text.
bool AppendElement(CRecordReader& rd, uint8_t version, std::string& text, CTextCodec& codec) {
    uint8_t type = 0;
    if (!rd.U8(type)) return false;
    for (const auto& element : ARRAY_ELEMENTS) {
        if (element.type != type) continue;
        std::string elementText;
        if (!element.read(rd, version, elementText, codec)) return false;
        text += elementText;
        return text.size() <= CFormulaStack::MAX_TEXT_BYTES;
    }
    return false;
}

// ---- Attributes and extended tokens ------------------------------------------------------

enum class AttributeEffect : uint8_t { NONE, SKIP_JUMP_TABLE, WRAP_IN_SUM };

/// The first row whose bits the attribute byte has decides; an attribute no row names
/// (spaces and line breaks among them) changes nothing.
constexpr struct {
    uint8_t bits;
    AttributeEffect effect;
} ATTRIBUTE_RULES[] = {{ATTR_VOLATILE | ATTR_IF, AttributeEffect::NONE},
                       {ATTR_CHOOSE, AttributeEffect::SKIP_JUMP_TABLE},
                       {ATTR_GOTO, AttributeEffect::NONE},
                       {ATTR_SUM, AttributeEffect::WRAP_IN_SUM}};

/// What the attribute byte does, by ATTRIBUTE_RULES.
AttributeEffect EffectOf(uint8_t bits) {
    for (const auto& rule : ATTRIBUTE_RULES) {
        if ((bits & rule.bits) != 0) return rule.effect;
    }
    return AttributeEffect::NONE;
}

/// Extended token sub-types that read something; every other sub-type reads nothing more.
struct ExtendedRule {
    uint8_t subType;
    bool refused;
    uint8_t operandBytes;
    bool hasExtraData;
};
constexpr ExtendedRule EXTENDED_RULES[] = {
    {1, false, 4, false},  {2, false, 4, false},  {3, false, 4, false},  {6, false, 4, false},
    {7, false, 4, false},  {16, false, 4, false}, {29, false, 4, false}, {10, false, 13, false},
    {11, false, 13, true}, {12, false, 4, true},  {13, false, 4, true},  {14, false, 4, true},
    {15, false, 4, true},  {25, true, 0, false},  {26, true, 0, false},
};

/// The rule of an extended sub-type, or null for one that reads nothing more.
const ExtendedRule* FindExtendedRule(uint8_t subType) {
    for (const ExtendedRule& rule : EXTENDED_RULES) {
        if (rule.subType == subType) return &rule;
    }
    return nullptr;
}

/// An extended token's part of the extra data: a count, then that many 4-byte words (bits
/// 30 and 31 of the count are flags).
bool SkipCountedWords(CRecordReader& rd) {
    uint32_t count = 0;
    return rd.U32(count) && rd.Skip((count & 0x3FFFFFFF) * 4, SPAN_SPLIT);
}

}  // namespace

bool CFormulaStack::Push(std::string text) {
    if (m_entries.size() >= MAX_DEPTH || text.size() > MAX_TEXT_BYTES) return false;
    m_entries.push_back(std::move(text));
    return true;
}

std::string CFormulaStack::Pop() {
    std::string text = std::move(m_entries.back());
    m_entries.pop_back();
    return text;
}

bool RenderFormula(CRecordReader& rd, uint8_t version, RenderedFormula& out, uint16_t baseRow,
                   uint16_t baseColumn, CTextCodec& codec, const CSheetReferences* sheets) {
    // BIFF2 keeps the token array's size in one byte.
    uint16_t cce = 0;
    uint8_t shortCce = 0;
    const bool sized = version == BIFF_20 ? rd.U8(shortCce) : rd.U16(cce);
    if (version == BIFF_20) cce = shortCce;
    return sized && RenderTokenArray(rd, version, cce, out, baseRow, baseColumn, codec, sheets);
}

bool RenderTokenArray(CRecordReader& rd, uint8_t version, uint16_t cce, RenderedFormula& out, uint16_t baseRow,
                      uint16_t baseColumn, CTextCodec& codec, const CSheetReferences* sheets) {
    if (cce == 0) return false;
    // Finding the end of the token array consumes nothing: the tokens themselves do.
    rd.PushPosition();
    const bool whole = rd.Skip(cce, SPAN_SPLIT);
    const uint64_t tokenEnd = rd.Position();
    rd.PopPosition();
    if (!whole) return false;
    RenderState s{rd, version, baseRow, baseColumn, codec, sheets, {}, tokenEnd, false, {}};
    // A whole formula leaves exactly one operand; more are the pieces of a misread one.
    if (!RenderTokens(s, tokenEnd) || s.stack.Size() != 1) return false;
    out.text = "=" + s.stack.Pop();
    // An add-in function's name that no call took would read as a defined name.
    out.leftOutOperand = s.leftOutOperand || !s.addInNames.empty();
    // An empty text renders nothing, unless it stands for an operand that was left out:
    // then the bytes fit and the caller decides.
    return out.text != "=" || out.leftOutOperand;
}

bool RenderArrayConstant(CRecordReader& rd, uint8_t version, std::string& text, CTextCodec& codec) {
    uint8_t storedColumns = 0;
    uint16_t storedRows = 0;
    if (!rd.U8(storedColumns) || !rd.U16(storedRows)) return false;
    // BIFF8 stores both counts less one; earlier versions store 256 columns as 0.
    const uint32_t columns =
        version < BIFF_80 ? (storedColumns == 0 ? 256u : storedColumns) : storedColumns + 1u;
    const uint32_t rows = version < BIFF_80 ? storedRows : storedRows + 1u;
    if (rows == 0) return false;  // "{}" is no constant
    text = "{";
    for (uint32_t row = 0; row < rows; ++row) {
        if (row != 0) text += ';';
        for (uint32_t column = 0; column < columns; ++column) {
            if (column != 0) text += ',';
            if (!AppendElement(rd, version, text, codec)) return false;
        }
    }
    text += '}';
    return true;
}

bool RenderFunctionCall(CFormulaStack& stack, std::string_view name, size_t argumentCount) {
    if (stack.Size() < argumentCount) return false;
    std::vector<std::string> arguments(argumentCount);
    for (size_t i = argumentCount; i-- > 0;) arguments[i] = stack.Pop();
    std::string call(name);
    call += '(';
    for (size_t i = 0; i < argumentCount; ++i) {
        if (i != 0) call += ',';
        call += arguments[i];
    }
    call += ')';
    return stack.Push(std::move(call));
}

bool ApplyAttribute(CRecordReader& rd, CFormulaStack& stack) {
    uint8_t bits = 0;
    uint16_t data = 0;
    if (!rd.U8(bits) || !rd.U16(data)) return false;
    switch (EffectOf(bits)) {
        case AttributeEffect::SKIP_JUMP_TABLE:
            return rd.Skip((uint32_t(data) + 1) * 2, SPAN_SPLIT);
        case AttributeEffect::WRAP_IN_SUM:
            return stack.Size() != 0 && stack.Push("SUM(" + stack.Pop() + ")");
        case AttributeEffect::NONE:
            break;
    }
    return true;
}

bool SkipExtendedToken(CRecordReader& rd, uint64_t& extraPosition) {
    uint8_t subType = 0;
    if (!rd.U8(subType)) return false;
    const ExtendedRule* rule = FindExtendedRule(subType);
    if (rule == nullptr) return true;
    if (rule->refused || !rd.Skip(rule->operandBytes, SPAN_SPLIT)) return false;
    return !rule->hasExtraData || InExtraData(rd, extraPosition, [&] { return SkipCountedWords(rd); });
}

std::string NumberText(double value) {
    if (!std::isfinite(value)) return {};
    std::array<char, 32> digits{};
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    std::string text(digits.data(), end);
    for (char& c : text) {
        if (c == 'e') c = 'E';
    }
    return text;
}

std::string QuotedText(std::string_view characters) {
    std::string text = "\"";
    for (const char c : characters) {
        text += c;
        if (c == '"') text += '"';
    }
    text += '"';
    return text;
}
