#include "writer/xlsx/XlsxSheetData.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "biff/ColumnLetters.h"
#include "biff/ErrorCodes.h"
#include "common/Utf8.h"
#include "writer/model/Workbook.h"

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

/// True when text holds _xHHHH_ at at, which a reader would take for an escaped character.
bool IsEscapeAt(std::string_view text, size_t at) {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return false;
    for (size_t i = at + 2; i < at + 6; ++i) {
        if (!IsHexDigit(text[i])) return false;
    }
    return true;
}

/// True when text may need a change to be safe: a control character, an underscore that may
/// start an escape, or the lead byte of U+FFFE and U+FFFF. Most texts hold none.
bool MayNeedSafeForm(std::string_view text) {
    return std::ranges::any_of(text, [](char c) {
        const auto byte = uint8_t(c);
        return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == '_' || byte == 0xEF;
    });
}

// A cell holds at most this many characters.
constexpr size_t MAX_CELL_CHARS = 32767;

/// The longest start of text, cut between characters, whose safe form fits a cell.
std::string FittedSafeText(std::string_view text) {
    std::vector<size_t> cuts{0};
    for (size_t i = 1; i <= text.size(); ++i) {
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
    }
    size_t low = 0, high = cuts.size() - 1;
    while (low < high) {
        const size_t mid = (low + high + 1) / 2;
        if (CountCharacters(XlsxSafeText(text.substr(0, cuts[mid]))) <= MAX_CELL_CHARS) low = mid;
        else high = mid - 1;
    }
    return XlsxSafeText(text.substr(0, cuts[low]));
}

/// True when the safe form of text may be too long for a cell: each byte of it takes seven
/// characters at most.
bool MayOutgrowCell(std::string_view text) {
    return text.size() > MAX_CELL_CHARS / 7;
}

/// The safe form of text, cut to fit a cell, or text itself when it needs no change.
std::string_view FittedText(std::string_view text, std::string& storage, bool& cut) {
    cut = false;
    if (!MayNeedSafeForm(text) && !MayOutgrowCell(text)) return text;
    storage = XlsxSafeText(text);
    if (CountCharacters(storage) <= MAX_CELL_CHARS) return storage;
    storage = FittedSafeText(text);
    cut = true;
    return storage;
}

void AppendXmlEscaped(std::string_view text, std::string& out) {
    size_t done = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '&' && c != '<' && c != '>') continue;
        out.append(text, done, i - done);
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
        done = i + 1;
    }
    out.append(text, done);
}

/// Appends lead and a t element of text, which keeps the spaces at its ends.
void AppendTextElement(std::string& out, std::string_view lead, std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const bool preserve = !text.empty() && (isSpace(text.front()) || isSpace(text.back()));
    out += lead;
    out += preserve ? "<t xml:space=\"preserve\">" : "<t>";
    AppendXmlEscaped(text, out);
    out += "</t>";
}

/// True when a sheet is small enough that the cells of its array formulas without a known
/// result are written as zeros, as Excel's own files have them; a large array would take
/// millions of such cells.
bool FillsArrayCells(const CWorksheet& sheet) {
    constexpr uint64_t FILLED_UP_TO_CELLS = 1024;
    uint64_t cells = sheet.CellCount();
    for (const ArrayFormula& a : sheet.Arrays()) cells += a.range.Area();
    return cells <= FILLED_UP_TO_CELLS;
}

/// What an array formula puts into one cell: the formula itself at its first cell, a known
/// result (or, in a sheet that fills them, nothing known) in another of its cells.
struct ArrayItem {
    uint64_t key;  // row << 16 | column
    const ArrayFormula* array;
    const CCellValue* result;  // null when not known
};

