#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "biff/CellValue.h"
#include "recovery/FormatCatalog.h"
#include "recovery/RecordHeader.h"
#include "recovery/SheetReferences.h"
#include "recovery/TextCodec.h"
#include "recovery/WorkbookSink.h"

class CRunHost;
class CRecordReader;
struct CFormula;

/// An XF index that names no XF: the cell keeps the default look.
constexpr uint16_t NO_XF = 0xFFFF;

/// The first cell of a shared or array formula's range, which its cells' records name.
struct CRangeAnchor {
    uint16_t row = 0;
    uint16_t column = 0;
    uint32_t Key() const { return uint32_t(row) << 16 | column; }
};

/// A shared formula, or an array formula whose cells keep their values: its range and its
/// text as it reads in the range's first cell.
struct CSharedFormula {
    uint16_t firstRow = 0;
    uint16_t lastRow = 0;
    uint8_t firstColumn = 0;
    uint8_t lastColumn = 0;
    std::string text;
    /// Each cell keeps the value it last showed instead of the formula: the formula lost an
    /// operand, or formulas of its kind are not recovered in this run.
    bool keepsValues = false;
    /// The text parsed once for all the range's cells; null when it does not parse.
    std::shared_ptr<const CFormula> parsed;
};

/// A cell of a shared formula met before the formula itself.
struct CWaitingCell {
    uint16_t row = 0;
    uint16_t column = 0;
    uint16_t xf = 0;
    CCellValue result;
};

/// One sheet of the recovered sheet list: its name, the stream position of its BOF, whether
/// it shows among the tabs and its place among them (charts counted).
struct SheetEntry {
    std::string name;
    uint32_t position = 0;
    SheetVisibility visibility = SHEET_VISIBLE;
    uint16_t tab = 0;
    bool operator==(const SheetEntry&) const = default;
};

/// The engine object of one run: it holds the recovered model (shared strings, sheet list)
/// and puts together the sheets and cells of the new workbook, which it hands to the sink;
/// the record handlers are its operations. Handlers read, check, then commit, and refuse bad
/// bytes by returning false with nothing changed.
class CWorkbookBuilder {
public:
    CWorkbookBuilder(CRunHost& host, CWorkbookSink& sink);
    ~CWorkbookBuilder();
    CWorkbookBuilder(const CWorkbookBuilder&) = delete;
    CWorkbookBuilder& operator=(const CWorkbookBuilder&) = delete;

