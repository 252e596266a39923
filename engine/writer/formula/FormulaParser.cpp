/*
 * Turns formula text that begins with "=" into a tree of CFormulaNode values, in two passes.
 * CTokenizer splits the text after "=" into tokens. Each token carries the white space in front of
 * it and its offset, and references to other sheets also carry the sheet names; malformed numbers,
 * strings, names and error values are refused as they are read. CFormulaParser then descends
 * through one method per binding level, from comparisons down to single operands, taking tokens by
 * index. Two pieces of state are shared across the descent: a nesting depth bounded through
 * CDepthGuard, and a flag that says whether a comma unites references. Refusals throw
 * CEngineException, most of them with a position.
 */
#include "writer/formula/FormulaParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "biff/ErrorCodes.h"
#include "biff/FunctionTable.h"
#include "common/EngineError.h"
#include "common/Utf8.h"

namespace {

using Token = CFormulaParser::Token;
using TokenKind = CFormulaParser::TokenKind;

// Limits of the spreadsheet's formula entry: text length, string constant length, and a
// nesting bound that also keeps the recursion of the parser shallow.
constexpr size_t MAX_FORMULA_CHARS = 8192;
constexpr size_t MAX_STRING_CHARS = 255;
constexpr int MAX_DEPTH = 100;

constexpr const char* ERROR_TEXTS[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};
constexpr const char* TWO_CHAR_OPERATORS[] = {"<=", ">=", "<>"};
constexpr std::string_view ONE_CHAR_OPERATORS = "+-*/^&=<>%:";

// Example: a problem with the very first token after "=" has offset 0 and is reported as character
// 2, because the "=" itself is character 1.
[[noreturn]] void RefuseAt(size_t offset, const std::string& why) {
    // Offsets count from the character after "="; the message counts from the "=" on, from 1.
    throw CEngineException("formula refused at character " + std::to_string(offset + 2) + ": " + why);
}

// Only space, line feed and carriage return count as white space here; a tab is not one and falls
// through to ReadPunctuation, which refuses it.
bool IsSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// "$" and "." are word characters, so "$A$1" and a dotted name are each read as a single word
// before they are classified.
bool IsWordChar(char c) {
    return IsLetter(c) || IsDigit(c) || c == '_' || c == '$' || c == '.';
}
/// A defined name begins with a letter or "_", holds no "$" and is not one to three letters
/// followed by digits, which reads as a cell even where it lies off the sheet.
bool IsDefinedNameText(std::string_view word) {
    // Example: "AB12" has its first digit at 2, letters only before it and digits only after it,
    // so it is cell-like and is no name. "ABCD1" has its first digit at 4, beyond 3, so it may be
    // a name. "A1B" has a letter after its digits, so it may be a name too. The word must not be
    // empty, since word[0] is read; ReadWord only passes words that start with a letter, "$" or
    // "_".
    const size_t digits = word.find_first_of("0123456789");
    const bool cellLike = digits != std::string_view::npos && digits > 0 && digits <= 3 &&
                          std::all_of(word.begin(), word.begin() + long(digits), IsLetter) &&
                          word.find_first_not_of("0123456789", digits) == std::string_view::npos;
    return (IsLetter(word[0]) || word[0] == '_') && word.find('$') == std::string_view::npos && !cellLike;
}
// Folds only ASCII letters, which is all that IsLetter accepts.
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Only the text side is folded to upper case, so every prefix passed in must already be upper
// case, as "TRUE", "#REF!" and the ERROR_TEXTS entries are.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (Upper(text[i]) != prefix[i]) return false;
    }
    return true;
}

