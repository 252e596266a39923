#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "biff/CellFormat.h"
#include "biff/CellNotes.h"
#include "biff/CellRect.h"
#include "biff/CellValue.h"
#include "biff/DefinedName.h"

/// What the recovered workbook carries as a whole, given to the output once, before its first sheet.
struct CWorkbookProperties {
    /// Dates are serial numbers counted from 1904 instead of 1900.
    bool date1904 = false;
    /// About how many distinct texts the cells will hold (the recovered shared strings).
    size_t expectedTexts = 0;
    /// The look of the workbook was recovered: the default font and the palette below are
    /// the workbook's own. Without it the output keeps its plain look and ignores both.
    bool formatted = false;
    CCellFont defaultFont;
    Palette palette = DefaultPalette();
};

/// Where the recovered workbook goes. Reading ends here: the record handlers and the
/// recovered model decide what the new workbook holds and hand it over through these calls
/// alone; the writer implements them. Rows and columns are 0-based; every call refers to the
/// sheet the latest AddSheet made. Calls for cells refuse by returning false, never by throwing
/// for data; running out of memory does throw.
class CWorkbookSink {
public:
    virtual ~CWorkbookSink() = default;

    // ---- The workbook ----------------------------------------------------------------
    /// Readies the output for a new workbook. False when it cannot.
    virtual bool Open() = 0;
    /// Creates the workbook. False when it cannot; it may be asked again.
    virtual bool StartWorkbook(const CWorkbookProperties& properties) = 0;
    /// Adds a sheet (the workbook's first, or one behind the current sheet) and names it
    /// when name is not empty; a refused name leaves the name the output gave it. False when
    /// no sheet was made: cells then have nowhere to go until the next sheet.
    virtual bool AddSheet(const std::string& name) = 0;
    /// The current sheet's name; empty when there is none or it cannot be read.
    virtual std::string SheetName() const = 0;
    /// Saves the workbook under path; nothing when it was never started. Errors throw.
    virtual void Save(const std::string& path) = 0;
    /// Lets the workbook go; the output may be opened again.
    virtual void Close() = 0;

    // ---- Cells of the current sheet --------------------------------------------------
    /// True when the cell shows nothing, or cannot be read.
    virtual bool IsCellEmpty(uint32_t row, uint32_t column) const = 0;
    /// True when the cell holds a formula spread there by a shared formula.
    virtual bool IsSpreadCell(uint32_t row, uint32_t column) const = 0;
    /// True when a cell of the rectangle shows something; a sheet that cannot be read counts as empty.
    virtual bool IsRangeOccupied(const CellRect& rect) const = 0;
    /// Puts a value into a cell.
    virtual bool SetValue(uint32_t row, uint32_t column, const CCellValue& value) = 0;
    /// Puts formula text into a cell, with the result its record cached.
    virtual bool SetFormula(uint32_t row, uint32_t column, const std::string& formula,
                            const CCellValue& cachedResult) = 0;
    /// Puts a shared (isArray clear) or array formula over a rectangle.
    virtual bool SetRangeFormula(const CellRect& rect, const std::string& formula, bool isArray) = 0;
    /// Gives a cell of an array formula the result its own record cached (an empty result
    /// only asks whether an array formula holds the cell). False when none holds it.
    virtual bool SetArrayCellResult(uint32_t row, uint32_t column, const CCellValue& result) = 0;

    // ---- The workbook's defined names -------------------------------------------------
    /// Defines a name, after the sheets were added. False when the output refuses it: a
    /// name it cannot hold, or a scope sheet it does not have.
    virtual bool DefineName(const CDefinedName& name) = 0;

    // ---- The look of the workbook -------------------------------------------------------
    /// Adds a cell format to the workbook, before its first sheet; returns the index that
    /// SetCellFormat takes, or 0 (the default look) when the format is refused.
    virtual uint16_t AddCellFormat(const CCellFormat& format) = 0;
    /// Gives the cell just put at row and column the format at index; false when refused.
    virtual bool SetCellFormat(uint32_t row, uint32_t column, uint16_t format) = 0;
    /// Sets the width of columns first to last of the current sheet, in 1/256 of a character.
    virtual bool SetColumnWidth(uint16_t first, uint16_t last, uint16_t width, bool hidden) = 0;
    /// Merges a rectangle of the current sheet; false for one that meets a merged rectangle.
    virtual bool AddMergedRange(const CellRect& rect) = 0;
    /// Gives a row of the current sheet a height of its own, in twips, or hides it.
    virtual bool SetRowHeight(uint32_t row, uint16_t height, bool hidden) = 0;
    /// Sets the width of the current sheet's columns without one of their own, in characters,
    /// the padding left out; false for 0 or more than 255.
    virtual bool SetDefaultColumnWidth(uint16_t characters) = 0;
    /// Sets that width in 1/256 of a character, the padding counted, which wins over the one above.
    virtual bool SetStandardColumnWidth(uint16_t width) = 0;
    /// Sets the height of the current sheet's rows without one of their own, in twips, and
    /// whether rows that hold nothing are hidden; false for 0 or more than 409 points.
    virtual bool SetDefaultRowHeight(uint16_t height, bool unusedHidden) = 0;
    /// Freezes the first rows and columns of the current sheet.
    virtual bool FreezePanes(uint32_t rows, uint32_t columns) = 0;
    /// Hides the current sheet, or shows it again; the workbook's first sheet always shows.
    virtual bool SetSheetVisibility(SheetVisibility visibility) = 0;
    /// Makes the current sheet the one the workbook opens on; false for a hidden sheet.
    virtual bool SetOpeningSheet() = 0;
    /// Colours the current sheet's tab with a colour index of the palette.
    virtual bool SetTabColour(uint16_t colour) = 0;

    /// Attaches a comment to a cell of the current sheet; false for a cell that has one.
    virtual bool AddComment(const CCellComment& comment) = 0;
    /// Puts a hyperlink over cells of the current sheet; false when another starts at its first cell.
    virtual bool AddHyperlink(const CHyperlink& link) = 0;

    // Other things a sheet holds join here as the handlers that recover them are
    // added: one call per thing the workbook holds.
};
