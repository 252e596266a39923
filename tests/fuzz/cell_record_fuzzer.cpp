// The record handlers on records as they stand in a workbook stream: each record of the
// input (type, length, data) whose type has a handler is handed to it, one after the other,
// on one builder whose output sheet is started. Besides the cell records, the globals
// records that cell text depends on (shared strings, code page, sheet list) and BOF, which
// starts the next sheet, are handled, so sequences such as SHRFMLA after its FORMULA cells
// are reached.

#include <cstdlib>

#include "FuzzSupport.h"
#include "common/ByteOrder.h"
#include "recovery/RecordReader.h"
#include "recovery/RunHost.h"
#include "storage/FileEx.h"
#include "recovery/WorkbookBuilder.h"
#include "writer/ApplicationSink.h"

namespace {

using Handler = bool (CWorkbookBuilder::*)(CRecordReader&);

// One entry of the dispatch table: records of this type go to this member of CWorkbookBuilder,
// which is called on the fuzzer's single builder.
struct Route {
    uint16_t type;
    Handler handler;
};

// Several record types share one handler, for example the three FORMULA variants and the four XF
// variants. BOF is not listed because its result decides whether a new sheet starts, which the
// loop below handles itself.
constexpr Route ROUTES[] = {
    {REC_FORMULA, &CWorkbookBuilder::ReadFormula},
    {REC_FORMULA_B3, &CWorkbookBuilder::ReadFormula},
    {REC_FORMULA_B4, &CWorkbookBuilder::ReadFormula},
    {REC_SHRFMLA_BC, &CWorkbookBuilder::ReadSharedFormula},
    {REC_SHRFMLA, &CWorkbookBuilder::ReadSharedFormula},
    {REC_ARRAY, &CWorkbookBuilder::ReadArrayFormula},
    {REC_MULRK, &CWorkbookBuilder::ReadMulRk},
    {REC_MULBLANK, &CWorkbookBuilder::ReadMulBlank},
    {REC_RSTRING, &CWorkbookBuilder::ReadRString},
    {REC_LABELSST, &CWorkbookBuilder::ReadLabelSst},
    {REC_BLANK, &CWorkbookBuilder::ReadBlank},
    {REC_NUMBER, &CWorkbookBuilder::ReadNumber},
    {REC_LABEL, &CWorkbookBuilder::ReadLabel},
    {REC_BOOLERR, &CWorkbookBuilder::ReadBoolErr},
    {REC_RK, &CWorkbookBuilder::ReadRk},
    {REC_SST, &CWorkbookBuilder::ReadSharedStrings},
    {REC_CODEPAGE, &CWorkbookBuilder::ReadCodePage},
    {REC_DATEMODE, &CWorkbookBuilder::ReadDateMode},
    {REC_BOUNDSHEET, &CWorkbookBuilder::ReadBoundSheet},
    {REC_SUPBOOK, &CWorkbookBuilder::ReadSupBook},
    {REC_EXTERNSHEET, &CWorkbookBuilder::ReadExternSheet},
    {REC_EXTERNNAME, &CWorkbookBuilder::ReadExternName},
    {REC_NAME, &CWorkbookBuilder::ReadName},
    {REC_NAME_B3, &CWorkbookBuilder::ReadOldName},
    {REC_FONT, &CWorkbookBuilder::ReadFont},
    {REC_FONT_B3, &CWorkbookBuilder::ReadFont},
    {REC_FORMAT, &CWorkbookBuilder::ReadNumberFormat},
    {REC_FORMAT_B2, &CWorkbookBuilder::ReadNumberFormat},
    {REC_XF, &CWorkbookBuilder::ReadXf},
    {REC_XF_B2, &CWorkbookBuilder::ReadXf},
    {REC_XF_B3, &CWorkbookBuilder::ReadXf},
    {REC_XF_B4, &CWorkbookBuilder::ReadXf},
    {REC_IXFE_B2, &CWorkbookBuilder::ReadIxfe},
    {REC_PALETTE, &CWorkbookBuilder::ReadPalette},
    {REC_COLINFO, &CWorkbookBuilder::ReadColumnInfo},
    {REC_ROW, &CWorkbookBuilder::ReadRow},
    {REC_DEFCOLWIDTH, &CWorkbookBuilder::ReadDefaultColumnWidth},
    {REC_STANDARDWIDTH, &CWorkbookBuilder::ReadStandardWidth},
    {REC_DEFAULTROWHEIGHT, &CWorkbookBuilder::ReadDefaultRowHeight},
    {REC_DEFAULTROWHEIGHT_B2, &CWorkbookBuilder::ReadDefaultRowHeight},
    {REC_MERGEDCELLS, &CWorkbookBuilder::ReadMergedCells},
    {REC_WINDOW2, &CWorkbookBuilder::ReadWindow2},
    {REC_PANE, &CWorkbookBuilder::ReadPane},
    {REC_WINDOW1, &CWorkbookBuilder::ReadWindow1},
    {REC_SHEETEXT, &CWorkbookBuilder::ReadSheetExt},
    {REC_OBJ, &CWorkbookBuilder::ReadObject},
    {REC_TXO, &CWorkbookBuilder::ReadTextObject},
    {REC_NOTE, &CWorkbookBuilder::ReadNote},
    {REC_HLINK, &CWorkbookBuilder::ReadHyperlink},
};

// Scans the table in order and returns the first entry with a matching type. It returns nullptr
// for types without a handler, and the loop then skips those records.
const Route* FindRoute(uint16_t type) {
    for (const Route& route : ROUTES) {
        if (route.type == type) return &route;
    }
    return nullptr;
}

// The three BOF record types; any of them may start a sheet.
bool IsBof(uint16_t type) {
    return type == REC_BOF || type == REC_BOF_B3 || type == REC_BOF_B4;
}

}  // namespace