/// Reads an A1 cell reference that fills word exactly; none when word is no reference or
/// lies off the largest sheet.
std::optional<CellRef> ReadCellRef(std::string_view word) {
    CellRef ref;
    size_t i = 0;
    // Each "$" marks the coordinate that follows it as absolute, and the flags keep that. Parsing
    // the column stops at the first non-letter and the row at the end of the word.
    ref.columnRelative = !(i < word.size() && word[i] == '$');
    if (!ref.columnRelative) ++i;
    uint32_t column = 0;
    const size_t lettersStart = i;
    // The loop reads at most four letters, which is just enough for the check below to see that
    // there are more than three. Example: "XFD" gives (24*26+6)*26+4 = 16384 as a 1-based column.
    while (i < word.size() && IsLetter(word[i]) && i - lettersStart < 4)
        column = column * 26 + (Upper(word[i++]) - 'A' + 1);
    if (i == lettersStart || i - lettersStart > 3) return std::nullopt;
    ref.rowRelative = !(i < word.size() && word[i] == '$');
    if (!ref.rowRelative) ++i;
    uint64_t row = 0;
    const size_t digitsStart = i;
    // Parsing stops once the row exceeds the largest row, so that a long run of digits cannot
    // overflow. The digits left unread then make i differ from the word's size, and the word is no
    // reference.
    while (i < word.size() && IsDigit(word[i]) && row <= XLSX_SHEET_SIZE.rows)
        row = row * 10 + uint64_t(word[i++] - '0');
    if (i == digitsStart || i != word.size()) return std::nullopt;
    if (column > XLSX_SHEET_SIZE.columns || row == 0 || row > XLSX_SHEET_SIZE.rows) return std::nullopt;
    // Both coordinates are stored 0-based, so "A1" becomes column 0, row 0.
    ref.column = column - 1;
    ref.row = uint32_t(row - 1);
    return ref;
}

/// Splits formula text (after "=") into tokens, each with the white space in front of it.
class CTokenizer {
public:
    explicit CTokenizer(std::string_view text) : m_text(text) {}

    std::vector<Token> Run() {
        // Most formulas hold a few tokens: room for them up front spares moving them as the
        // list grows.
        constexpr size_t USUAL_TOKENS = 16;
        std::vector<Token> tokens;
        tokens.reserve(USUAL_TOKENS);
        for (;;) {
            // The white space in front of each token is gathered here and kept with that token.
            // The End token therefore carries any trailing white space, which Parse stores as
            // trailingSpace.
            std::string space;
            while (m_pos < m_text.size() && IsSpace(m_text[m_pos])) space += m_text[m_pos++];
            Token token = m_pos < m_text.size() ? Next() : Token{TokenKind::End, {}, {}, m_pos};
            token.space = std::move(space);
            tokens.push_back(std::move(token));
            if (tokens.back().kind == TokenKind::End) return tokens;
        }
    }

private:
    Token Next() {
        const char c = m_text[m_pos];
        // ".5" is read as a number. A lone "." goes to ReadPunctuation and is refused there.
        if (IsDigit(c) || (c == '.' && m_pos + 1 < m_text.size() && IsDigit(m_text[m_pos + 1])))
            return ReadNumber();
        if (IsLetter(c) || c == '$' || c == '_') return ReadWord();
        if (c == '\'') return ReadQuotedSheets();
        if (c == '"') return ReadString();
        if (c == '#') return ReadError();
        return ReadPunctuation();
    }

    Token Make(TokenKind kind, size_t start) {
        return {kind, {}, std::string(m_text.substr(start, m_pos - start)), start};
    }

    void SkipDigits() {
        while (m_pos < m_text.size() && IsDigit(m_text[m_pos])) ++m_pos;
    }