    // ---- Recovered model (recovery/Model.cpp) ----------------------------------------
    /// Empties the shared-string table and the recovered sheet list, returns byte strings to
    /// Windows-1252 and starts looking for the date system.
    void ClearRecovered();
    /// SST: merges the strings it holds into the shared-string table.
    bool ReadSharedStrings(CRecordReader& rd);
    /// BOUNDSHEET: notes the sheet's name for references and, for a worksheet, appends an
    /// entry to the recovered sheet list.
    bool ReadBoundSheet(CRecordReader& rd);
    /// SUPBOOK (recovery/SheetReferences.cpp): notes whether the next book of the list is
    /// this workbook, the add-in functions, or another.
    bool ReadSupBook(CRecordReader& rd);
    /// EXTERNNAME (recovery/SheetReferences.cpp): notes the name of the last SUPBOOK's next
    /// external name, which formulas call add-in functions by.
    bool ReadExternName(CRecordReader& rd);
    /// EXTERNSHEET in BIFF8's form (recovery/SheetReferences.cpp): the table that 3-D
    /// references name sheets through.
    bool ReadExternSheet(CRecordReader& rd);
    /// NAME in BIFF5's to BIFF8's forms (recovery/DefinedNames.cpp): a defined name, kept when
    /// its scope and formula were recovered from an intact record chain. One read before the
    /// sheet list waits for ReadWaitingNames.
    bool ReadName(CRecordReader& rd);
    /// Reads again, through rd, the NAME records that came before the sheet list and whose
    /// formulas were not recovered then; the scanner calls it once the sheet list is complete.
    void ReadWaitingNames(CRecordReader& rd);
    /// NAME in BIFF2's form: a name of the workbook, as its single sheet's names are.
    bool ReadBiff2Name(CRecordReader& rd);
    /// NAME in BIFF3's and BIFF4's form: a name of the workbook, as its single sheet's names are.
    bool ReadOldName(CRecordReader& rd);
    /// BUNDLEHEADER seen among the globals: a BIFF4 workbook, whose sheets each count names of
    /// their own; the names of BIFF2 to BIFF4 are no longer read.
    bool ReadBundleInGlobals(CRecordReader& rd);
    /// Orders the recovered sheet list by stream position, smallest first.
    void SortSheetList();
    /// BOF: the substream type, or 0 when the bytes are not a BOF record.
    uint16_t ReadBof(CRecordReader& rd);
    /// BUNDLEHEADER: reads the sheet name into name.
    bool ReadBundleHeader(CRecordReader& rd, std::string& name);
    /// CODEPAGE: the first one of a scan selects the code page of the workbook's byte strings.
    bool ReadCodePage(CRecordReader& rd);
    /// DATEMODE: whether the workbook counts its dates from 1900 or from 1904. One in an
    /// intact record chain outweighs one found elsewhere; among equals the first counts.
    bool ReadDateMode(CRecordReader& rd);
    /// True when the recovered workbook counts its dates from 1904; false for 1900, which is
    /// also what a workbook whose date system was not recovered keeps.
    bool Date1904() const { return m_bDate1904; }

    const std::vector<std::string>& SharedStrings() const { return m_sharedStrings; }
    const std::vector<SheetEntry>& SheetList() const { return m_sheetList; }
    /// The recovered defined names, in record order.
    const std::vector<CDefinedName>& DefinedNames() const { return m_definedNames; }
    /// What 3-D references resolve through.
    const CSheetReferences& SheetReferences() const { return m_sheetRefs; }
    /// The decoder of this workbook's BIFF2-BIFF7 byte strings, for every handler that reads one.
    CTextCodec& ByteText() { return m_byteText; }

    // ---- Cell records (recovery/CellRecords.cpp) -------------------------------------
    bool ReadNumber(CRecordReader& rd);
    /// BIFF2's INTEGER: an unsigned 16-bit number.
    bool ReadInteger(CRecordReader& rd);
    bool ReadRk(CRecordReader& rd);
    bool ReadMulRk(CRecordReader& rd);
    bool ReadMulBlank(CRecordReader& rd);
    bool ReadBlank(CRecordReader& rd);
    bool ReadBoolErr(CRecordReader& rd);
    bool ReadLabel(CRecordReader& rd);
    bool ReadLabelSst(CRecordReader& rd);
    /// BIFF2's LABEL, whose text has a 1-byte length; ReadLabel hands it on.
    bool ReadBiff2Label(CRecordReader& rd);
    bool ReadRString(CRecordReader& rd);

    // ---- Formula records (recovery/FormulaRecords.cpp) -------------------------------
    bool ReadFormula(CRecordReader& rd);
    /// FORMULA in BIFF2's layout, which shares its record type with BIFF5-BIFF8.
    bool ReadBiff2Formula(CRecordReader& rd);
    bool ReadArrayFormula(CRecordReader& rd);
    bool ReadSharedFormula(CRecordReader& rd);
    /// Keeps a shared formula for the cells that name it and writes those already met.
    bool AddSharedFormula(const CRangeAnchor& anchor, CSharedFormula formula);
    /// The anchors by which the cells of a range formula may name it.
    std::vector<CRangeAnchor> RangeNames(const CRangeAnchor& anchor, const CSharedFormula& formula) const;
    /// Hands over the cells met before their range formula, taking them off the waiting list.
    std::vector<CWaitingCell> TakeWaitingCells(const CRangeAnchor& anchor, const CSharedFormula& formula);
    /// Writes a cell of the shared formula at anchor, moved to the cell, with the result
    /// the cell's record cached; the cell waits when the formula is not known yet.
    bool PutSharedFormulaCell(uint16_t row, uint16_t column, uint16_t xf, const CRangeAnchor& anchor,
                              const CCellValue& result);