/// Every array formula's first cell and every other cell with a known result, or with fill
/// every cell of its rectangle, in order.
std::vector<ArrayItem> ArrayItems(const CWorksheet& sheet, bool fill) {
    std::vector<ArrayItem> items;
    for (const ArrayFormula& a : sheet.Arrays()) {
        const auto resultAt = [&a](uint64_t key) {
            const auto found = a.results.find(key);
            return found != a.results.end() ? &found->second : nullptr;
        };
        const uint64_t anchor = uint64_t(a.range.firstRow) << 16 | a.range.firstColumn;
        if (!fill) {
            items.push_back({anchor, &a, resultAt(anchor)});
            for (const auto& [key, result] : a.results) {
                if (key != anchor) items.push_back({key, &a, &result});
            }
            continue;
        }
        for (uint64_t row = a.range.firstRow; row <= a.range.lastRow; ++row) {
            for (uint64_t column = a.range.firstColumn; column <= a.range.lastColumn; ++column)
                items.push_back({row << 16 | column, &a, resultAt(row << 16 | column)});
        }
    }
    std::ranges::sort(items, {}, &ArrayItem::key);
    return items;
}

/// The cells a sheet spans, grown one rectangle at a time.
struct SheetSpan {
    uint32_t firstRow = UINT32_MAX, firstColumn = UINT32_MAX, lastRow = 0, lastColumn = 0;

    void Add(const CellRect& r) {
        firstRow = std::min(firstRow, r.firstRow), lastRow = std::max(lastRow, r.lastRow);
        firstColumn = std::min(firstColumn, r.firstColumn), lastColumn = std::max(lastColumn, r.lastColumn);
    }
    void Add(uint64_t key) {
        const auto row = uint32_t(key >> 16), column = uint32_t(key & 0xFFFF);
        Add(CellRect{row, column, row, column});
    }
};

std::string CellName(uint32_t row, uint32_t column) {
    return ColumnLetters(column) + std::to_string(uint64_t(row) + 1);
}

// A piece of XML goes to the sink once it is this large.
constexpr size_t PIECE_BYTES = 1 << 16;
// libxlsxwriter's default row height in points, unless the sheet has its own: a row of
// another height says so.
constexpr double DEFAULT_ROW_POINTS = 15;
constexpr double TWIPS_PER_POINT = 20;

/// Writes the XML of one sheet's cells in order into pieces for a sink.
class CSheetDataWriter {
public:
    CSheetDataWriter(const CWorkbook& workbook, const CWorksheet& sheet, const XlsxCellStyles& styles,
                     const CXlsxSharedStrings& strings, std::vector<std::string>& notes,
                     const CXlsxSheetData::Sink& sink)
        : m_workbook(workbook), m_sheet(sheet), m_styles(styles), m_strings(strings), m_notes(notes), m_sink(sink) {
        m_xml.reserve(2 * PIECE_BYTES);
        if (sheet.Defaults().rowHeight != 0) m_defaultRowPoints = sheet.Defaults().rowHeight / TWIPS_PER_POINT;
    }

    void Write(const std::vector<ArrayItem>& items, const std::vector<uint64_t>& links, bool fill);

private:
    void WriteStored(const StoredCell& cell);
    /// Writes what an array formula shows at the item's cell; false when that is nothing.
    bool WriteArrayItem(const ArrayItem& item, bool fill);
    void WriteFormula(const StoredCell& cell, uint32_t style);
    /// Writes a text cell of the workbook's string table, by its shared index.
    void WriteSharedText(const StoredCell& cell, uint32_t style, bool formatted);
    /// Writes a cell of a text of its own, which the string table does not hold.
    void WriteText(uint64_t key, uint32_t style, std::string_view text);
    /// Writes a cell of a value that is not text: a number, a boolean or an error.
    void WriteValue(uint64_t key, uint32_t style, const CCellValue& value);
    /// Starts a cell element, up to its type: `<c r="B3" s="4"`.
    void StartCell(uint64_t key, uint32_t style);
    void WriteEmptyCell(uint64_t key, uint32_t style) {
        StartCell(key, style);
        m_xml += "/>";
    }
    /// Starts the row of the next cell, and writes the rows of their own height before it.
    void ReachRow(uint32_t row);
    void WriteRowStart(uint32_t row, const CRowHeight* own);
    void FinishRows();

