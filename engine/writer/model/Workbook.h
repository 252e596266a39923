#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "biff/CellFormat.h"
#include "biff/DefinedName.h"
#include "writer/model/TextIndex.h"
#include "writer/model/Worksheet.h"

class CApplication;

/// The sheet size of the format that SaveAs picks for path.
SheetSize SheetSizeForPath(const std::string& path);

/// A workbook of the application: an ordered list of worksheets, one of them active, and
/// the table that holds every text of its cells once.
class CWorkbook {
public:
    /// A new workbook holding exactly one worksheet, which is active.
    explicit CWorkbook(CApplication& application);
    CWorkbook(const CWorkbook&) = delete;
    CWorkbook& operator=(const CWorkbook&) = delete;

    /// Number of worksheets.
    size_t WorksheetCount() const { return m_sheets.size(); }
    /// The worksheet at a 1-based index; throws CEngineException for an index out of range.
    CWorksheet& Worksheets(int64_t index);
    /// The worksheet at a 0-based index, for writers that walk the sheets in order.
    const CWorksheet& SheetAt(size_t index) const { return *m_sheets[index]; }
    /// The active worksheet.
    CWorksheet& ActiveSheet();
    /// Adds a worksheet with a default name after `after` and makes it active.
    CWorksheet& AddWorksheet(CWorksheet& after);
    /// The sheet the saved workbook opens on, by its 0-based index: the first unless another
    /// was chosen.
    void SetOpeningSheet(const CWorksheet& sheet);
    size_t OpeningSheet() const;
    /// Saves the workbook in the format the path's extension names; throws CEngineException
    /// when it cannot, leaving no file behind.
    void SaveAs(const std::string& path);
    /// The size of every sheet: cells beyond it are refused. A workbook that will be saved
    /// in a smaller format takes that format's size, so a cell it cannot hold never
    /// counts as written.
    SheetSize GetSheetSize() const { return m_sheetSize; }
    void SetSheetSize(SheetSize size) { m_sheetSize = size; }
    /// True when the workbook's dates count from 1904-01-01 rather than from 1900: the
    /// same serial number is then a date four years later. Both file formats keep it.
    bool Date1904() const { return m_bDate1904; }
    /// Lines for the log on what the last save had to change to store the workbook.
    const std::vector<std::string>& SaveNotes() const { return m_saveNotes; }
    void SetDate1904(bool date1904) { m_bDate1904 = date1904; }

    /// The cell formats, each stored once: a cell refers to one by its index, 1 for the first
    /// format added; 0 is the default look, which has the default font.
    /// Adds a format; returns its index, or 0 when the table is full.
    uint16_t AddFormat(const CCellFormat& format);
    const CCellFormat& Format(uint16_t index) const { return index == 0 ? m_defaultFormat : m_formats[index - 1]; }
    size_t FormatCount() const { return m_formats.size(); }
    /// The formats added, the first (index 1) first.
    std::span<const CCellFormat> Formats() const { return m_formats; }
    /// True when the look of the cells was given (formats or a default font): the writers then
    /// write it, and otherwise the plain look they always had.
    bool IsFormatted() const { return m_bFormatted; }
    /// The font of every cell without a format of its own, and the colours of the palette.
    void SetDefaultFont(const CCellFont& font);
    const CCellFont& DefaultFont() const { return m_defaultFormat.font; }
    void SetPalette(const Palette& palette) { m_palette = palette; }
    const Palette& GetPalette() const { return m_palette; }

    /// Throws CEngineException unless name may become the name of sheet.
    void CheckSheetName(const std::string& name, const CWorksheet& sheet) const;
    /// The index of text in the string table, adding it when new.
    uint32_t InternText(std::string_view text);
    /// Makes room in the string table for count texts, so that filling it rehashes less.
    void ReserveTexts(size_t count) { m_textIndex.Reserve(count); }
    const std::string& Text(uint32_t index) const { return m_texts[index]; }
    size_t TextCount() const { return m_texts.size(); }
    /// Throws CEngineException once the application has quit.
    void CheckRunning() const;
    /// The ranges of sheets that the compiled formulas' 3-D tokens name.
    CSheetRanges& SheetRanges() { return m_sheetRanges; }
    const CSheetRanges& SheetRanges() const { return m_sheetRanges; }
    /// Adds a defined name; throws CEngineException when its scope sheet is not in the workbook.
    void DefineName(CDefinedName name);
    const std::vector<CDefinedName>& DefinedNames() const { return m_names; }

private:
    std::vector<CDefinedName> m_names;
    CSheetRanges m_sheetRanges;
    std::string NextDefaultName();
    bool IsNameUsed(std::string_view name, const CWorksheet* except) const;

    CApplication& m_application;
    std::vector<std::unique_ptr<CWorksheet>> m_sheets;
    size_t m_active = 0;
    const CWorksheet* m_openingSheet = nullptr;
    SheetSize m_sheetSize = XLSX_SHEET_SIZE;
    bool m_bDate1904 = false;
    bool m_bFormatted = false;
    CCellFormat m_defaultFormat;
    std::vector<CCellFormat> m_formats;
    Palette m_palette = DefaultPalette();
    uint32_t m_lastDefaultNumber = 0;
    std::vector<std::string> m_saveNotes;
    std::deque<std::string> m_texts;
    CTextIndex m_textIndex;  // views the texts of m_texts, which never move
};