    // ---- Format records (recovery/FormatRecords.cpp) ---------------------------------
    /// FONT (every layout): the next font of the workbook.
    bool ReadFont(CRecordReader& rd);
    /// FORMAT: a number format's code, by its id or (BIFF2-BIFF3) by its order.
    bool ReadNumberFormat(CRecordReader& rd);
    /// XF (every layout): the next cell or style format.
    bool ReadXf(CRecordReader& rd);
    /// IXFE: the XF index of the BIFF2 cells after it, until the next, whose own index is 63.
    bool ReadIxfe(CRecordReader& rd);
    /// The XF index a BIFF2 cell's three attribute bytes give it: the index in their first
    /// byte, the last IXFE's for 63, or, in a workbook without XF records, that of an XF made
    /// from the look the bytes describe. An index that names no XF leaves the default look.
    uint16_t Biff2CellXf(std::span<const uint8_t, 3> attributes);
    /// PALETTE: the colours of the palette's indexes.
    bool ReadPalette(CRecordReader& rd);
    /// COLINFO: the width of a run of columns of the current sheet.
    bool ReadColumnInfo(CRecordReader& rd);
    /// ROW: the height of a row of the current sheet, when it has its own, and whether it is hidden.
    bool ReadRow(CRecordReader& rd);
    /// DEFCOLWIDTH: the width of the current sheet's columns without one of their own.
    bool ReadDefaultColumnWidth(CRecordReader& rd);
    /// STANDARDWIDTH: that width more precisely, the padding counted.
    bool ReadStandardWidth(CRecordReader& rd);
    /// DEFAULTROWHEIGHT: the height of the current sheet's rows without one of their own.
    bool ReadDefaultRowHeight(CRecordReader& rd);
    /// MERGEDCELLS: merged rectangles of the current sheet.
    bool ReadMergedCells(CRecordReader& rd);
    /// WINDOW2: whether the current sheet's panes are frozen, which its PANE record says where.
    bool ReadWindow2(CRecordReader& rd);
    /// PANE: the rows and columns frozen in the current sheet.
    bool ReadPane(CRecordReader& rd);
    /// WINDOW1: the tab the workbook opens on.
    bool ReadWindow1(CRecordReader& rd);
    /// SHEETEXT: the colour of the current sheet's tab.
    bool ReadSheetExt(CRecordReader& rd);
    // ---- Comments and hyperlinks (recovery/NoteRecords.cpp, recovery/HyperlinkRecords.cpp)
    /// OBJ: notes whether the text box that follows holds a comment's text.
    bool ReadObject(CRecordReader& rd);
    /// TXO: the text of the comment object just read, kept for its NOTE.
    bool ReadTextObject(CRecordReader& rd);
    /// NOTE (every layout): a comment of a cell of the current sheet.
    bool ReadNote(CRecordReader& rd);
    /// HLINK: a hyperlink over cells of the current sheet.
    bool ReadHyperlink(CRecordReader& rd);

    /// The fonts, number formats and XF records recovered so far.
    const CFormatCatalog& FormatCatalog() const { return m_formatCatalog; }

    // ---- Sheets of the new workbook (recovery/SheetOutput.cpp) ------------------------
    /// Opens the sink and clears the output state. False when the sink cannot open.
    bool StartExcel();
    /// Starts an output sheet, named from the recovered sheet list when useList is set.
    void StartSheet(const std::string& name, uint32_t position, bool useList);
    /// Saves the new workbook under path; nothing when no sheet was started. Errors throw.
    void SaveWorkbook(const std::string& path);
    /// Sends the pending row-run line and closes the sink.
    void Close();
    /// Successful cell and range writes of this run.
    uint32_t CellsWritten() const { return m_cellsWritten; }

