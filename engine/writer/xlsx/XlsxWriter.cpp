#include "writer/xlsx/XlsxWriter.h"

#include <xlsxwriter.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "biff/ColumnLetters.h"
#include "common/EngineError.h"
#include "storage/OutputFile.h"
#include "storage/WorkbookStream.h"
#include "writer/model/SaveByRename.h"
#include "writer/model/Workbook.h"
#include "writer/xlsx/XlsxCellTypes.h"
#include "writer/xlsx/XlsxCheck.h"
#include "writer/xlsx/XlsxNames.h"
#include "writer/xlsx/XlsxFormats.h"

namespace {

/// Frees a libxlsxwriter workbook that was not closed, when writing stops half way.
struct LxwWorkbookFree {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using LxwWorkbookPtr = std::unique_ptr<lxw_workbook, LxwWorkbookFree>;

/// Keeps the library's own diagnostics ("[ERROR] workbook_close(): ...") off the user's
/// terminal while it works: the save reports every failure itself, with its reason. The
/// library prints them to C's stderr stream, which our programs do not write to (they write
/// to the descriptor or through std::cerr), so that stream points at /dev/null meanwhile;
/// saves of jobs running at once share one such spell.
class CQuietLibraryMessages {
public:
    CQuietLibraryMessages() {
        std::lock_guard lock(s_mutex);
        if (s_saves++ > 0) return;
        s_stderr = stderr;
        if (FILE* null = NullStream()) stderr = null;
    }
    ~CQuietLibraryMessages() {
        std::lock_guard lock(s_mutex);
        if (--s_saves == 0) stderr = s_stderr;
    }
    CQuietLibraryMessages(const CQuietLibraryMessages&) = delete;
    CQuietLibraryMessages& operator=(const CQuietLibraryMessages&) = delete;

private:
    /// Opened once and kept for the life of the process.
    static FILE* NullStream() {
        static FILE* const null = std::fopen("/dev/null", "we");
        return null;
    }

    static inline std::mutex s_mutex;
    static inline size_t s_saves = 0;
    static inline FILE* s_stderr = nullptr;
};

/// Throws for an error of the library: std::bad_alloc when it ran out of memory, so that the
/// run ends as it does for any allocation that fails, else CEngineException.
void Check(lxw_error error, const char* what) {
    if (error == LXW_NO_ERROR) return;
    if (error == LXW_ERROR_MEMORY_MALLOC_FAILED) throw std::bad_alloc();
    throw CEngineException(std::string("cannot write ") + what + ": " + lxw_strerror(error));
}

/// The sheet writing context: one libxlsxwriter sheet, the format blank cells need, the
/// formats by the workbook's index (none when it has no formatting), and the values whose
/// type is put in after the library has written the file.
struct SheetOutput {
    const CWorkbook& workbook;
    const CWorksheet& sheet;
    lxw_worksheet* target;
    lxw_format* blankFormat;
    const std::vector<lxw_format*>& formats;
    std::vector<XlsxTypedValue>& typed;
    std::vector<std::string>& notes;

