#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CWorkbook;
class CWorksheet;

/// Text as it may stand in the XML of a cell: control characters and U+FFFE and U+FFFF, which
/// XML cannot hold (or reads as line breaks of its own), are written _xHHHH_ as Excel does, and
/// a literal _xHHHH_ is kept from reading as one.
std::string XlsxSafeText(std::string_view text);

/// The style index (the s attribute) each cell gets, as the styles part numbers them.
struct XlsxCellStyles {
    /// By the workbook's format index; empty in a workbook without formatting, whose cells
    /// carry none.
    std::vector<uint32_t> byFormat;
    /// A blank cell's without formatting, and an empty cell's that a hyperlink covers.
    uint32_t blank = 0;
};

/// The workbook's texts that cells show, numbered in the order of the workbook's string table,
/// as the shared strings part holds them.
class CXlsxSharedStrings {
public:
    /// Takes a look at every cell of the workbook.
    explicit CXlsxSharedStrings(const CWorkbook& workbook);

    /// The shared string index of the workbook's text at index, which a cell shows.
    uint32_t IndexOf(uint32_t text) const { return m_indexOf[text]; }
    /// How many texts the part holds.
    size_t Count() const { return m_count; }
    /// At most this many bytes of XML, to choose the zip entry's size fields.
    uint64_t SizeBound() const;
    /// Writes the whole part to sink: each text in its safe form, cut to fit a cell.
    void Write(const std::function<void(std::string_view)>& sink) const;

private:
    const CWorkbook& m_workbook;
    std::vector<uint32_t> m_indexOf;  // by the workbook's text index; UINT32_MAX for a text no cell shows
    size_t m_count = 0;
    uint64_t m_references = 0;  // text cells
};

/// Writes the sheetData element of one worksheet straight from its cells, row by row, in
/// pieces of bounded size: every stored cell with its type (texts by their shared index), each array formula at its first
/// cell and its known results in the others, the rows' own heights, and an empty cell under
/// each hyperlink cell that holds nothing else.
class CXlsxSheetData {
public:
    /// Takes pieces of the XML as they are ready; throws to stop the writing.
    using Sink = std::function<void(std::string_view)>;

    /// linkedCells are the keys (row << 16 | column) of the cells hyperlinks cover, sorted.
    /// Notes for the log (a text cut to fit its cell) go to notes as the cells are written.
    CXlsxSheetData(const CWorkbook& workbook, const CWorksheet& sheet, const XlsxCellStyles& styles,
                   const CXlsxSharedStrings& strings, std::vector<uint64_t> linkedCells,
                   std::vector<std::string>& notes);

    /// The cells the sheet spans, as the dimension element names them: "A1" for an empty sheet.
    std::string Dimension() const;
    /// At most this many bytes of XML, to choose the zip entry's size fields.
    uint64_t SizeBound() const;
    /// Writes the whole sheetData element to sink.
    void Write(const Sink& sink) const;

private:
    const CWorkbook& m_workbook;
    const CWorksheet& m_sheet;
    const XlsxCellStyles& m_styles;
    const CXlsxSharedStrings& m_strings;
    std::vector<uint64_t> m_linkedCells;
    std::vector<std::string>& m_notes;
};

/// "cell B3 on sheet Sales", for the notes of the log.
std::string XlsxCellPlace(const CWorksheet& sheet, uint32_t row, uint32_t column);

/// A cell's text (or comment, as part says) in its safe form. Escaping makes each control
/// character seven characters long, so a long text full of them can outgrow a cell: that one
/// text is cut, with a note for the log, rather than failing the whole save.
std::string XlsxCellText(const CWorksheet& sheet, uint32_t row, uint32_t column, std::string_view text,
                         std::vector<std::string>& notes, std::string_view part = "text");