    /// Index of the first sheet-list entry not yet used for an output sheet.
    int32_t m_nextListPosition = 0;

    // ---- Cells of the new workbook (recovery/CellOutput.cpp) -------------------------
    /// Writes one value, or formula text when isFormula, into the current sheet. True when
    /// written, or held back: a cell that lands on one already written is held with the few
    /// cells that follow it until they tell a lost worksheet start (the cells go on in a
    /// fresh sheet) from one stray record (it is dropped and the sheet goes on).
    /// A formula's cachedResult is the value it showed when its record was written; xf is
    /// the index of the cell's XF record, which gives it its look.
    bool PutCell(uint16_t row, uint16_t column, uint16_t xf, const CCellValue& value, bool isFormula,
                 const CCellValue& cachedResult = CCellValue::Empty());
    /// Settles the cells still held back; the scanner calls it when the cells have ended.
    void FinishCells();
    /// Colliding cells dropped as stray records in this run.
    uint32_t StrayCells() const { return m_strayCells; }
    /// Gives a cell of an array formula on the current sheet the result its own record
    /// cached and the look of its XF; false when no array formula holds the cell.
    bool NoteRangeCellResult(uint16_t row, uint16_t column, uint16_t xf, const CCellValue& result);
    /// Writes a shared (isArray clear) or array formula over a rectangle, on a fresh sheet
    /// when any of its cells holds something. True when written.
    bool PutRangeFormula(uint16_t firstRow, uint16_t firstColumn, uint16_t lastRow, uint16_t lastColumn,
                         const std::string& formula, bool isArray);

private:
    CRunHost& m_host;
    CWorkbookSink& m_sink;

    // Recovered model
    std::vector<std::string> m_sharedStrings;
    // The most strings an accepted SST said the table holds; 0 while no SST was recovered.
    uint32_t m_sharedStringsDeclared = 0;
    std::vector<SheetEntry> m_sheetList;
    CSheetReferences m_sheetRefs;
    std::vector<CDefinedName> m_definedNames;
    /// A NAME record read again once the sheet list is complete: where it starts in the work
    /// file, its index among the names and the number of names recovered before it.
    struct WaitingName {
        uint64_t recordStart = 0;
        size_t index = 0;
        size_t definedBefore = 0;
    };
    std::vector<WaitingName> m_waitingNames;
    /// The workbook keeps names for each of its sheets (BIFF4's workbooks).
    bool m_bNamesPerSheet = false;
    CTextCodec m_byteText;
    bool m_bCodePageSeen = false;
    CFormatCatalog m_formatCatalog;
    bool m_bBiff2Bof = false;  // a BIFF2 BOF was read: its cells may give their own look
    /// How the date system came to be known: not looked for (no scan), looked for and not
    /// found, or found outside or inside an intact record chain.
    enum class DateModeFound : uint8_t { NotSought, Missing, Unchained, Chained };
    DateModeFound m_dateModeFound = DateModeFound::NotSought;
    bool m_bDate1904 = false;
    std::optional<uint16_t> m_openingTab;  // the tab WINDOW1 of the intact chain opens the workbook on