    Token ReadNumber() {
        const size_t start = m_pos;
        SkipDigits();
        // Example: "1.2.3" reads "1.2", and the "." that follows is a word character, so the check
        // below refuses it. In the same way "12abc" and "1E" are refused.
        if (m_pos < m_text.size() && m_text[m_pos] == '.') ++m_pos, SkipDigits();
        if (m_pos < m_text.size() && (m_text[m_pos] == 'E' || m_text[m_pos] == 'e')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) ++m_pos;
            const size_t digits = m_pos;
            SkipDigits();
            if (m_pos == digits) RefuseAt(start, "a number's exponent has no digits");
        }
        // No sign is read here: a leading "-" is a separate operator token, which the parser turns
        // into a Unary node, or into a negated element inside an array constant.
        if (m_pos < m_text.size() && IsWordChar(m_text[m_pos])) RefuseAt(start, "a number runs into a name");
        return Make(TokenKind::Number, start);
    }

    bool At(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }

    std::string_view ReadWordChars() {
        const size_t start = m_pos;
        while (m_pos < m_text.size() && IsWordChar(m_text[m_pos])) ++m_pos;
        return m_text.substr(start, m_pos - start);
    }

    /// The end of "Last!" behind "First:" when the text there names a range of sheets.
    std::optional<std::string_view> LastSheetAhead(std::string_view first) {
        // Example: in "Sheet1:Sheet3!A1", "Sheet1" is no cell reference, because it has more than
        // three letters, and "Sheet3" is followed by "!". In "A1:B2" the first word is a cell, so
        // the colon is left for the area. When no "!" follows the second word, the position goes
        // back to the colon.
        if (!At(':') || ReadCellRef(first)) return std::nullopt;
        const size_t colon = m_pos++;
        const std::string_view last = ReadWordChars();
        if (!last.empty() && At('!')) return last;
        m_pos = colon;
        return std::nullopt;
    }

    /// The cell part of a reference to other sheets, behind the "!": a cell, an area's
    /// first corner or #REF!.
    Token ReadOnSheets(size_t start, std::string first, std::string last) {
        ++m_pos;  // "!"
        const size_t cell = m_pos;
        // "#REF!" is matched in any letter case and stands for cells that are gone; a missing cell
        // behind the "!" is refused instead. The token's offset is that of the sheet name, while
        // its text is only the cell part.
        const bool error = StartsWithIgnoringCase(m_text.substr(m_pos), "#REF!");
        if (error) m_pos += 5;
        const std::string_view word = error ? std::string_view("#REF!") : ReadWordChars();
        if (!error && !ReadCellRef(word)) RefuseAt(cell, "no cell behind a sheet name");
        Token token{TokenKind::Ref, {}, std::string(word), start, std::move(first), std::move(last)};
        // "Sheet1:Sheet1!A1" names one sheet, so its lastSheet is dropped.
        if (token.lastSheet == token.sheet) token.lastSheet.clear();
        return token;
    }

    /// 'Sheet name'!A1 and 'Jan 1:Dec 1'!A1, a quote inside the name doubled.
    Token ReadQuotedSheets() {
        const size_t start = m_pos++;
        std::string names;
        for (;;) {
            if (m_pos >= m_text.size()) RefuseAt(start, "a sheet name has no closing quote");
            const char c = m_text[m_pos++];
            if (c != '\'') names += c;
            else if (At('\'')) names += '\'', ++m_pos;
            else break;
        }
        if (!At('!')) RefuseAt(start, "a quoted sheet name without \"!\"");
        // Sheet names cannot hold ":", so one inside the quotes separates two sheets.
        const size_t colon = names.find(':');
        // The colon check is made on the unquoted text, so "'Jan:'!A1" and "':Dec'!A1" are refused
        // like an empty name.
        if (names.empty() || colon == 0 || colon + 1 == names.size()) RefuseAt(start, "an empty sheet name");
        if (colon == std::string::npos) return ReadOnSheets(start, names, {});
        return ReadOnSheets(start, names.substr(0, colon), names.substr(colon + 1));
    }

    Token ReadWord() {
        const size_t start = m_pos;
        const std::string_view word = ReadWordChars();
        if (At('!')) return ReadOnSheets(start, std::string(word), {});
        // When the word names sheets, it is a reference and none of the checks below apply to it.
        if (const auto last = LastSheetAhead(word)) return ReadOnSheets(start, std::string(word), std::string(*last));
        Token token = Make(TokenKind::Ref, start);
        // The "(" is taken into the function token itself, so the parser sees no Open token for a
        // call and begins reading the arguments at once.
        if (m_pos < m_text.size() && m_text[m_pos] == '(') {
            ++m_pos;
            token.kind = TokenKind::Function;
        } else if (StartsWithIgnoringCase(token.text, "TRUE") && token.text.size() == 4) {
            token.kind = TokenKind::Boolean;
        } else if (StartsWithIgnoringCase(token.text, "FALSE") && token.text.size() == 5) {
            token.kind = TokenKind::Boolean;
        } else if (!ReadCellRef(token.text)) {
            token.kind = TokenKind::Name;
            // A function name parted from its "(" by white space is no name either.
            const size_t next = m_text.find_first_not_of(" \r\n", m_pos);
            const bool call = next != std::string_view::npos && m_text[next] == '(';
            if (call || !IsDefinedNameText(token.text)) RefuseAt(start, "unknown name " + token.text);
        }
        return token;
    }

    Token ReadString() {
        const size_t start = m_pos++;
        std::string characters;
        for (;;) {
            if (m_pos >= m_text.size()) RefuseAt(start, "a string has no closing quote");
            const char c = m_text[m_pos++];
            if (c != '"') {
                characters += c;
            } else if (m_pos < m_text.size() && m_text[m_pos] == '"') {
                characters += '"';
                ++m_pos;
            } else {
                break;
            }
        }
        // The limit counts characters through CountCharacters after doubled quotes are reduced to
        // one, so it does not count the bytes of the text.
        if (CountCharacters(characters) > MAX_STRING_CHARS)
            RefuseAt(start, "a string is longer than 255 characters");
        return {TokenKind::String, {}, std::move(characters), start};
    }

    Token ReadError() {
        const size_t start = m_pos;
        for (const char* error : ERROR_TEXTS) {
            // The table's own spelling is stored as the text, so "#n/a" becomes "#N/A", which
            // ErrorCodeOf can then look up.
            if (StartsWithIgnoringCase(m_text.substr(m_pos), error)) {
                m_pos += std::string_view(error).size();
                return {TokenKind::Error, {}, error, start};
            }
        }
        RefuseAt(start, "unknown error value");
    }

    Token ReadPunctuation() {
        const size_t start = m_pos;
        // The two-character operators are tried first, so that "<=" is not split into "<" and "=".
        for (const char* op : TWO_CHAR_OPERATORS) {
            if (m_text.substr(m_pos, 2) == op) return m_pos += 2, Make(TokenKind::Operator, start);
        }
        const char c = m_text[m_pos++];
        if (ONE_CHAR_OPERATORS.find(c) != std::string_view::npos) return Make(TokenKind::Operator, start);
        switch (c) {
            case ',':
                return Make(TokenKind::Comma, start);
            case ';':
                return Make(TokenKind::Semicolon, start);
            case '(':
                return Make(TokenKind::Open, start);
            case ')':
                return Make(TokenKind::Close, start);
            case '{':
                return Make(TokenKind::OpenBrace, start);
            case '}':
                return Make(TokenKind::CloseBrace, start);
            default:
                RefuseAt(start, std::string("unexpected character '") + c + "'");
        }
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

/// Binary operators from the loosest binding level to the tightest.
const std::vector<std::vector<std::string_view>> BINARY_LEVELS = {
    {"=", "<", ">", "<=", ">=", "<>"}, {"&"}, {"+", "-"}, {"*", "/"}, {"^"}};

/// True for operands that yield a reference, the only operands of ":", " " and ",".
bool IsReferenceLike(const CFormulaNode& node) {
    switch (node.kind) {
        case FormulaNodeKind::Ref:
        case FormulaNodeKind::Area:
        case FormulaNodeKind::RefError:
        case FormulaNodeKind::Name:
            return true;
        case FormulaNodeKind::Error:
            // Only the error value with code 0x17 counts as a reference; the other error values
            // count as plain values.
            return node.error == 0x17;
        case FormulaNodeKind::Binary:
            // A Binary node whose text is only white space is an intersection, since
            // ParseIntersection uses the white space itself as the operator text.
            return node.text == ":" || node.text == "," ||
                   node.text.find_first_not_of(" \r\n") == std::string::npos;
        case FormulaNodeKind::Paren:
            return IsReferenceLike(node.children[0]);
        case FormulaNodeKind::Function:
            return node.function->returnClass == 'R';
        default:
            return false;
    }
}

uint8_t ErrorCodeOf(const std::string& text) {
    // The code is found by scanning every code below 0x30 for the matching text through
    // ErrorValueText. When none matches, the result is 0.
    for (uint8_t code = 0; code < 0x30; ++code) {
        if (text == ErrorValueText(code)) return code;
    }
    return 0;
}

/// A node of the token's kind, taking the token's white space and text (its sheets stay).
CFormulaNode Leaf(FormulaNodeKind kind, Token&& token) {
    CFormulaNode node;
    node.kind = kind;
    node.space = std::move(token.space);
    node.text = std::move(token.text);
    return node;
}

/// An operator node over its operand, or its two operands; they are moved in, not copied,
/// as a tree node is large.
CFormulaNode Combine(FormulaNodeKind kind, std::string text, std::string operatorSpace, CFormulaNode&& left,
                     CFormulaNode* right = nullptr) {
    CFormulaNode node;
    node.kind = kind;
    node.text = std::move(text);
    node.operatorSpace = std::move(operatorSpace);
    // Room is reserved before the first push_back so that the vector holds both children without
    // reallocating.
    node.children.reserve(right != nullptr ? 2 : 1);
    node.children.push_back(std::move(left));
    if (right != nullptr) node.children.push_back(std::move(*right));
    return node;
}

/// Keeps the parser's nesting depth for the lifetime of one nested parse.
class CDepthGuard {
public:
    // The depth is raised before it is checked. Each recursive path that can nest without bound
    // creates one of these guards: expressions, parentheses, calls and prefix signs.
    CDepthGuard(int& depth, size_t offset) : m_depth(depth) {
        if (++m_depth > MAX_DEPTH) RefuseAt(offset, "the formula nests too deeply");
    }
    ~CDepthGuard() { --m_depth; }
    CDepthGuard(const CDepthGuard&) = delete;
    CDepthGuard& operator=(const CDepthGuard&) = delete;

private:
    int& m_depth;
};

}  // namespace

