#include "support/Json.h"

#include <cstdlib>

#include "recovery/TextCodec.h"

namespace {

class CJsonParser {
public:
    explicit CJsonParser(std::string_view text) : m_text(text) {}

    bool Value(JsonValue& v) {
        Space();
        if (m_at >= m_text.size()) return false;
        // Any character that does not start an object, array, string or keyword is given to
        // Number, so digits and '-' take the default branch.
        switch (m_text[m_at]) {
            case '{': return Object(v);
            case '[': return Array(v);
            case '"': v.kind = JsonValue::STRING; return String(v.text);
            case 't': v = {JsonValue::BOOL, true}; return Word("true");
            case 'f': v = {JsonValue::BOOL, false}; return Word("false");
            // The keyword sets the result before it is checked; a failed Word still leaves v
            // changed, but the parse as a whole fails.
            case 'n': v = {}; return Word("null");
            default: return Number(v);
        }
    }
    bool AtEnd() {
        Space();
        return m_at == m_text.size();
    }

private:
    void Space() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n' || m_text[m_at] == '\r' || m_text[m_at] == '\t'))
            ++m_at;
    }
    bool Take(char c) {
        Space();
        if (m_at >= m_text.size() || m_text[m_at] != c) return false;
        ++m_at;
        return true;
    }
    bool Word(std::string_view w) {
        if (m_text.substr(m_at, w.size()) != w) return false;
        m_at += w.size();
        return true;
    }
    bool Number(JsonValue& v) {
        // strtod needs a NUL-terminated buffer, so up to 64 characters are copied; the position
        // then advances by exactly what strtod used.
        const std::string rest(m_text.substr(m_at, 64));
        char* end = nullptr;
        v = {JsonValue::NUMBER};
        v.number = std::strtod(rest.c_str(), &end);
        if (end == rest.c_str()) return false;
        m_at += size_t(end - rest.c_str());
        return true;
    }
    bool Hex4(char32_t& u) {
        if (m_at + 4 > m_text.size()) return false;
        u = char32_t(std::strtoul(std::string(m_text.substr(m_at, 4)).c_str(), nullptr, 16));
        m_at += 4;
        return true;
    }
    bool Escape(std::string& out) {
        const char e = m_text[m_at++];
        switch (e) {
            case 'n': out += '\n'; return true;
            case 't': out += '\t'; return true;
            case 'r': out += '\r'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'u': break;
            default: out += e; return true;
        }
        char32_t u = 0;
        if (!Hex4(u)) return false;
        if (u >= 0xD800 && u <= 0xDBFF && m_text.substr(m_at, 2) == "\\u") {
            m_at += 2;
            char32_t low = 0;
            if (!Hex4(low)) return false;
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, u);
        return true;
    }
    bool String(std::string& out) {
        ++m_at;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') return true;
            // Bytes other than the quote and backslash are copied unchanged, so UTF-8 in the input
            // stays UTF-8.
            if (c != '\\') out += c;
            else if (m_at >= m_text.size() || !Escape(out)) return false;
        }
        return false;
    }
    bool Array(JsonValue& v) {
        v = {JsonValue::ARRAY};
        ++m_at;
        if (Take(']')) return true;
        do {
            v.items.emplace_back();
            if (!Value(v.items.back())) return false;
        } while (Take(','));
        return Take(']');
    }
    bool Object(JsonValue& v) {
        v = {JsonValue::OBJECT};
        ++m_at;
        if (Take('}')) return true;
        do {
            std::string name;
            Space();
            if (m_at >= m_text.size() || m_text[m_at] != '"' || !String(name) || !Take(':')) return false;
            // Each member is parsed straight into its map slot, keyed by the already unescaped
            // name.
            if (!Value(v.members[name])) return false;
        } while (Take(','));
        return Take('}');
    }

    std::string_view m_text;
    size_t m_at = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& name) const {
    // A missing member returns this shared null value, so the returned reference stays valid after
    // the call and lookups can be chained.
    static const JsonValue none;
    const auto it = members.find(name);
    return it == members.end() ? none : it->second;
}

std::vector<std::string> JsonValue::Strings() const {
    std::vector<std::string> out;
    for (const auto& item : items)
        if (item.kind == STRING) out.push_back(item.text);
    return out;
}

std::optional<JsonValue> ParseJson(std::string_view text) {
    CJsonParser parser(text);
    JsonValue v;
    // Trailing blanks are allowed, but any other text after the first value makes the whole parse
    // fail.
    if (!parser.Value(v) || !parser.AtEnd()) return std::nullopt;
    return v;
}