    // Output
    friend struct CBuilderTestAccess;  // tests set the recovered sheet list directly
    /// Adds a sheet to the sink, starting the workbook with the recovered properties first
    /// when this is its first sheet. False when no sheet was made.
    bool AddSheet(const std::string& name);
    /// Adds the sheet of sheet-list entry `index`, hidden when the entry is and the run
    /// recovers formatting. False when no sheet was made.
    bool AddListSheet(size_t index);
    /// Starts the sink's workbook with the recovered properties, and says in the log when
    /// the scan found no date system. False when the sink cannot start it.
    bool StartWorkbook();
    /// Hands the recovered cell formats not handed over yet to the sink, when the run
    /// recovers formatting and the globals gave any, and notes the sink's index of each XF.
    void AddRecoveredFormats();
    /// Gives the cell just written the format of XF index xf; the default look stays when
    /// the XF was not recovered.
    void ApplyCellXf(uint16_t row, uint16_t column, uint16_t xf);
    /// Adds and reports the unused sheet-list entries in front of entry `until`.
    void AddSkippedListSheets(size_t until);
    /// A cell write held back after a collision. restarts says that the cell lies where a
    /// new sheet's cells would: on a written cell, or before the last cell written.
    struct CHeldCell {
        uint16_t row;
        uint16_t column;
        uint16_t xf;
        CCellValue value;
        bool isFormula;
        CCellValue cachedResult;
        bool restarts;
    };
    /// A cell's place in the order in which a sheet's cells are stored.
    static int64_t PlaceKey(uint16_t row, uint16_t column) { return int64_t(row) << 16 | column; }
    /// Hands value or formula text for one cell of the current sheet to the sink; false when refused.
    bool SetCell(uint16_t row, uint16_t column, const CCellValue& value, bool isFormula,
                 const CCellValue& cachedResult);
    /// True when the cell is taken in the current sheet by something a write would replace.
    bool Collides(uint16_t row, uint16_t column) const;
    /// Writes the cell into the current sheet with the look of its XF and reports it;
    /// false when refused.
    bool WriteCell(uint16_t row, uint16_t column, uint16_t xf, const CCellValue& value, bool isFormula,
                   const CCellValue& cachedResult);
    /// Decides what the held cells are and writes them accordingly.
    void ResolveHeldCells();
    /// Counts one call in row, sending the finished run's log line when the row changes.
    void AdvanceRowRun(uint16_t row);
    /// Sends the log line of the pending row run.
    void SendRowRunLine();
    /// Sends one cell report with its preview.
    void ReportCell(uint32_t row, uint32_t column, const char* preview) const;
    /// Sends a report for every cell of rect, row by row, all with the same preview.
    void ReportRange(const CellRect& rect, const char* preview) const;

    bool m_bSinkOpen = false;
    bool m_bWorkbookStarted = false;
    bool m_bHasSheet = false;  // the sink has a current sheet for the cells
    bool m_bCellsFormatted = false;  // the workbook was started with the recovered formats
    uint16_t m_ixfe = NO_XF;         // the XF index of the last IXFE
    bool m_bPanesFrozen = false;  // the current sheet's WINDOW2 froze its panes
    uint16_t m_lastBofVersion = 0;   // the version word of the BIFF5-BIFF8 BOF read last, else 0
    uint16_t m_sheetBofVersion = 0;  // that of the current sheet's formulas
    uint16_t m_globalsBofVersion = 0;  // that of the globals' BOF in the intact chain, else 0
    // The comment object whose text box comes next, and the comment texts of the current
    // sheet by object id.
    std::optional<uint16_t> m_noteObject;
    std::unordered_map<uint16_t, std::string> m_noteTexts;
    std::vector<uint16_t> m_xfFormats;  // the sink's format of each XF index; 0 for the default look
    // Shared formulas of the current sheet and the cells waiting for theirs, by anchor key.
    std::unordered_map<uint32_t, CSharedFormula> m_sharedFormulas;
    std::unordered_map<uint32_t, std::vector<CWaitingCell>> m_waitingSharedCells;
    std::optional<CRangeAnchor> m_lastRangeCellAnchor;  // of the latest range cell's record
    std::vector<CHeldCell> m_heldCells;  // a colliding cell and the cells after it
    int64_t m_lastPlace = -1;            // PlaceKey of the last cell written into the current sheet
    int64_t m_previousPlace = -1;        // PlaceKey of the cell written before that one
    int64_t m_furthestPlace = -1;        // the largest PlaceKey written into it
    uint32_t m_strayCells = 0;
    uint32_t m_cellsWritten = 0;
    uint16_t m_runRow = 0;
    uint32_t m_runCount = 0;
};