CFormula CFormulaParser::Parse(std::string_view text) {
    // These three checks are made before any tokenizing and carry no position. The tokenizer only
    // ever sees the text after the "=".
    if (text.empty() || text[0] != '=') throw CEngineException("formula refused: it does not begin with =");
    if (!IsValidUtf8(text)) throw CEngineException("formula refused: it is not UTF-8 text");
    if (CountCharacters(text) > MAX_FORMULA_CHARS) throw CEngineException("formula refused: it is too long");
    CFormulaParser parser(CTokenizer(text.substr(1)).Run());
    CFormula formula;
    formula.root = parser.ParseExpression();
    // Text is left over when a complete expression ends early. Example: "=1 2" ends after "1", and
    // because "2" is no reference the intersection is refused before this check is reached.
    if (parser.Peek().kind != TokenKind::End) parser.Refuse("unexpected '" + parser.Peek().text + "'");
    formula.trailingSpace = parser.Peek().space;
    return formula;
}

void CFormulaParser::Refuse(const std::string& why) const {
    RefuseAt(Peek().offset, why);
}

bool CFormulaParser::PeekOperator(std::string_view op) const {
    return Peek().kind == TokenKind::Operator && Peek().text == op;
}

// This tells whether a token can begin an operand. ParseIntersection uses it to tell white space
// that joins two operands from white space in front of an operator or a ")".
bool CFormulaParser::StartsOperand(const Token& token) const {
    switch (token.kind) {
        case TokenKind::Number:
        case TokenKind::String:
        case TokenKind::Boolean:
        case TokenKind::Error:
        case TokenKind::Ref:
        case TokenKind::Name:
        case TokenKind::Function:
        case TokenKind::Open:
        case TokenKind::OpenBrace:
            return true;
        default:
            return false;
    }
}