    void AppendNumber(double value);
    void AppendUnsigned(uint64_t value);
    void AppendEscaped(std::string_view text);
    void AppendValueText(const CCellValue& value);
    /// Hands the piece to the sink once it is large enough.
    void Flush(bool last = false) {
        if (!last && m_xml.size() < PIECE_BYTES) return;
        m_sink(m_xml);
        m_xml.clear();
    }

    const CWorkbook& m_workbook;
    const CWorksheet& m_sheet;
    const XlsxCellStyles& m_styles;
    const CXlsxSharedStrings& m_strings;
    std::vector<std::string>& m_notes;
    const CXlsxSheetData::Sink& m_sink;
    std::string m_xml;
    size_t m_nextHeight = 0;
    double m_defaultRowPoints = DEFAULT_ROW_POINTS;
    bool m_rowOpen = false;
    uint32_t m_row = 0;
};

void CSheetDataWriter::Write(const std::vector<ArrayItem>& items, const std::vector<uint64_t>& links, bool fill) {
    m_xml += "<sheetData>";
    CCellStore::CReader cells(m_sheet.StoredCells());
    const StoredCell* cell = cells.Next();
    size_t item = 0, link = 0;
    constexpr uint64_t END = UINT64_MAX;
    for (;;) {
        const uint64_t cellKey = cell != nullptr ? cell->Key() : END;
        const uint64_t itemKey = item < items.size() ? items[item].key : END;
        const uint64_t linkKey = link < links.size() ? links[link] : END;
        const uint64_t key = std::min({cellKey, itemKey, linkKey});
        if (key == END) break;
        // One cell of each place: its own value before an array's, an array's before a link's.
        bool written = false;
        if (cellKey == key) {
            WriteStored(*cell);
            cell = cells.Next();
            written = true;
        }
        if (itemKey == key && !written) written = WriteArrayItem(items[item], fill);
        if (itemKey == key) ++item;
        if (linkKey == key && !written) WriteEmptyCell(key, m_styles.blank);
        if (linkKey == key) ++link;
        Flush();
    }
    FinishRows();
    m_xml += "</sheetData>";
    Flush(true);
}

void CSheetDataWriter::WriteStored(const StoredCell& cell) {
    const bool formatted = !m_styles.byFormat.empty();
    const uint32_t style = formatted ? m_styles.byFormat[cell.format] : cell.kind == CellKind::Blank ? m_styles.blank : 0;
    switch (cell.kind) {
        case CellKind::Blank:
            return WriteEmptyCell(cell.Key(), style);
        case CellKind::Number:
            return WriteValue(cell.Key(), style, CCellValue::Number(cell.number));
        case CellKind::Text:
            return WriteSharedText(cell, style, formatted);
        case CellKind::Boolean:
            return WriteValue(cell.Key(), style, CCellValue::Boolean(cell.code != 0));
        case CellKind::Error:
            return WriteValue(cell.Key(), style, CCellValue::Error(cell.code));
        case CellKind::Formula:
            return WriteFormula(cell, style);
    }
}

const char* TypeAttribute(CCellValue::Kind kind) {
    switch (kind) {
        case CCellValue::VT_BOOL:
            return " t=\"b\"";
        case CCellValue::VT_ERROR:
            return " t=\"e\"";
        case CCellValue::VT_BSTR:
            return " t=\"str\"";
        default:
            return "";
    }
}

/// The formula text as the f element holds it, without its "=".
std::string_view FormulaBody(std::string_view text) {
    return text.starts_with('=') ? text.substr(1) : text;
}

void CSheetDataWriter::WriteFormula(const StoredCell& cell, uint32_t style) {
    const CCellValue& result = m_sheet.FormulaResult(cell.index);
    StartCell(cell.Key(), style);
    m_xml += TypeAttribute(result.kind);
    m_xml += "><f>";
    AppendEscaped(FormulaBody(XlsxSafeText(m_sheet.FormulaText(cell.index))));
    m_xml += "</f><v>";
    if (result.kind == CCellValue::VT_BSTR)
        AppendEscaped(XlsxCellText(m_sheet, cell.row, cell.column, result.text, m_notes));
    else
        AppendValueText(result);
    m_xml += "</v></c>";
}

