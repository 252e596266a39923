#include "recovery/FormatCatalog.h"

#include <algorithm>

#include "common/ByteOrder.h"
#include "common/Utf8.h"

namespace {

constexpr size_t UNUSED_FONT_INDEX = 4;
constexpr uint8_t LAST_VERTICAL = 4, LAST_LINE_STYLE = 13, LAST_PATTERN = 18;
constexpr uint8_t LAST_ROTATION = 180, ROTATION_STACKED = 255;
constexpr size_t MAX_CODE_CHARACTERS = 255;
constexpr std::string_view GENERAL = "General";
constexpr uint16_t XF_LOCKED = 0x0001, XF_HIDDEN = 0x0002, XF_STYLE = 0x0004;
// A BIFF2 shaded cell shows a light dotted pattern, black on white.
constexpr uint8_t SHADED_PATTERN = 17;
constexpr uint16_t SHADED_COLOUR = 8, SHADED_BACKGROUND = 9;
// Excel keeps at most 4,000 different cell formats in a workbook.
constexpr size_t MOST_CELL_LOOKS = 4000;
constexpr uint8_t BIFF2_PROTECTION_BITS = 0xC0;

/// The value of count bits of v from bit first.
uint32_t Bits(uint32_t v, unsigned first, unsigned count) {
    return v >> first & ((1u << count) - 1);
}

/// The protection and style flags every layout keeps in its low bits.
void TakeProtection(CRecoveredXf& xf, uint16_t flags) {
    xf.look.locked = (flags & XF_LOCKED) != 0;
    xf.look.hidden = (flags & XF_HIDDEN) != 0;
    xf.isStyle = (flags & XF_STYLE) != 0;
}

/// True when every attribute holds a value some writer uses.
bool IsPlausible(const CCellFormat& f) {
    if (f.vertical > LAST_VERTICAL || f.pattern > LAST_PATTERN) return false;
    if (f.rotation > LAST_ROTATION && f.rotation != ROTATION_STACKED) return false;
    return std::ranges::all_of(f.borders, [](const CBorderLine& b) { return b.style <= LAST_LINE_STYLE; });
}

/// The XF when plausible, with the colours of no fill and of sides without a line set to
/// the defaults: they show nowhere, and equal looks must compare equal.
std::optional<CRecoveredXf> Checked(CRecoveredXf xf) {
    if (!IsPlausible(xf.look)) return std::nullopt;
    CCellFormat& f = xf.look;
    const CCellFormat plain;
    if (f.pattern == 0) f.patternColour = plain.patternColour, f.backgroundColour = plain.backgroundColour;
    for (CBorderLine& line : f.borders) {
        if (line.style == 0) line = CBorderLine{};
    }
    return xf;
}

/// The BIFF3 and BIFF4 fill word: pattern, then 5-bit foreground and background colours.
void TakeSmallFill(CCellFormat& f, uint16_t fill) {
    f.pattern = uint8_t(Bits(fill, 0, 6));
    f.patternColour = uint16_t(Bits(fill, 6, 5));
    f.backgroundColour = uint16_t(Bits(fill, 11, 5));
}

/// The BIFF3 and BIFF4 borders: top, left, bottom, right, each a 3-bit style and 5-bit colour.
void TakeSmallBorders(CCellFormat& f, uint32_t borders) {
    constexpr CCellFormat::Side ORDER[] = {CCellFormat::TOP, CCellFormat::LEFT, CCellFormat::BOTTOM,
                                           CCellFormat::RIGHT};
    for (unsigned i = 0; i < 4; ++i)
        f.borders[ORDER[i]] = {uint8_t(Bits(borders, 8 * i, 3)), uint16_t(Bits(borders, 8 * i + 3, 5))};
}

/// The rotation of a BIFF4-BIFF7 orientation: none, stacked, 90 degrees up, 90 degrees down.
uint8_t RotationOf(uint32_t orientation) {
    constexpr uint8_t ROTATIONS[] = {0, ROTATION_STACKED, 90, 180};
    return ROTATIONS[orientation & 3];
}

/// The last byte of a BIFF2 XF or cell's attributes: horizontal alignment, a thin line on
/// each side whose bit is set, and shading.
void TakeBiff2Look(CCellFormat& f, uint8_t look) {
    constexpr uint8_t THIN = 1;
    constexpr CCellFormat::Side SIDES[] = {CCellFormat::LEFT, CCellFormat::RIGHT, CCellFormat::TOP,
                                           CCellFormat::BOTTOM};
    f.horizontal = uint8_t(Bits(look, 0, 3));
    for (unsigned i = 0; i < 4; ++i) f.borders[SIDES[i]].style = Bits(look, 3 + i, 1) != 0 ? THIN : 0;
    if (Bits(look, 7, 1) == 0) return;
    f.pattern = SHADED_PATTERN;
    f.patternColour = SHADED_COLOUR;
    f.backgroundColour = SHADED_BACKGROUND;
}

/// The first seven bytes BIFF5 and BIFF8 XF records share: font, number format, flags and
/// parent, alignment.
CRecoveredXf DecodeXfFront(std::span<const uint8_t> b) {
    CRecoveredXf xf;
    xf.font = LoadU16At(b, 0);
    xf.numberFormat = LoadU16At(b, 2);
    TakeProtection(xf, LoadU16At(b, 4));
    xf.look.horizontal = uint8_t(Bits(b[6], 0, 3));
    xf.look.wrap = Bits(b[6], 3, 1) != 0;
    xf.look.vertical = uint8_t(Bits(b[6], 4, 3));
    return xf;
}

}  // namespace