CFormulaNode CFormulaParser::ParseExpression() {
    CDepthGuard guard(m_depth, Peek().offset);
    return ParseBinaryLevel(0);
}

CFormulaNode CFormulaParser::ParseBinaryLevel(int level) {
    // One node is returned on every path, so that it is built in place rather than moved
    // up through each level.
    const auto operand = [this, level] {
        // The deepest binary level takes its operands from ParsePercent. The level above it takes
        // its operands from the level below it.
        return level + 1 == int(BINARY_LEVELS.size()) ? ParsePercent() : ParseBinaryLevel(level + 1);
    };
    CFormulaNode node = operand();
    for (;;) {
        const auto& ops = BINARY_LEVELS[size_t(level)];
        if (Peek().kind != TokenKind::Operator ||
            std::find(ops.begin(), ops.end(), Peek().text) == ops.end()) {
            return node;
        }
        Token op = Take();
        CFormulaNode right = operand();
        node = Combine(FormulaNodeKind::Binary, std::move(op.text), std::move(op.space), std::move(node), &right);
    }
}

CFormulaNode CFormulaParser::ParsePercent() {
    // "%" binds tighter than every binary operator but looser than a sign. Example: "-5%" is
    // (-5)%, and "2^3%" is 2^(3%).
    CFormulaNode node = ParsePrefix();
    while (PeekOperator("%")) node = Combine(FormulaNodeKind::Percent, "%", Take().space, std::move(node));
    return node;
}

