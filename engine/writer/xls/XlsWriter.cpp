#include "writer/xls/XlsWriter.h"

#include <cerrno>
#include <vector>

#include "storage/OutputFile.h"
#include "writer/xls/CompoundFileWriter.h"
#include "writer/xls/XlsGlobals.h"
#include "writer/xls/XlsRecords.h"
#include "writer/xls/XlsSheet.h"
#include "writer/xls/XlsStream.h"

namespace {

// TABID lists every sheet in one record.
constexpr size_t MAX_SHEETS = XLS_MAX_RECORD_DATA / 2;
// EXTERNSHEET lists every sheet range, six bytes each, in one record.
constexpr size_t MAX_EXTERN_SHEETS = (XLS_MAX_RECORD_DATA - 2) / 6;
constexpr uint64_t MAX_STREAM_BYTES = 0xFFFFFFFFu;

/// Checks what concerns the whole book: the number of sheets, the 3-D sheet ranges and the names.
XlsError CheckBook(const CXlsBook& book) {
    for (const CXlsName& name : book.names) {
        if (!FitsNameRecord(name) || name.sheet > book.sheets.size()) return XLS_BAD_NAME;
    }
    if (book.sheets.empty() || book.sheets.size() > MAX_SHEETS) return XLS_SHEET_COUNT;
    if (book.externSheets.size() > MAX_EXTERN_SHEETS) return XLS_BAD_EXTERN_SHEET;
    for (const CXlsExternSheet& x : book.externSheets) {
        if (x.m_bAddIns && book.addInFunctions.empty()) return XLS_BAD_EXTERN_SHEET;
        if (x.m_bAddIns || (x.m_nFirstSheet == CXlsExternSheet::DELETED && x.m_nLastSheet == CXlsExternSheet::DELETED))
            continue;
        if (x.m_nFirstSheet > x.m_nLastSheet || x.m_nLastSheet >= book.sheets.size()) return XLS_BAD_EXTERN_SHEET;
    }
    return XLS_OK;
}

/// The first pass over every sheet; fills strings and one plan per sheet.
XlsError PlanBook(const CXlsBook& book, CXlsSharedStrings& strings, std::vector<CXlsSheetPlan>& plans) {
    if (const XlsError e = CheckBook(book); e != XLS_OK) return e;
    plans.resize(book.sheets.size());
    uint64_t leastBytes = 0;
    for (size_t s = 0; s < book.sheets.size(); ++s) {
        if (const XlsError e = PlanSheet(*book.sheets[s], strings, plans[s]); e != XLS_OK) return e;
        leastBytes += plans[s].leastBytes;
    }
    // Stream positions are 32-bit: a book that cannot fit is refused before anything is written.
    return leastBytes > MAX_STREAM_BYTES ? XLS_TOO_LARGE : XLS_OK;
}

/// The second pass: the compound file with the workbook stream, written as it is made.
XlsError WritePlannedBook(COutputFile& file, const CXlsBook& book, const CXlsSharedStrings& strings,
                          const std::vector<CXlsSheetPlan>& plans) {
    if (!BeginCompoundFile(file)) return XLS_WRITE_FAILED;
    CXlsStream out(file);
    const std::vector<CXlsNoteDrawing> drawings = PlanNoteDrawings(book.sheets);
    const std::vector<size_t> sheetPositions = WriteGlobals(out, book, strings, drawings);
    for (size_t s = 0; s < book.sheets.size(); ++s) {
        out.PatchU32(sheetPositions[s], uint32_t(out.Position()));
        const XlsError e = WriteSheet(out, *book.sheets[s], plans[s], drawings[s], strings, s == book.openingSheet);
        if (e != XLS_OK) return e;
    }
    if (out.Position() > MAX_STREAM_BYTES) return XLS_TOO_LARGE;
    if (!out.Finish()) return XLS_WRITE_FAILED;
    return EndCompoundFile(file, u"Workbook", out.Position()) ? XLS_OK : XLS_WRITE_FAILED;
}

}  // namespace

bool FitsNameRecord(const CXlsName& name) {
    // Fixed fields, the option byte of the characters, then the characters and the formula.
    constexpr size_t FIXED_BYTES = 15;
    std::u16string text;
    Utf8ToUtf16(name.text, text);
    const size_t bytes = FIXED_BYTES + text.size() * (IsCompressible(text) ? 1 : 2) + name.formula.tokens.size() +
                         name.formula.extra.size();
    return !text.empty() && text.size() <= 255 && name.formula.tokens.size() <= 0xFFFF && bytes <= XLS_MAX_RECORD_DATA;
}

XlsError WriteXlsFile(const std::string& path, const CXlsBook& book) {
    CXlsSharedStrings strings;
    std::vector<CXlsSheetPlan> plans;
    if (const XlsError e = PlanBook(book, strings, plans); e != XLS_OK) return e;
    COutputFile file;
    const XlsError error = file.Open(path) ? WritePlannedBook(file, book, strings, plans) : XLS_WRITE_FAILED;
    if (file.Close() && error != XLS_WRITE_FAILED) return error;
    errno = file.Error();
    return XLS_WRITE_FAILED;
}
