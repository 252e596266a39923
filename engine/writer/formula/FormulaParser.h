#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "writer/formula/FormulaTree.h"

/// Reads formula text in A1 notation ("=SUM(A1:B4)*2") into a tree, refusing text that the
/// spreadsheet would refuse: syntax errors, unknown names and functions, wrong argument
/// counts, references off the largest sheet, numbers that are not finite.
class CFormulaParser {
public:
    /// Parses text, which must begin with "=". Throws CEngineException naming the fault.
    static CFormula Parse(std::string_view text);

    enum class TokenKind : uint8_t {
        Number,
        String,
        Boolean,
        Error,
        Ref,
        Name,
        Function,
        Operator,
        Comma,
        Semicolon,
        Open,
        Close,
        OpenBrace,
        CloseBrace,
        End
    };
    struct Token {
        TokenKind kind;
        std::string space;  // white space in front of the token
        std::string text;   // as written; for strings the characters with quotes made single
        size_t offset;      // where the token starts, for messages
        std::string sheet = {};      // a reference's sheet, when it names one ("Jan" of Jan:Dec!A1)
        std::string lastSheet = {};  // the last sheet of a range of sheets; empty for one sheet
    };

private:
    explicit CFormulaParser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    CFormulaNode ParseExpression();
    CFormulaNode ParseBinaryLevel(int level);
    CFormulaNode ParsePercent();
    CFormulaNode ParsePrefix();
    CFormulaNode ParseUnion();
    CFormulaNode ParseIntersection();
    CFormulaNode ParseRange();
    CFormulaNode ParsePrimary();
    CFormulaNode ParseParen();
    CFormulaNode ParseFunction();
    CFormulaNode ParseArgument();
    CFormulaNode ParseArray();
    CFormulaNode ParseArrayElement();
    CFormulaNode ParseReference();

    const Token& Peek() const { return m_tokens[m_index]; }
    /// Moves the next token out: nothing reads a token's texts once it is taken.
    Token Take() { return std::move(m_tokens[m_index++]); }
    bool PeekOperator(std::string_view op) const;
    bool StartsOperand(const Token& token) const;
    [[noreturn]] void Refuse(const std::string& why) const;

    std::vector<Token> m_tokens;
    size_t m_index = 0;
    int m_depth = 0;
    bool m_commaIsUnion = false;
};