CFormulaNode CFormulaParser::ParsePrefix() {
    // The operand of a sign comes from ParsePrefix itself, so "--1" nests two Unary nodes. Because
    // the sign binds tighter than "^", "-2^2" is (-2)^2, which is 4.
    if (!PeekOperator("+") && !PeekOperator("-")) return ParseUnion();
    CDepthGuard guard(m_depth, Peek().offset);
    CFormulaNode node = Leaf(FormulaNodeKind::Unary, Take());
    node.children.push_back(ParsePrefix());
    return node;
}

CFormulaNode CFormulaParser::ParseUnion() {
    CFormulaNode node = ParseIntersection();
    // A comma unites references only inside parentheses that are not directly a function's
    // argument list. Example: in "SUM((A1,B1))" the inner parentheses turn the flag back on, so
    // "A1,B1" is one union argument.
    while (m_commaIsUnion && Peek().kind == TokenKind::Comma) {
        Token comma = Take();
        CFormulaNode right = ParseIntersection();
        if (!IsReferenceLike(node) || !IsReferenceLike(right)) RefuseAt(comma.offset, "a union of values");
        node = Combine(FormulaNodeKind::Binary, ",", std::move(comma.space), std::move(node), &right);
    }
    return node;
}

CFormulaNode CFormulaParser::ParseIntersection() {
    CFormulaNode node = ParseRange();
    // An operand that has white space in front of it, right after a range, means intersection.
    // Example: "A1:B2 B1:C3".
    while (!Peek().space.empty() && StartsOperand(Peek())) {
        const size_t offset = Peek().offset;
        // The white space is moved into the operator and cleared from the token, so that the
        // operand's node does not hold it a second time.
        std::string op = std::move(m_tokens[m_index].space);
        m_tokens[m_index].space.clear();
        CFormulaNode right = ParseRange();
        if (!IsReferenceLike(node) || !IsReferenceLike(right)) RefuseAt(offset, "an intersection of values");
        node = Combine(FormulaNodeKind::Binary, std::move(op), {}, std::move(node), &right);
    }
    return node;
}

CFormulaNode CFormulaParser::ParseRange() {
    CFormulaNode node = ParsePrimary();
    // A plain "A1:B2" has already become a single Area node in ParseReference. This loop handles
    // the other cases, such as "A1 : B2", names, "#REF!" or parenthesized references on either
    // side.
    while (PeekOperator(":")) {
        Token colon = Take();
        CFormulaNode right = ParsePrimary();
        if (!IsReferenceLike(node) || !IsReferenceLike(right)) RefuseAt(colon.offset, "a range of values");
        node = Combine(FormulaNodeKind::Binary, ":", std::move(colon.space), std::move(node), &right);
    }
    return node;
}

