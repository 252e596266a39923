#include "writer/XlsWriter.h"

#include <algorithm>
#include <cmath>

#include "storage/OutputFile.h"
#include "writer/CompoundFileWriter.h"
#include "writer/XlsGlobals.h"
#include "writer/XlsRecords.h"
#include "writer/XlsSheet.h"
#include "writer/XlsStream.h"

namespace {

constexpr std::u16string_view SHEET_NAME_FORBIDDEN = u":\\/?*[]";
constexpr size_t MAX_SHEET_NAME = 31;
// TABID lists every sheet in one record.
constexpr size_t MAX_SHEETS = XLS_MAX_RECORD_DATA / 2;
// EXTERNSHEET lists every sheet range, six bytes each, in one record.
constexpr size_t MAX_EXTERN_SHEETS = (XLS_MAX_RECORD_DATA - 2) / 6;
// The fixed parts of FORMULA and ARRAY records in front of the tokens.
constexpr size_t FORMULA_FIXED = 20, ARRAY_FIXED = 14;
// The error codes a cell can hold: #NULL!, #DIV/0!, #VALUE!, #REF!, #NAME?, #NUM!, #N/A.
constexpr uint8_t ERROR_CODES[] = {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A};

/// True for 1 to 31 UTF-16 units without the characters Excel forbids in sheet names.
bool IsStorableSheetName(std::string_view name) {
    std::u16string units;
    Utf8ToUtf16(name, units);
    return !units.empty() && units.size() <= MAX_SHEET_NAME &&
           units.find_first_of(SHEET_NAME_FORBIDDEN) == std::u16string::npos;
}

/// XLS_OK when text has at most 32767 UTF-16 units.
XlsError CheckText(std::string_view text) {
    // Every unit takes at least one UTF-8 byte, so only long texts need counting.
    if (text.size() <= XLS_MAX_TEXT_UNITS) return XLS_OK;
    std::u16string units;
    Utf8ToUtf16(text, units);
    return units.size() <= XLS_MAX_TEXT_UNITS ? XLS_OK : XLS_TEXT_TOO_LONG;
}

/// XLS_OK for a finite number, a known error code, a text that fits, a boolean or nothing.
XlsError CheckValue(const CCellValue& v) {
    switch (v.kind) {
        case CCellValue::VT_R8:
            return std::isfinite(v.number) ? XLS_OK : XLS_BAD_VALUE;
        case CCellValue::VT_ERROR:
            return std::ranges::count(ERROR_CODES, v.error) != 0 ? XLS_OK : XLS_BAD_VALUE;
        case CCellValue::VT_BSTR:
            return CheckText(v.text);
        case CCellValue::VT_EMPTY:
        case CCellValue::VT_BOOL:
            return XLS_OK;
    }
    return XLS_BAD_VALUE;
}

/// XLS_OK when the tokens and extra data fit one record behind a fixed part of `fixed` bytes.
XlsError CheckFormula(const CXlsFormula& f, size_t fixed) {
    return fixed + f.m_tokens.size() + f.m_extra.size() <= XLS_MAX_RECORD_DATA ? XLS_OK : XLS_BAD_FORMULA;
}

/// XLS_OK when the cell's column, formula index and value can be written.
XlsError CheckCell(const CXlsSheet& sheet, const CXlsCell& cell) {
    if (cell.m_nCol > 255) return XLS_CELL_OUT_OF_RANGE;
    if (cell.m_nFormula != XLS_NO_FORMULA && cell.m_nFormula >= sheet.m_formulas.size())
        return XLS_BAD_FORMULA;
    return CheckValue(cell.m_value);
}

/// XLS_OK when the range is the right way round, its results fit it, and its formula fits.
XlsError CheckArray(const CXlsArrayFormula& a) {
    if (a.m_nFirstRow > a.m_nLastRow || a.m_nFirstCol > a.m_nLastCol || a.m_nLastCol > 255)
        return XLS_CELL_OUT_OF_RANGE;
    const size_t cells = size_t(a.m_nLastRow - a.m_nFirstRow + 1) * size_t(a.m_nLastCol - a.m_nFirstCol + 1);
    if (!a.m_results.empty() && a.m_results.size() != cells) return XLS_BAD_ARRAY;
    for (const CCellValue& r : a.m_results) {
        if (const XlsError e = CheckValue(r); e != XLS_OK) return e;
    }
    return CheckFormula(a.m_formula, ARRAY_FIXED);
}

/// Checks what the format cannot hold in one sheet; the first fault found, or XLS_OK.
XlsError CheckSheet(const CXlsSheet& sheet) {
    if (!IsStorableSheetName(sheet.m_name)) return XLS_BAD_SHEET_NAME;
    for (const CXlsFormula& f : sheet.m_formulas) {
        if (const XlsError e = CheckFormula(f, FORMULA_FIXED); e != XLS_OK) return e;
    }
    for (const CXlsCell& cell : sheet.m_cells) {
        if (const XlsError e = CheckCell(sheet, cell); e != XLS_OK) return e;
    }
    for (const CXlsArrayFormula& a : sheet.m_arrays) {
        if (const XlsError e = CheckArray(a); e != XLS_OK) return e;
    }
    return XLS_OK;
}

/// Checks the whole book before anything is written; the first fault found, or XLS_OK.
XlsError CheckWorkbook(const CXlsWorkbook& book) {
    if (book.m_sheets.empty() || book.m_sheets.size() > MAX_SHEETS) return XLS_SHEET_COUNT;
    if (book.m_externSheets.size() > MAX_EXTERN_SHEETS) return XLS_BAD_EXTERN_SHEET;
    for (const CXlsExternSheet& x : book.m_externSheets) {
        if (x.m_nFirstSheet > x.m_nLastSheet || x.m_nLastSheet >= book.m_sheets.size())
            return XLS_BAD_EXTERN_SHEET;
    }
    for (const CXlsSheet& sheet : book.m_sheets) {
        if (const XlsError e = CheckSheet(sheet); e != XLS_OK) return e;
    }
    return XLS_OK;
}

/// Bytes a text can take as an SST entry or STRING record, CONTINUE headers included.
size_t TextBound(std::string_view text) {
    const size_t bytes = 3 + 2 * text.size();
    return bytes + 5 * (bytes / (XLS_MAX_RECORD_DATA - 8) + 1);
}

/// An upper bound of the stream's size, so the buffer is allocated once.
size_t EstimateStreamSize(const CXlsWorkbook& book) {
    // Per cell: its share of ROW and DBCELL records and the largest fixed cell record.
    constexpr size_t PER_CELL = 20 + 2 + 4 + FORMULA_FIXED, PER_SHEET = 1024, GLOBALS = 8192;
    size_t size = GLOBALS + 20 * book.m_externSheets.size();
    for (const CXlsSheet& sheet : book.m_sheets) {
        size += PER_SHEET + 4 * sheet.m_name.size() + PER_CELL * sheet.m_cells.size();
        for (const CXlsCell& cell : sheet.m_cells)
            size += cell.m_value.kind == CCellValue::VT_BSTR ? TextBound(cell.m_value.text) : 0;
        for (const CXlsFormula& f : sheet.m_formulas) size += f.m_tokens.size() + f.m_extra.size();
        for (const CXlsArrayFormula& a : sheet.m_arrays) {
            size += 4 + ARRAY_FIXED + a.m_formula.m_tokens.size() + a.m_formula.m_extra.size();
            size += (PER_CELL + 5) *
                    (size_t(a.m_nLastRow - a.m_nFirstRow + 1) * (a.m_nLastCol - a.m_nFirstCol + 1));
            for (const CCellValue& r : a.m_results)
                size += r.kind == CCellValue::VT_BSTR ? TextBound(r.text) : 0;
        }
    }
    return size;
}

/// Numbers the constant texts, sheet by sheet.
void CollectStrings(const CXlsWorkbook& book, CXlsSharedStrings& strings) {
    for (const CXlsSheet& sheet : book.m_sheets) {
        for (const CXlsCell& cell : sheet.m_cells) {
            if (cell.m_nFormula == XLS_NO_FORMULA && cell.m_value.kind == CCellValue::VT_BSTR)
                strings.Add(cell.m_value.text);
        }
    }
}

}  // namespace

