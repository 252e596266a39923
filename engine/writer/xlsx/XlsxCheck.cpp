#include "writer/xlsx/XlsxCheck.h"

#include <unzip.h>
#include <array>
#include <memory>
#include <string_view>
#include <vector>

namespace {

struct UnzipClose {
    void operator()(void* file) const { unzClose(file); }
};
using UnzipPtr = std::unique_ptr<void, UnzipClose>;

/// Follows the tags of an XML text as it streams by and tells whether every element that
/// opens also closes, in order. A block lost in the middle of a part cuts a tag or drops an
/// end tag, so the nesting does not come out even; text between the tags is not checked.
class CTagBalance {
public:
    void Feed(std::string_view bytes) {
        for (size_t at = 0; at < bytes.size(); ++at) {
            if (!m_inTag && (at = bytes.find('<', at)) == std::string_view::npos) return;
            Take(bytes[at]);
        }
    }
    /// True when the text held one root element, closed, and nothing half open.
    bool Whole() const { return !m_broken && m_roots == 1 && m_open.empty() && !m_inTag; }

private:
    void Take(char c) {
        if (m_broken) return;
        if (!m_inTag) {
            if (c == '<') {
                m_inTag = true;
                m_tag.clear();
            }
            return;
        }
        if (m_quote != 0) {
            if (c == m_quote) m_quote = 0;
        } else if ((c == '"' || c == '\'') && IsElementTag()) {
            m_quote = c;
        } else if (c == '>' && TagEndsHere()) {
            m_inTag = false;
            CloseTag();
            return;
        }
        m_tag += c;
    }

    bool IsElementTag() const { return !m_tag.empty() && m_tag[0] != '!' && m_tag[0] != '?'; }

    /// A comment or a CDATA section ends only with its own closing characters.
    bool TagEndsHere() const {
        if (m_tag.starts_with("!--")) return m_tag.size() >= 5 && m_tag.ends_with("--");
        if (m_tag.starts_with("![CDATA[")) return m_tag.ends_with("]]");
        return true;
    }

    void CloseTag() {
        if (m_tag.empty()) return void(m_broken = true);
        if (m_tag[0] == '?' || m_tag[0] == '!') return;
        if (m_tag[0] == '/') {
            const std::string name = Name(m_tag.substr(1));
            if (m_open.empty() || m_open.back() != name) m_broken = true;
            else m_open.pop_back();
            return;
        }
        if (m_open.empty()) ++m_roots;
        if (m_tag.back() != '/') m_open.push_back(Name(m_tag));
    }

    static std::string Name(std::string_view tag) {
        const size_t end = tag.find_first_of(" \t\r\n/");
        return std::string(tag.substr(0, end));
    }

    std::vector<std::string> m_open;
    std::string m_tag;
    size_t m_roots = 0;
    char m_quote = 0;
    bool m_inTag = false;
    bool m_broken = false;
};

/// Inflates the current part through a tag balance; true when it reads back whole, passes
/// its checksum and its tags balance.
bool IsWholeXml(void* zip) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
    CTagBalance balance;
    std::vector<char> buffer(1 << 16);
    int read = 0;
    while ((read = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()))) > 0)
        balance.Feed(std::string_view(buffer.data(), size_t(read)));
    return unzCloseCurrentFile(zip) == UNZ_OK && read == 0 && balance.Whole();
}

bool IsXmlPart(std::string_view name) { return name.ends_with(".xml") || name.ends_with(".rels"); }

}  // namespace

std::string FirstIncompleteXlsxPart(const std::string& path) {
    const std::string directory = "[the zip directory]";
    const UnzipPtr zip(unzOpen64(path.c_str()));
    if (!zip) return directory;
    int status = unzGoToFirstFile(zip.get());
    for (; status == UNZ_OK; status = unzGoToNextFile(zip.get())) {
        std::array<char, 256> name{};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip.get(), &info, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK)
            return directory;
        if (IsXmlPart(name.data()) && !IsWholeXml(zip.get())) return name.data();
    }
    return status == UNZ_END_OF_LIST_OF_FILE ? std::string() : directory;
}