CFormulaNode CFormulaParser::ParsePrimary() {
    switch (Peek().kind) {
        case TokenKind::Number: {
            CFormulaNode node = Leaf(FormulaNodeKind::Number, Take());
            // std::from_chars reads the token text as a double. Example: "1E400" reports
            // result_out_of_range and is refused.
            const auto [end, ec] =
                std::from_chars(node.text.data(), node.text.data() + node.text.size(), node.number);
            if (ec != std::errc() || !std::isfinite(node.number))
                RefuseAt(m_tokens[m_index - 1].offset, "number out of range");
            return node;
        }
        case TokenKind::String:
            return Leaf(FormulaNodeKind::String, Take());
        case TokenKind::Boolean: {
            CFormulaNode node = Leaf(FormulaNodeKind::Boolean, Take());
            // The tokenizer only makes Boolean tokens from TRUE or FALSE, so the first letter
            // alone decides the value.
            node.boolean = Upper(node.text[0]) == 'T';
            return node;
        }
        case TokenKind::Error: {
            CFormulaNode node = Leaf(FormulaNodeKind::Error, Take());
            node.error = ErrorCodeOf(node.text);
            return node;
        }
        case TokenKind::Ref:
            return ParseReference();
        case TokenKind::Name:
            return Leaf(FormulaNodeKind::Name, Take());
        case TokenKind::Function:
            return ParseFunction();
        case TokenKind::Open:
            return ParseParen();
        case TokenKind::OpenBrace:
            return ParseArray();
        default:
            Refuse(Peek().kind == TokenKind::End ? "an operand is missing at the end"
                                                 : "an operand is missing");
    }
}

CFormulaNode CFormulaParser::ParseReference() {
    Token token = Take();
    // The sheet names are taken out before the token is handed to Leaf, which moves the token's
    // text and white space into the node.
    std::string sheet = std::move(token.sheet), lastSheet = std::move(token.lastSheet);
    CFormulaNode node = Leaf(FormulaNodeKind::Ref, std::move(token));
    node.sheet = std::move(sheet);
    node.lastSheet = std::move(lastSheet);
    if (node.text == "#REF!") {
        node.kind = FormulaNodeKind::RefError;  // on sheets whose cells are gone
        node.text.clear();
        return node;
    }
    // Dereferencing is possible because the tokenizer gives a Ref token only to text that
    // ReadCellRef accepts, or to "#REF!", which is handled above.
    node.first = *ReadCellRef(node.text);
    // Two cell references joined by ":" without white space are one area operand; the
    // sheets, if any, stand in front of the first.
    const auto joinsArea = [this] {
        // This looks past the ":" to the token after it. That token always exists, because the ":"
        // is not the End token, and End is always the last token.
        const Token& next = m_tokens[m_index + 1];
        return next.kind == TokenKind::Ref && next.space.empty() && next.sheet.empty() && ReadCellRef(next.text);
    };
    // The two cells merge only when neither side of the ":" has white space and the second cell
    // has no sheet names. Example: "A1:Sheet2!B2" stays a ":" operator.
    const bool area = PeekOperator(":") && Peek().space.empty() && joinsArea();
    if (area) {
        // This skips the colon. Take then consumes the second cell.
        ++m_index;
        node.kind = FormulaNodeKind::Area;
        node.last = *ReadCellRef(Take().text);
    }
    node.text.clear();
    return node;
}

CFormulaNode CFormulaParser::ParseParen() {
    CDepthGuard guard(m_depth, Peek().offset);
    CFormulaNode node = Leaf(FormulaNodeKind::Paren, Take());
    node.text.clear();
    const bool outer = m_commaIsUnion;
    m_commaIsUnion = true;
    // The inner expression is parsed with commas as union, and the flag of the caller is put back
    // before the ")" is checked.
    node.children.push_back(ParseExpression());
    m_commaIsUnion = outer;
    if (Peek().kind != TokenKind::Close) Refuse("a parenthesis is not closed");
    node.closeSpace = Take().space;
    return node;
}