XlsError BuildXlsStream(const CXlsWorkbook& book, std::vector<uint8_t>& stream) {
    stream.clear();
    if (const XlsError e = CheckWorkbook(book); e != XLS_OK) return e;
    CXlsSharedStrings strings;
    CollectStrings(book, strings);
    CXlsStream out(EstimateStreamSize(book));
    const std::vector<size_t> sheetPositions = WriteGlobals(out, book, strings);
    for (size_t s = 0; s < book.m_sheets.size(); ++s) {
        // One sheet's order at a time, so that its memory is never held next to another's.
        CXlsCellOrder order;
        if (const XlsError e = order.Build(book.m_sheets[s]); e != XLS_OK) return e;
        out.PatchU32(sheetPositions[s], uint32_t(out.Position()));
        WriteSheet(out, book.m_sheets[s], order, strings, s == 0);
    }
    // Stream positions are 32-bit.
    if (out.Position() > 0xFFFFFFFFu) return XLS_WRITE_FAILED;
    stream = out.TakeBytes();
    return XLS_OK;
}

XlsError WriteXlsFile(const std::string& path, const CXlsWorkbook& book) {
    std::vector<uint8_t> stream;
    if (const XlsError e = BuildXlsStream(book, stream); e != XLS_OK) return e;
    COutputFile file;
    if (!file.Open(path)) return XLS_WRITE_FAILED;
    const bool written = WriteCompoundFile(file, u"Workbook", stream);
    const bool closed = file.Close();
    return written && closed ? XLS_OK : XLS_WRITE_FAILED;
}