bool CSheetDataWriter::WriteArrayItem(const ArrayItem& item, bool fill) {
    const CellRect& r = item.array->range;
    const bool known = item.result != nullptr && item.result->kind != CCellValue::VT_EMPTY;
    const uint32_t style = m_styles.byFormat.empty() ? 0 : m_styles.byFormat[item.array->FormatAt(item.key)];
    if (item.key != (uint64_t(r.firstRow) << 16 | r.firstColumn)) {
        // The other cells of an array formula hold only the values it last showed; a formula
        // there would break the array. An empty text shows nothing, as no result does.
        const bool text = known && item.result->kind == CCellValue::VT_BSTR;
        const bool shown = known && !(text && item.result->text.empty());
        if (!shown && !fill) return false;
        if (shown && text) WriteText(item.key, style, item.result->text);
        else WriteValue(item.key, style, shown ? *item.result : CCellValue::Number(0));
        return true;
    }
    StartCell(item.key, style);
    if (known) m_xml += TypeAttribute(item.result->kind);
    m_xml += "><f t=\"array\" ref=\"";
    m_xml += CellName(r.firstRow, r.firstColumn);
    if (r.lastRow != r.firstRow || r.lastColumn != r.firstColumn) m_xml += ":" + CellName(r.lastRow, r.lastColumn);
    m_xml += "\">";
    AppendEscaped(FormulaBody(XlsxSafeText(item.array->text)));
    m_xml += "</f><v>";
    if (known && item.result->kind == CCellValue::VT_BSTR) AppendEscaped(XlsxSafeText(item.result->text));
    else AppendValueText(known ? *item.result : CCellValue::Number(0));
    m_xml += "</v></c>";
    return true;
}

void CSheetDataWriter::WriteSharedText(const StoredCell& cell, uint32_t style, bool formatted) {
    const std::string& text = m_workbook.Text(cell.index);
    // An empty text is a blank cell, kept only for its format.
    if (text.empty()) {
        if (formatted) WriteEmptyCell(cell.Key(), style);
        return;
    }
    // The string table holds the text cut to fit; each cell showing it gets its note.
    if (MayOutgrowCell(text)) XlsxCellText(m_sheet, cell.row, cell.column, text, m_notes);
    StartCell(cell.Key(), style);
    m_xml += " t=\"s\"><v>";
    AppendUnsigned(m_strings.IndexOf(cell.index));
    m_xml += "</v></c>";
}

void CSheetDataWriter::WriteText(uint64_t key, uint32_t style, std::string_view text) {
    if (text.empty()) return;
    StartCell(key, style);
    const auto row = uint32_t(key >> 16), column = uint32_t(key & 0xFFFF);
    AppendTextElement(m_xml, " t=\"inlineStr\"><is>", XlsxCellText(m_sheet, row, column, text, m_notes));
    m_xml += "</is></c>";
}

void CSheetDataWriter::WriteValue(uint64_t key, uint32_t style, const CCellValue& value) {
    StartCell(key, style);
    m_xml += TypeAttribute(value.kind);
    m_xml += "><v>";
    AppendValueText(value);
    m_xml += "</v></c>";
}

void CSheetDataWriter::StartCell(uint64_t key, uint32_t style) {
    const auto row = uint32_t(key >> 16), column = uint32_t(key & 0xFFFF);
    ReachRow(row);
    m_xml += "<c r=\"";
    m_xml += ColumnLetters(column);
    AppendUnsigned(uint64_t(row) + 1);
    m_xml += '"';
    if (style != 0) {
        m_xml += " s=\"";
        AppendUnsigned(style);
        m_xml += '"';
    }
}