CFormulaNode CFormulaParser::ParseFunction() {
    CDepthGuard guard(m_depth, Peek().offset);
    const size_t offset = Peek().offset;
    CFormulaNode node = Leaf(FormulaNodeKind::Function, Take());
    // The function is looked up by name, and a name with no entry is refused. The node's text is
    // cleared for other functions, which leaves it set only for a future function.
    node.function = FindWorksheetFunction(node.text);
    if (node.function == nullptr) RefuseAt(offset, "unknown function " + node.text);
    // A later version's function keeps the name it is called by.
    if (!IsFutureFunction(*node.function)) node.text.clear();
    const bool outer = m_commaIsUnion;
    // Commas separate arguments within the argument list and stop being union operators there; a
    // parenthesis inside turns union back on.
    m_commaIsUnion = false;
    // With ")" straight after the "(", as in "PI()", there are no arguments. Otherwise every comma
    // adds an argument, so "F(1,)" has two arguments and the second is empty.
    if (Peek().kind != TokenKind::Close) {
        for (node.children.push_back(ParseArgument()); Peek().kind == TokenKind::Comma;
             node.children.push_back(ParseArgument())) {
            node.separatorSpace.push_back(Take().space);
        }
    }
    m_commaIsUnion = outer;
    if (Peek().kind != TokenKind::Close) Refuse("a function's argument list is not closed");
    node.closeSpace = Take().space;
    // The number of arguments is checked against the function table only after the ")" has been
    // read, so a list that is not closed is reported first.
    if (node.children.size() < node.function->minArgs || node.children.size() > node.function->maxArgs) {
        RefuseAt(offset, std::string("wrong number of arguments for ") + node.function->name);
    }
    return node;
}

CFormulaNode CFormulaParser::ParseArgument() {
    // An argument that is left out is stored as a default-constructed node, so that later
    // arguments keep their positions.
    if (Peek().kind == TokenKind::Comma || Peek().kind == TokenKind::Close) return CFormulaNode{};
    return ParseExpression();
}

CFormulaNode CFormulaParser::ParseArray() {
    CFormulaNode node = Leaf(FormulaNodeKind::Array, Take());
    node.text.clear();
    node.rows.emplace_back();
    for (;;) {
        // Example: in "{1,2;3}" the ";" passes the row check, because it compares row 1 with
        // itself, and opens row 2. The final check then finds 1 element against 2 and refuses.
        node.rows.back().push_back(ParseArrayElement());
        const Token& next = Peek();
        if (!next.space.empty()) Refuse("white space inside an array constant");
        if (next.kind == TokenKind::CloseBrace) break;
        if (next.kind == TokenKind::Semicolon) {
            if (node.rows.back().size() != node.rows.front().size())
                Refuse("array rows of different lengths");
            node.rows.emplace_back();
        } else if (next.kind != TokenKind::Comma) {
            Refuse("unexpected text in an array constant");
        }
        // This consumes the "," or ";" that the checks above looked at.
        ++m_index;
    }
    if (node.rows.back().size() != node.rows.front().size()) Refuse("array rows of different lengths");
    // This consumes the closing "}". An empty "{}" has already been refused by ParseArrayElement.
    ++m_index;
    return node;
}

CFormulaNode CFormulaParser::ParseArrayElement() {
    if (!Peek().space.empty()) Refuse("white space inside an array constant");
    std::string sign;
    // Only "-" may sign an element, and it must touch its number. "{+1}" and "{-"a"}" are both
    // refused.
    if (PeekOperator("-")) {
        sign = Take().text;
        if (Peek().kind != TokenKind::Number || !Peek().space.empty()) Refuse("a sign without a number");
    }
    const TokenKind kind = Peek().kind;
    if (kind != TokenKind::Number && kind != TokenKind::String && kind != TokenKind::Boolean &&
        kind != TokenKind::Error) {
        Refuse("an array constant holds only numbers, strings, booleans and error values");
    }
    CFormulaNode node = ParsePrimary();
    if (!sign.empty()) {
        // The sign is joined to both the text and the value, so "{-2}" gives a single Number node
        // with text "-2" and number -2.
        node.text = sign + node.text;
        node.number = -node.number;
    }
    return node;
}