// Set-up order: StartExcel, then StartSheet, so that a cell record at the very start of the input
// already has an open sheet to write into.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CRunHost run(nullptr, nullptr);
    // Every option is switched on so that the handlers' optional paths (empty cells, array and
    // shared formulas, formatting) are reached.
    run.m_options = {.m_bEmptyCells = true, .m_bArrayFormulas = true, .m_bSharedFormulas = true, .m_bFormatting = true};
    CApplicationSink sink;
    sink.SetOutputPath(ScratchDirectory() + "/out.xls");
    CWorkbookBuilder builder(run, sink);
    // This failure does not depend on the input, so the run stops instead of going on with a
    // half-made builder.
    if (!builder.StartExcel()) std::abort();
    builder.StartSheet("Sheet1", 0, false);

    // The records are read from the same bytes that the loop parses for headers.
    CFileEx rd(4096, MemoryOpener({data, size}));
    if (!rd.Open("memory")) return 0;
    const std::span<const uint8_t> bytes(data, size);
    // Each pass needs four header bytes. A record whose declared length runs past the input is
    // still handed over, so its handler meets the end of the data.
    for (size_t at = 0; at + 4 <= size;) {
        // The first two bytes are the type and the next two are the data length.
        const RecordHeader hdr{LoadU16At(bytes, at), LoadU16At(bytes, at + 2)};
        // Places the reader at the record's data, which the record reader takes as its start.
        rd.Seek(uint32_t(at + 4), CFileEx::SEEK_FROM_START);
        CRecordReader record(rd, hdr);
        // A handler's result is ignored, so a refused record is followed by the next one, just as
        // in a stream.
        if (const Route* route = FindRoute(hdr.type)) {
            (builder.*route->handler)(record);
        } else if (IsBof(hdr.type) && builder.ReadBof(record) == BOF_WORKSHEET) {
            builder.StartSheet(std::string(), uint32_t(at), true);
        }
        // The loop advances by the declared length, whatever the handler read. For example, a
        // header at 0 with length 6 puts the next header at 10.
        at += 4 + size_t(hdr.length);
    }
    // Closes the builder once every record has been handled.
    builder.Close();
    return 0;
}