void CSheetDataWriter::ReachRow(uint32_t row) {
    if (m_rowOpen && m_row == row) return;
    if (m_rowOpen) m_xml += "</row>";
    const std::vector<CRowHeight>& heights = m_sheet.RowHeights();
    for (; m_nextHeight < heights.size() && heights[m_nextHeight].row < row; ++m_nextHeight) {
        WriteRowStart(heights[m_nextHeight].row, &heights[m_nextHeight]);
        m_xml.insert(m_xml.size() - 1, "/");
    }
    const bool own = m_nextHeight < heights.size() && heights[m_nextHeight].row == row;
    WriteRowStart(row, own ? &heights[m_nextHeight++] : nullptr);
    m_rowOpen = true;
    m_row = row;
}

void CSheetDataWriter::WriteRowStart(uint32_t row, const CRowHeight* own) {
    m_xml += "<row r=\"";
    AppendUnsigned(uint64_t(row) + 1);
    m_xml += '"';
    const double points = own != nullptr ? own->height / TWIPS_PER_POINT : m_defaultRowPoints;
    if (points != m_defaultRowPoints) {
        m_xml += " ht=\"";
        AppendNumber(points);
        m_xml += '"';
    }
    if (own != nullptr && own->hidden) m_xml += " hidden=\"1\"";
    if (points != m_defaultRowPoints) m_xml += " customHeight=\"1\"";
    m_xml += '>';
}

void CSheetDataWriter::FinishRows() {
    if (m_rowOpen) m_xml += "</row>";
    m_rowOpen = false;
    const std::vector<CRowHeight>& heights = m_sheet.RowHeights();
    for (; m_nextHeight < heights.size(); ++m_nextHeight) {
        WriteRowStart(heights[m_nextHeight].row, &heights[m_nextHeight]);
        m_xml.insert(m_xml.size() - 1, "/");
    }
}

void CSheetDataWriter::AppendNumber(double value) {
    char digits[32];
    // The shortest form that reads back as the same number.
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    m_xml.append(digits, end);
}

void CSheetDataWriter::AppendUnsigned(uint64_t value) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    m_xml.append(digits, end);
}

void CSheetDataWriter::AppendEscaped(std::string_view text) {
    AppendXmlEscaped(text, m_xml);
}

void CSheetDataWriter::AppendValueText(const CCellValue& value) {
    switch (value.kind) {
        case CCellValue::VT_BOOL:
            m_xml += value.boolean ? '1' : '0';
            return;
        case CCellValue::VT_ERROR:
            m_xml += ErrorValueText(value.error);
            return;
        case CCellValue::VT_R8:
            return AppendNumber(value.number);
        default:
            m_xml += '0';
            return;
    }
}

// A cell's XML without its texts takes at most this many bytes, its row's included; each
// byte of a text at most seven, as _x0001_.
constexpr uint64_t CELL_BYTES = 192, TEXT_BYTE_BYTES = 7;
constexpr uint32_t UNSHOWN = UINT32_MAX;

}  // namespace

std::string XlsxSafeText(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    const auto escape = [&safe](uint16_t code) {
        constexpr char HEX[] = "0123456789ABCDEF";
        safe += "_x";
        for (int shift = 12; shift >= 0; shift -= 4) safe += HEX[(code >> shift) & 0xF];
        safe += '_';
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = uint8_t(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n') {
            escape(byte);
        } else if (IsEscapeAt(text, i)) {
            escape('_');
        } else if (IsNonCharacterAt(text, i)) {
            escape(uint16_t(0xFFFE | (uint8_t(text[i + 2]) & 1)));
            i += 2;
        } else {
            safe += text[i];
        }
    }
    return safe;
}

std::string XlsxCellPlace(const CWorksheet& sheet, uint32_t row, uint32_t column) {
    return "cell " + CellName(row, column) + " on sheet " + sheet.GetName();
}

std::string XlsxCellText(const CWorksheet& sheet, uint32_t row, uint32_t column, std::string_view text,
                         std::vector<std::string>& notes, std::string_view part) {
    std::string storage;
    bool cut = false;
    const std::string_view fitted = FittedText(text, storage, cut);
    if (cut)
        notes.push_back("The " + std::string(part) + " of " + XlsxCellPlace(sheet, row, column) +
                        " was cut to fit an .xlsx cell.");
    return std::string(fitted);
}

