#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

/// Decodes the 8-bit byte strings of one workbook into UTF-8. It starts on Windows-1252;
/// a CODEPAGE record can select another code page, which glibc iconv then converts.
class CTextCodec {
public:
    static constexpr uint16_t CODEPAGE_WINDOWS_1252 = 1252;

    /// Switches to codePage when it names a byte code page that can be converted; returns
    /// the code page in use afterwards (Windows-1252 for every other value).
    uint16_t SelectCodePage(uint16_t codePage);
    /// The code page that byte strings are decoded from.
    uint16_t CodePage() const { return m_codePage; }
    /// The bytes as UTF-8; a byte sequence the code page cannot convert becomes U+FFFD.
    std::string Decode(std::span<const uint8_t> bytes);

private:
    struct IconvCloser {
        void operator()(void* handle) const;
    };
    std::string DecodeWithIconv(std::span<const uint8_t> bytes);

    uint16_t m_codePage = CODEPAGE_WINDOWS_1252;
    std::unique_ptr<void, IconvCloser> m_converter;
};

/// Appends the UTF-8 form of code point c to out.
void AppendUtf8(std::string& out, char32_t c);
/// UTF-16 code units as UTF-8: pairs become one character, a lone surrogate U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);
/// Windows-1252 bytes as UTF-8; the five unassigned bytes stay the C1 controls they name.
std::string Windows1252ToUtf8(std::span<const uint8_t> bytes);