void CFormatCatalog::Clear() {
    m_fonts.clear();
    m_numberFormats.clear();
    m_numberFormatById.clear();
    m_xfs.clear();
    m_xfByAttributes.clear();
    m_palette = DefaultPalette();
}

void CFormatCatalog::AddFont(const CCellFont& font) {
    if (m_fonts.size() == UNUSED_FONT_INDEX) m_fonts.push_back(font);
    m_fonts.push_back(font);
}

void CFormatCatalog::AddNumberFormat(std::optional<uint16_t> id, std::string code) {
    if (id) m_numberFormatById[*id] = m_numberFormats.size();
    // BIFF2-BIFF4 list General among their formats; its cells have the default look.
    if (EqualIgnoringCase(code, GENERAL)) code.clear();
    m_numberFormats.push_back(std::move(code));
}

void CFormatCatalog::AddXf(const CRecoveredXf& xf) { m_xfs.push_back(xf); }

std::optional<uint16_t> CFormatCatalog::XfOfCellAttributes(std::span<const uint8_t, 3> attributes) {
    // The first byte's XF slot, unused here, takes no part in the look.
    const uint32_t key =
        uint32_t(attributes[0] & BIFF2_PROTECTION_BITS) << 16 | uint32_t(attributes[1]) << 8 | attributes[2];
    const auto known = m_xfByAttributes.find(key);
    if (known != m_xfByAttributes.end()) return known->second;
    if (m_xfs.size() >= MOST_CELL_LOOKS) return std::nullopt;
    const auto xf = uint16_t(m_xfs.size());
    m_xfs.push_back(DecodeCellAttributesBiff2(attributes));
    m_xfByAttributes.emplace(key, xf);
    return xf;
}

void CFormatCatalog::SetPalette(std::span<const uint32_t> colours) {
    std::copy_n(colours.begin(), std::min(colours.size(), m_palette.size()), m_palette.begin());
}

CCellFont CFormatCatalog::DefaultFont() const { return m_fonts.empty() ? CCellFont{} : m_fonts.front(); }

CCellFormat CFormatCatalog::Resolve(size_t index) const {
    const CRecoveredXf& xf = m_xfs[index];
    CCellFormat format = xf.look;
    format.font = xf.font < m_fonts.size() ? m_fonts[xf.font] : DefaultFont();
    format.numberFormat = NumberFormatOf(xf);
    return format;
}

std::string CFormatCatalog::NumberFormatOf(const CRecoveredXf& xf) const {
    // BIFF2-BIFF4 number their formats by the order of the FORMAT records, which give the
    // built-in ones too; later versions by the ids the records hold.
    if (xf.formatsInOrder) return xf.numberFormat < m_numberFormats.size() ? m_numberFormats[xf.numberFormat] : "";
    const auto own = m_numberFormatById.find(xf.numberFormat);
    if (own != m_numberFormatById.end()) return m_numberFormats[own->second];
    return std::string(BuiltinNumberFormat(xf.numberFormat));
}

std::optional<CRecoveredXf> DecodeXfBiff8(std::span<const uint8_t, 20> b) {
    CRecoveredXf xf = DecodeXfFront(b);
    CCellFormat& f = xf.look;
    f.rotation = b[7];
    f.indent = uint8_t(Bits(b[8], 0, 4));
    f.shrink = Bits(b[8], 4, 1) != 0;
    const uint32_t lines = LoadU32At(b, 10), more = LoadU32At(b, 14), colours = LoadU16At(b, 18);
    f.borders[CCellFormat::LEFT] = {uint8_t(Bits(lines, 0, 4)), uint16_t(Bits(lines, 16, 7))};
    f.borders[CCellFormat::RIGHT] = {uint8_t(Bits(lines, 4, 4)), uint16_t(Bits(lines, 23, 7))};
    f.borders[CCellFormat::TOP] = {uint8_t(Bits(lines, 8, 4)), uint16_t(Bits(more, 0, 7))};
    f.borders[CCellFormat::BOTTOM] = {uint8_t(Bits(lines, 12, 4)), uint16_t(Bits(more, 7, 7))};
    f.pattern = uint8_t(Bits(more, 26, 6));
    f.patternColour = uint16_t(Bits(colours, 0, 7));
    f.backgroundColour = uint16_t(Bits(colours, 7, 7));
    return Checked(xf);
}