    /// The format of a cell: its own, or none in a workbook without formatting.
    lxw_format* FormatOf(const StoredCell& cell) const { return formats.empty() ? nullptr : formats[cell.format]; }
};

// The library refuses a text of more characters than a cell holds.
constexpr size_t MAX_CELL_CHARS = 32767;

size_t Utf8Length(std::string_view text) {
    return size_t(std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

/// The longest start of text, cut between characters, whose safe form fits a cell.
std::string FittedSafeText(std::string_view text) {
    std::vector<size_t> cuts{0};
    for (size_t i = 1; i <= text.size(); ++i) {
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
    }
    size_t low = 0, high = cuts.size() - 1;
    while (low < high) {
        const size_t mid = (low + high + 1) / 2;
        if (Utf8Length(XlsxSafeText(text.substr(0, cuts[mid]))) <= MAX_CELL_CHARS) low = mid;
        else high = mid - 1;
    }
    return XlsxSafeText(text.substr(0, cuts[low]));
}

/// "cell B3 on sheet Sales", for the notes of the log.
std::string CellPlace(const SheetOutput& out, uint32_t row, uint32_t column) {
    return "cell " + ColumnLetters(column) + std::to_string(row + 1) + " on sheet " + out.sheet.GetName();
}

/// A cell's text (or comment, as part says) as the library takes it. Escaping makes each
/// control character seven characters long, so a long text full of them can outgrow a cell:
/// that one text is cut, with a note for the log, rather than failing the whole save.
std::string CellText(const SheetOutput& out, uint32_t row, uint32_t column, std::string_view text,
                     std::string_view part = "text") {
    std::string safe = XlsxSafeText(text);
    if (Utf8Length(safe) <= MAX_CELL_CHARS) return safe;
    safe = FittedSafeText(text);
    out.notes.push_back("The " + std::string(part) + " of " + CellPlace(out, row, column) +
                        " was cut to fit an .xlsx cell.");
    return safe;
}

uint64_t CellKey(uint32_t row, uint32_t column) {
    return uint64_t(row) << 16 | column;
}

/// Writes a placeholder the library can write, a formula's or a number, and notes the value
/// to put in its place: the library has no boolean or error result, nor an error cell.
void WriteTyped(const SheetOutput& out, uint32_t row, uint16_t column, const CCellValue& value) {
    out.typed.push_back({CellKey(row, column), value.kind,
                         value.kind == CCellValue::VT_BOOL ? uint8_t(value.boolean) : value.error,
                         &value.text});
}

/// Writes a formula with its last known result, so that readers which do not compute
/// formulas still see the value.
void WriteFormulaCell(const SheetOutput& out, uint32_t row, uint16_t column, uint32_t index, lxw_format* format) {
    const std::string text = XlsxSafeText(out.sheet.FormulaText(index));
    const CCellValue& result = out.sheet.FormulaResult(index);
    switch (result.kind) {
        case CCellValue::VT_R8:
            Check(worksheet_write_formula_num(out.target, row, column, text.c_str(), format, result.number),
                  "a formula");
            return;
        case CCellValue::VT_BSTR:
            Check(worksheet_write_formula_str(out.target, row, column, text.c_str(), format,
                                              CellText(out, row, column, result.text).c_str()),
                  "a formula");
            return;
        case CCellValue::VT_BOOL:
        case CCellValue::VT_ERROR:
            WriteTyped(out, row, column, result);
            [[fallthrough]];
        case CCellValue::VT_EMPTY:
            Check(worksheet_write_formula(out.target, row, column, text.c_str(), format), "a formula");
            return;
    }
}

void WriteCell(const SheetOutput& out, const StoredCell& cell) {
    const lxw_row_t row = cell.row;
    const lxw_col_t column = cell.column;
    lxw_format* const format = out.FormatOf(cell);
    switch (cell.kind) {
        // A blank cell without a format would be dropped; a plain format keeps it in the file.
        case CellKind::Blank:
            Check(worksheet_write_blank(out.target, row, column, format != nullptr ? format : out.blankFormat), "a blank cell");
            break;
        case CellKind::Number:
            Check(worksheet_write_number(out.target, row, column, cell.number, format), "a number");
            break;
        case CellKind::Text:
            Check(worksheet_write_string(out.target, row, column,
                                         CellText(out, row, column, out.workbook.Text(cell.index)).c_str(), format),
                  "text");
            break;
        case CellKind::Boolean:
            Check(worksheet_write_boolean(out.target, row, column, cell.code, format), "a boolean");
            break;
        case CellKind::Error:
            out.typed.push_back({cell.Key(), CCellValue::VT_ERROR, cell.code, nullptr});
            Check(worksheet_write_number(out.target, row, column, 0, format), "an error value");
            break;
        case CellKind::Formula:
            WriteFormulaCell(out, row, column, cell.index, format);
            break;
    }
}

/// What an array formula puts into one cell: the formula itself at its first cell (with
/// that cell's result when it is a number), a known result in another of its cells.
struct ArrayItem {
    uint64_t key;  // row << 16 | column
    const ArrayFormula* array;
    const CCellValue* result;  // null when not known
};

/// Every array formula's first cell and every other cell with a known result, in order.
std::vector<ArrayItem> ArrayItems(const CWorksheet& sheet) {
    std::vector<ArrayItem> items;
    for (const ArrayFormula& a : sheet.Arrays()) {
        const uint64_t anchor = uint64_t(a.range.firstRow) << 16 | a.range.firstColumn;
        const auto own = a.results.find(anchor);
        items.push_back({anchor, &a, own != a.results.end() ? &own->second : nullptr});
        for (const auto& [key, result] : a.results) {
            if (key != anchor) items.push_back({key, &a, &result});
        }
    }
    std::ranges::sort(items, {}, &ArrayItem::key);
    return items;
}

void WriteArrayItem(const SheetOutput& out, const ArrayItem& item) {
    const auto row = lxw_row_t(item.key >> 16);
    const auto column = lxw_col_t(item.key & 0xFFFF);
    const CellRect& r = item.array->range;
    if (row == r.firstRow && column == r.firstColumn) {
        const bool number = item.result != nullptr && item.result->kind == CCellValue::VT_R8;
        if (item.result != nullptr && !number && item.result->kind != CCellValue::VT_EMPTY)
            WriteTyped(out, row, column, *item.result);
        Check(worksheet_write_array_formula_num(
                  out.target, r.firstRow, lxw_col_t(r.firstColumn), r.lastRow, lxw_col_t(r.lastColumn),
                  XlsxSafeText(item.array->text).c_str(), nullptr, number ? item.result->number : 0),
              "an array formula");
        return;
    }
    // The other cells of an array formula hold only the values it last showed; a formula
    // there would break the array.
    switch (item.result->kind) {
        case CCellValue::VT_R8:
            Check(worksheet_write_number(out.target, row, column, item.result->number, nullptr), "a number");
            break;
        case CCellValue::VT_BSTR:
            Check(worksheet_write_string(out.target, row, column,
                                         CellText(out, row, column, item.result->text).c_str(), nullptr),
                  "text");
            break;
        case CCellValue::VT_BOOL:
            Check(worksheet_write_boolean(out.target, row, column, item.result->boolean, nullptr),
                  "a boolean");
            break;
        case CCellValue::VT_ERROR:
            WriteTyped(out, row, column, *item.result);
            Check(worksheet_write_number(out.target, row, column, 0, nullptr), "an error value");
            break;
        case CCellValue::VT_EMPTY:
            break;
    }
}

/// True when a sheet is written in libxlsxwriter's constant-memory mode. That mode writes
/// each row out as the next one starts, so it takes no memory per cell, but some 130 KB per
/// sheet; the default mode keeps every cell until the end, some 130 bytes each, and fills
/// the whole range of an array formula with cells. Strings go into the cells in the one
/// mode and into the shared table in the other.
bool UsesConstantMemory(const CWorksheet& sheet) {
    constexpr uint64_t CONSTANT_MEMORY_FROM_CELLS = 1024;
    uint64_t cells = sheet.CellCount();
    for (const ArrayFormula& a : sheet.Arrays()) cells += a.range.Area();
    return cells > CONSTANT_MEMORY_FROM_CELLS;
}

/// A comment or one cell of a hyperlink, written ahead of the cell it belongs to: the
/// library writes a link's cell as text, which the cell's own value then replaces.
struct CellExtra {
    uint64_t key;  // row << 16 | column
    const CCellComment* comment;  // null for a link
    const CHyperlink* link;
};

/// The cells a sheet holds at most hyperlinks in; the library refuses more.
constexpr size_t MAX_LINKED_CELLS = LXW_MAX_NUMBER_URLS;

/// The comments and the cells of every hyperlink, in order; a cell two links cover gets the
/// one that starts first.
std::vector<CellExtra> CellExtras(const CWorksheet& sheet) {
    std::vector<CellExtra> extras;
    for (const auto& [key, comment] : sheet.Comments()) extras.push_back({key, &comment, nullptr});
    size_t linked = 0;
    for (const auto& [first, link] : sheet.Hyperlinks()) {
        const CellRect& r = link.range;
        for (uint64_t row = r.firstRow; row <= r.lastRow && linked < MAX_LINKED_CELLS; ++row) {
            for (uint64_t column = r.firstColumn; column <= r.lastColumn && linked < MAX_LINKED_CELLS; ++column, ++linked)
                extras.push_back({row << 16 | column, nullptr, &link});
        }
    }
    std::ranges::stable_sort(extras, {}, &CellExtra::key);
    // std::unique rather than the ranges form: clang's fuzzing build cannot take the latter.
    const auto repeated = std::unique(extras.begin(), extras.end(), [](const CellExtra& a, const CellExtra& b) {
        return a.key == b.key && a.link != nullptr && b.link != nullptr;
    });
    extras.erase(repeated, extras.end());
    return extras;
}

/// What the library takes as a link's target: a URL, "external:" and a file's path, or
/// "internal:" and a place in the workbook; a place in a URL or file follows a "#".
std::string LinkTarget(const CHyperlink& link) {
    std::string target = !link.url.empty() ? link.url : !link.file.empty() ? "external:" + link.file : "internal:";
    if (!link.location.empty()) target += (link.url.empty() && link.file.empty() ? "" : "#") + link.location;
    return target;
}

/// True when the library refused something for its own limits (a URL too long, too many
/// links); out of memory throws.
bool Refused(lxw_error error) {
    if (error == LXW_ERROR_MEMORY_MALLOC_FAILED) throw std::bad_alloc();
    return error != LXW_NO_ERROR;
}

/// Writes a comment, or a link with an empty text, at its cell; one the library refuses is
/// left out with a note for the log.
void WriteCellExtra(const SheetOutput& out, const CellExtra& extra) {
    const auto row = lxw_row_t(extra.key >> 16);
    const auto column = lxw_col_t(extra.key & 0xFFFF);
    lxw_error error = LXW_NO_ERROR;
    if (extra.comment != nullptr) {
        std::string text = extra.comment->text;
        // The library writes the line breaks of a comment as it finds them; a CR would show.
        std::erase(text, '\r');
        std::string author = XlsxSafeText(extra.comment->author);
        lxw_comment_options options{};
        options.author = author.empty() ? nullptr : author.data();
        error = worksheet_write_comment_opt(out.target, row, column, CellText(out, row, column, text, "comment").c_str(),
                                            &options);
    } else {
        error = worksheet_write_url_opt(out.target, row, column, LinkTarget(*extra.link).c_str(), out.blankFormat, "",
                                        nullptr);
    }
    if (Refused(error))
        out.notes.push_back(std::string(extra.comment != nullptr ? "The comment" : "The hyperlink") + " of " +
                            CellPlace(out, row, column) + " was left out: " + lxw_strerror(error));
}

/// Writes a sheet's cells row by row, as the constant-memory mode takes them: the stored
/// cells with the array formulas' cells, the comments and the hyperlinks merged in.
void WriteSheetCells(const SheetOutput& out) {
    const std::vector<ArrayItem> items = ArrayItems(out.sheet);
    const std::vector<CellExtra> extras = CellExtras(out.sheet);
    CXlsxRowHeights rows(out.target, out.sheet.RowHeights());
    size_t nextExtra = 0;
    const auto writeExtras = [&](uint64_t upTo) {
        for (; nextExtra < extras.size() && extras[nextExtra].key <= upTo; ++nextExtra) {
            rows.Reach(uint32_t(extras[nextExtra].key >> 16));
            WriteCellExtra(out, extras[nextExtra]);
        }
    };
    const auto writeItem = [&](const ArrayItem& item) {
        writeExtras(item.key);
        rows.Reach(uint32_t(item.key >> 16));
        WriteArrayItem(out, item);
    };
    size_t next = 0;
    out.sheet.StoredCells().ForEach([&](const StoredCell& cell) {
        for (; next < items.size() && items[next].key < cell.Key(); ++next) writeItem(items[next]);
        writeExtras(cell.Key());
        rows.Reach(cell.row);
        WriteCell(out, cell);
    });
    for (; next < items.size(); ++next) writeItem(items[next]);
    writeExtras(UINT64_MAX);
    rows.Finish();
}

/// Lets the library write the file out and checks what it wrote: its own errors carry the
/// system's reason when there is one, and a part cut short by a failed write of a temporary
/// file, which the library does not notice, ends the save too.
void CloseChecked(lxw_workbook* workbook, const std::string& path, const std::string& tempFolder) {
    errno = 0;
    const lxw_error closed = workbook_close(workbook);
    const int systemError = errno;
    if (closed == LXW_ERROR_MEMORY_MALLOC_FAILED) throw std::bad_alloc();
    if (closed != LXW_NO_ERROR && systemError != 0) {
        const bool temporary = closed == LXW_ERROR_CREATING_TMPFILE;
        throw CEngineException(WriteErrorText(systemError, temporary ? tempFolder : path));
    }
    Check(closed, path.c_str());
    const std::string cut = FirstIncompleteXlsxPart(path);
    if (!cut.empty())
        throw CEngineException(WriteErrorText(ENOSPC, tempFolder) + " (the part " + cut + " came out cut short)");
}

}  // namespace

std::vector<std::string> WriteXlsx(const CWorkbook& workbook, const std::string& path) {
    // The library's temporary files go where the run's work files go, so that the folder
    // named when they do not fit is the one they were written to.
    std::string tempFolder = GetTempDirectory();
    const CQuietLibraryMessages quiet;
    lxw_workbook_options options{};
    options.tmpdir = tempFolder.empty() ? nullptr : tempFolder.data();
    LxwWorkbookPtr output(workbook_new_opt(path.c_str(), &options));
    if (!output) throw CEngineException("cannot start writing " + path);
    lxw_format* blankFormat = workbook_add_format(output.get());
    const std::vector<lxw_format*> formats = AddXlsxFormats(output.get(), workbook);
    std::vector<std::vector<XlsxTypedValue>> typed(workbook.WorksheetCount());
    std::vector<std::string> notes;
    for (size_t i = 0; i < workbook.WorksheetCount(); ++i) {
        const CWorksheet& sheet = workbook.SheetAt(i);
        // The library takes the mode of each sheet from the workbook's options as the sheet
        // is added, so each sheet gets the mode that costs it less.
        output->options.constant_memory = UsesConstantMemory(sheet) ? LXW_TRUE : LXW_FALSE;
        errno = 0;
        lxw_worksheet* target = workbook_add_worksheet(output.get(), sheet.GetName().c_str());
        // A sheet in constant-memory mode starts with a temporary file of its own.
        if (target == nullptr && errno != 0) throw CEngineException(WriteErrorText(errno, tempFolder));
        if (target == nullptr) throw CEngineException("cannot add sheet " + sheet.GetName());
        WriteXlsxSheetLayout(target, sheet);
        WriteSheetCells({workbook, sheet, target, blankFormat, formats, typed[i], notes});
    }
    WriteXlsxNames(output.get(), workbook, notes);
    CloseChecked(output.release(), path, tempFolder);
    // The library has no way to write the 1904 date system: it goes in with the types.
    if (std::ranges::all_of(typed, &std::vector<XlsxTypedValue>::empty) && !workbook.Date1904()) return notes;
    SaveByRename(path, [&](const std::string& retyped) {
        RetypeXlsxCells(path, retyped, typed, workbook.Date1904());
    });
    return notes;
}