CXlsxSharedStrings::CXlsxSharedStrings(const CWorkbook& workbook)
    : m_workbook(workbook), m_indexOf(workbook.TextCount(), UNSHOWN) {
    for (size_t i = 0; i < workbook.WorksheetCount(); ++i) {
        workbook.SheetAt(i).StoredCells().ForEach([this](const StoredCell& cell) {
            if (cell.kind != CellKind::Text || m_workbook.Text(cell.index).empty()) return;
            ++m_references;
            m_indexOf[cell.index] = 0;
        });
    }
    for (uint32_t& index : m_indexOf) {
        if (index != UNSHOWN) index = uint32_t(m_count++);
    }
}

uint64_t CXlsxSharedStrings::SizeBound() const {
    uint64_t bytes = CELL_BYTES;
    for (uint32_t text = 0; text < m_indexOf.size(); ++text) {
        if (m_indexOf[text] != UNSHOWN) bytes += CELL_BYTES + TEXT_BYTE_BYTES * m_workbook.Text(text).size();
    }
    return bytes;
}

void CXlsxSharedStrings::Write(const std::function<void(std::string_view)>& sink) const {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
                      std::to_string(m_references) + "\" uniqueCount=\"" + std::to_string(m_count) + "\">";
    std::string storage;
    for (uint32_t text = 0; text < m_indexOf.size(); ++text) {
        if (m_indexOf[text] == UNSHOWN) continue;
        bool cut = false;
        AppendTextElement(xml, "<si>", FittedText(m_workbook.Text(text), storage, cut));
        xml += "</si>";
        if (xml.size() >= PIECE_BYTES) {
            sink(xml);
            xml.clear();
        }
    }
    xml += "</sst>";
    sink(xml);
}

CXlsxSheetData::CXlsxSheetData(const CWorkbook& workbook, const CWorksheet& sheet, const XlsxCellStyles& styles,
                               const CXlsxSharedStrings& strings, std::vector<uint64_t> linkedCells,
                               std::vector<std::string>& notes)
    : m_workbook(workbook),
      m_sheet(sheet),
      m_styles(styles),
      m_strings(strings),
      m_linkedCells(std::move(linkedCells)),
      m_notes(notes) {}

std::string CXlsxSheetData::Dimension() const {
    SheetSpan span;
    m_sheet.StoredCells().ForEach([&span](const StoredCell& cell) { span.Add(cell.Key()); });
    for (const ArrayFormula& a : m_sheet.Arrays()) span.Add(a.range);
    for (const uint64_t key : m_linkedCells) span.Add(key);
    if (span.firstRow == UINT32_MAX) return "A1";
    const std::string first = CellName(span.firstRow, span.firstColumn);
    if (span.firstRow == span.lastRow && span.firstColumn == span.lastColumn) return first;
    return first + ":" + CellName(span.lastRow, span.lastColumn);
}

uint64_t CXlsxSheetData::SizeBound() const {
    uint64_t bytes = CELL_BYTES * (m_linkedCells.size() + m_sheet.RowHeights().size() + 1);
    m_sheet.StoredCells().ForEach([&](const StoredCell& cell) {
        bytes += CELL_BYTES;
        if (cell.kind == CellKind::Formula)
            bytes += TEXT_BYTE_BYTES * (m_sheet.FormulaText(cell.index).size() + m_sheet.FormulaResult(cell.index).text.size());
    });
    for (const ArrayFormula& a : m_sheet.Arrays()) {
        bytes += CELL_BYTES * (FillsArrayCells(m_sheet) ? a.range.Area() : a.results.size() + 1);
        bytes += TEXT_BYTE_BYTES * a.text.size();
        for (const auto& [key, result] : a.results) bytes += TEXT_BYTE_BYTES * result.text.size();
    }
    return bytes;
}

void CXlsxSheetData::Write(const Sink& sink) const {
    const bool fill = FillsArrayCells(m_sheet);
    CSheetDataWriter(m_workbook, m_sheet, m_styles, m_strings, m_notes, sink).Write(ArrayItems(m_sheet, fill), m_linkedCells, fill);
}