std::optional<CRecoveredXf> DecodeXfBiff5(std::span<const uint8_t, 16> b) {
    CRecoveredXf xf = DecodeXfFront(b);
    CCellFormat& f = xf.look;
    f.rotation = RotationOf(b[7]);
    const uint32_t fill = LoadU32At(b, 8), lines = LoadU32At(b, 12);
    f.patternColour = uint16_t(Bits(fill, 0, 7));
    f.backgroundColour = uint16_t(Bits(fill, 7, 7));
    f.pattern = uint8_t(Bits(fill, 16, 6));
    f.borders[CCellFormat::BOTTOM] = {uint8_t(Bits(fill, 22, 3)), uint16_t(Bits(fill, 25, 7))};
    f.borders[CCellFormat::TOP] = {uint8_t(Bits(lines, 0, 3)), uint16_t(Bits(lines, 9, 7))};
    f.borders[CCellFormat::LEFT] = {uint8_t(Bits(lines, 3, 3)), uint16_t(Bits(lines, 16, 7))};
    f.borders[CCellFormat::RIGHT] = {uint8_t(Bits(lines, 6, 3)), uint16_t(Bits(lines, 23, 7))};
    return Checked(xf);
}

std::optional<CRecoveredXf> DecodeXfBiff4(std::span<const uint8_t, 12> b) {
    CRecoveredXf xf;
    xf.formatsInOrder = true;
    xf.font = b[0];
    xf.numberFormat = b[1];
    TakeProtection(xf, LoadU16At(b, 2));
    CCellFormat& f = xf.look;
    f.horizontal = uint8_t(Bits(b[4], 0, 3));
    f.wrap = Bits(b[4], 3, 1) != 0;
    f.vertical = uint8_t(Bits(b[4], 4, 2));
    f.rotation = RotationOf(Bits(b[4], 6, 2));
    TakeSmallFill(f, LoadU16At(b, 6));
    TakeSmallBorders(f, LoadU32At(b, 8));
    return Checked(xf);
}

std::optional<CRecoveredXf> DecodeXfBiff3(std::span<const uint8_t, 12> b) {
    CRecoveredXf xf;
    xf.formatsInOrder = true;
    xf.font = b[0];
    xf.numberFormat = b[1];
    TakeProtection(xf, b[2]);
    CCellFormat& f = xf.look;
    f.horizontal = uint8_t(Bits(b[4], 0, 3));
    f.wrap = Bits(b[4], 3, 1) != 0;
    TakeSmallFill(f, LoadU16At(b, 6));
    TakeSmallBorders(f, LoadU32At(b, 8));
    return Checked(xf);
}

std::optional<CRecoveredXf> DecodeXfBiff2(std::span<const uint8_t, 4> b) {
    CRecoveredXf xf;
    xf.formatsInOrder = true;
    xf.font = b[0];
    xf.numberFormat = uint16_t(Bits(b[2], 0, 6));
    xf.look.locked = Bits(b[2], 6, 1) != 0;
    xf.look.hidden = Bits(b[2], 7, 1) != 0;
    TakeBiff2Look(xf.look, b[3]);
    return Checked(xf);
}

CRecoveredXf DecodeCellAttributesBiff2(std::span<const uint8_t, 3> b) {
    CRecoveredXf xf;
    xf.formatsInOrder = true;
    xf.look.locked = Bits(b[0], 6, 1) != 0;
    xf.look.hidden = Bits(b[0], 7, 1) != 0;
    xf.numberFormat = uint16_t(Bits(b[1], 0, 6));
    xf.font = uint16_t(Bits(b[1], 6, 2));
    TakeBiff2Look(xf.look, b[2]);
    return xf;
}

bool IsPlausibleNumberFormat(const std::string& code) {
    if (code.empty() || !IsValidUtf8(code) || CountCharacters(code) > MAX_CODE_CHARACTERS) return false;
    bool quoted = false;
    int brackets = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (uint8_t(c) < 0x20) return false;
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\\' || c == '_' || c == '*') {
            if (++i == code.size()) return false;  // these take the character that follows
            continue;
        }
        if (c == '[') ++brackets;
        if (c == ']' && --brackets < 0) return false;
    }
    return !quoted && brackets == 0;
}
