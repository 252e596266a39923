#include "writer/xlsx/XlsxWriter.h"

#include <xlsxwriter.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "common/EngineError.h"
#include "storage/OutputFile.h"
#include "storage/WorkbookStream.h"
#include "writer/model/SaveByRename.h"
#include "writer/model/Workbook.h"
#include "writer/xlsx/XlsxFinish.h"
#include "writer/xlsx/XlsxSheetData.h"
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

// The sheets' cells and texts, most of the file, are deflated at a cheap level: on a large
// workbook level 2 took no longer than level 1 for a file 6% smaller, level 3 took 1.7 times
// as long and level 6 four times as long, for a file 8% smaller than level 2's.
constexpr int SHEET_DEFLATE_LEVEL = 2;

/// The sheet writing context: one libxlsxwriter sheet, the format of a hyperlink's empty
/// cell, and the notes for the log.
struct SheetOutput {
    const CWorksheet& sheet;
    lxw_worksheet* target;
    lxw_format* blankFormat;
    std::vector<std::string>& notes;
};

/// A comment or one cell of a hyperlink. The library writes a link's cell as an empty cell;
/// the cells written apart keep it where the cell holds nothing else.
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
/// left out with a note for the log. Returns true for a link the library took.
bool WriteCellExtra(const SheetOutput& out, const CellExtra& extra) {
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
        options.visible = extra.comment->shown ? LXW_COMMENT_DISPLAY_VISIBLE : LXW_COMMENT_DISPLAY_DEFAULT;
        error = worksheet_write_comment_opt(
            out.target, row, column, XlsxCellText(out.sheet, row, column, text, out.notes, "comment").c_str(), &options);
    } else {
        error = worksheet_write_url_opt(out.target, row, column, LinkTarget(*extra.link).c_str(), out.blankFormat, "",
                                        nullptr);
    }
    if (Refused(error)) {
        out.notes.push_back(std::string(extra.comment != nullptr ? "The comment" : "The hyperlink") + " of " +
                            XlsxCellPlace(out.sheet, row, column) + " was left out: " + lxw_strerror(error));
        return false;
    }
    return extra.link != nullptr;
}

/// Gives the library a sheet's comments and hyperlinks; the cells are written apart. Returns
/// the keys of the cells the links it took cover, in order.
std::vector<uint64_t> WriteCellExtras(const SheetOutput& out) {
    std::vector<uint64_t> linked;
    for (const CellExtra& extra : CellExtras(out.sheet)) {
        if (WriteCellExtra(out, extra)) linked.push_back(extra.key);
    }
    return linked;
}

/// The style index of each format the cells use, and of a blank cell's own, numbered by the
/// library in the order the cells first use them: only those go into the styles part.
XlsxCellStyles CellStyles(const CWorkbook& workbook, lxw_format* blankFormat, const std::vector<lxw_format*>& formats) {
    XlsxCellStyles styles;
    styles.blank = lxw_format_get_xf_index(blankFormat);
    if (formats.empty()) return styles;
    constexpr uint32_t UNSET = UINT32_MAX;
    styles.byFormat.assign(formats.size(), UNSET);
    const auto use = [&](uint16_t format) {
        uint32_t& style = styles.byFormat[format];
        if (style == UNSET) style = lxw_format_get_xf_index(formats[format]);
    };
    for (size_t i = 0; i < workbook.WorksheetCount(); ++i) {
        const CWorksheet& sheet = workbook.SheetAt(i);
        sheet.StoredCells().ForEach([&](const StoredCell& cell) { use(cell.format); });
        for (const ArrayFormula& array : sheet.Arrays()) {
            for (const auto& [key, format] : array.formats) use(format);
        }
    }
    return styles;
}

/// Makes the library write a shared strings part, with its place in the package, for the
/// texts of the cells to go into: one text in a cell of the first sheet, which goes with the
/// library's cells.
void AskForSharedStrings(lxw_workbook* output) {
    lxw_worksheet* first = STAILQ_FIRST(output->worksheets);
    Check(worksheet_write_string(first, 0, 0, "-", nullptr), "the shared strings");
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
    std::vector<std::vector<uint64_t>> linked;
    std::vector<std::string> notes;
    for (size_t i = 0; i < workbook.WorksheetCount(); ++i) {
        const CWorksheet& sheet = workbook.SheetAt(i);
        lxw_worksheet* target = workbook_add_worksheet(output.get(), sheet.GetName().c_str());
        if (target == nullptr) throw CEngineException("cannot add sheet " + sheet.GetName());
        WriteXlsxSheetLayout(target, sheet);
        linked.push_back(WriteCellExtras({sheet, target, blankFormat, notes}));
    }
    WriteXlsxNames(output.get(), workbook, notes);
    const XlsxCellStyles styles = CellStyles(workbook, blankFormat, formats);
    const CXlsxSharedStrings strings(workbook);
    if (strings.Count() != 0) AskForSharedStrings(output.get());
    CloseChecked(output.release(), path, tempFolder);
    // The library wrote every part but the sheets' cells and their texts, which are written
    // straight into the finished file.
    std::vector<CXlsxSheetData> sheets;
    for (size_t i = 0; i < workbook.WorksheetCount(); ++i)
        sheets.emplace_back(workbook, workbook.SheetAt(i), styles, strings, std::move(linked[i]), notes);
    SaveByRename(path, [&](const std::string& finished) {
        FinishXlsxFile(path, finished, {workbook, sheets, strings}, SHEET_DEFLATE_LEVEL);
    });
    return notes;
}
