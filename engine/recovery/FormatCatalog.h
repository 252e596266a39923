#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "biff/CellFormat.h"

/// One XF record as read: the font and number format it names, whether it is a style's, the
/// rest of the look, which it holds itself, and whether it names number formats by their
/// order rather than by their ids (BIFF2-BIFF4).
struct CRecoveredXf {
    uint16_t font = 0;
    uint16_t numberFormat = 0;
    bool isStyle = false;
    CCellFormat look;
    bool formatsInOrder = false;
};

/// The look of the workbook as recovered from its globals: fonts, number formats, XF
/// records and palette, numbered as the cell records name them. Records are taken in stream
/// order; one that failed its checks keeps its number with the default look, so that the
/// ones behind it keep theirs.
class CFormatCatalog {
public:
    /// Forgets everything recovered.
    void Clear();
    /// Adds the next font; the index 4, which no workbook uses, is passed over.
    void AddFont(const CCellFont& font);
    /// Adds the next FORMAT record: a code, with the id it gives (none before BIFF4).
    void AddNumberFormat(std::optional<uint16_t> id, std::string code);
    /// Adds the next XF record.
    void AddXf(const CRecoveredXf& xf);
    /// The colours of PALETTE, for indexes from 8 on; fewer than 56 leave the rest as they are.
    void SetPalette(std::span<const uint32_t> colours);

    /// The XF index of a BIFF2 cell that gives its look itself, in its attribute bytes, as it
    /// does in a workbook without XF records: the same bytes give the same index. None past
    /// the most looks a workbook holds.
    std::optional<uint16_t> XfOfCellAttributes(std::span<const uint8_t, 3> attributes);

    /// True when at least one XF record was recovered or a cell gave its own look: only then
    /// do cells get a look.
    bool HasXfs() const { return !m_xfs.empty(); }
    /// True when the XFs came from XF records, not from the cells' own attributes.
    bool HasXfRecords() const { return m_xfs.size() > m_xfByAttributes.size(); }
    size_t XfCount() const { return m_xfs.size(); }
    /// The whole look of XF index xf: its own attributes, its font (the default font when
    /// the index names none) and its number format's code (the built-in one, or General,
    /// when no record gave it).
    CCellFormat Resolve(size_t xf) const;
    /// Font 0, the workbook's default font; Arial 10 when no font was recovered.
    CCellFont DefaultFont() const;
    const Palette& GetPalette() const { return m_palette; }

private:
    /// The code of the number format an XF names.
    std::string NumberFormatOf(const CRecoveredXf& xf) const;

    std::vector<CCellFont> m_fonts;  // by font index, 4 included
    std::vector<std::string> m_numberFormats;  // in the order of their records
    std::unordered_map<uint16_t, size_t> m_numberFormatById;
    std::vector<CRecoveredXf> m_xfs;
    std::unordered_map<uint32_t, uint16_t> m_xfByAttributes;  // BIFF2 cells' attribute bytes
    Palette m_palette = DefaultPalette();
};

/// XF records of each layout, decoded from their bytes; none when a field holds a value
/// no writer uses (a damaged record).
std::optional<CRecoveredXf> DecodeXfBiff8(std::span<const uint8_t, 20> b);
std::optional<CRecoveredXf> DecodeXfBiff5(std::span<const uint8_t, 16> b);
std::optional<CRecoveredXf> DecodeXfBiff4(std::span<const uint8_t, 12> b);
std::optional<CRecoveredXf> DecodeXfBiff3(std::span<const uint8_t, 12> b);
std::optional<CRecoveredXf> DecodeXfBiff2(std::span<const uint8_t, 4> b);
/// The look a BIFF2 cell's three attribute bytes give it: protection in the first, number
/// format and font in the second, alignment, borders and shading in the third.
CRecoveredXf DecodeCellAttributesBiff2(std::span<const uint8_t, 3> b);

/// True when code may be written as a number format: not empty, at most 255 characters,
/// valid UTF-8 without control characters, with its quotes and brackets closed.
bool IsPlausibleNumberFormat(const std::string& code);
