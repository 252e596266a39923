#pragma once

#include <memory>
#include <string>

#include "recovery/WorkbookSink.h"
#include "writer/MemoryReserve.h"
#include "writer/model/Application.h"

/// The output of a run: the recovered workbook goes into the in-process spreadsheet
/// application, which saves it as .xls or .xlsx.
class CApplicationSink final : public CWorkbookSink {
public:
    explicit CApplicationSink(ApplicationFactory startApplication = StartApplication);
    ~CApplicationSink() override;
    CApplicationSink(const CApplicationSink&) = delete;
    CApplicationSink& operator=(const CApplicationSink&) = delete;

    /// Names the file the workbook will be saved as, so that its sheets take the size of
    /// that format: a cell the file cannot hold is refused when it is put, not at saving.
    void SetOutputPath(const std::string& path);
    /// The new workbook, or null before it was started.
    const CWorkbook* Workbook() const { return m_workbook; }

    /// Starts a hidden application; false when it cannot start.
    bool Open() override;
    bool StartWorkbook(const CWorkbookProperties& properties) override;
    bool AddSheet(const std::string& name) override;
    std::string SheetName() const override;
    void Save(const std::string& path) override;
    /// Releases the workbook and quits the application.
    void Close() override;

    bool IsCellEmpty(uint32_t row, uint32_t column) const override;
    bool IsSpreadCell(uint32_t row, uint32_t column) const override;
    bool IsRangeOccupied(const CellRect& rect) const override;
    bool SetValue(uint32_t row, uint32_t column, const CCellValue& value) override;
    bool SetFormula(uint32_t row, uint32_t column, const std::string& formula,
                    const CCellValue& cachedResult) override;
    bool SetRangeFormula(const CellRect& rect, const std::string& formula, bool isArray) override;
    bool SetArrayCellResult(uint32_t row, uint32_t column, const CCellValue& result) override;
    bool DefineName(const CDefinedName& name) override;

    uint16_t AddCellFormat(const CCellFormat& format) override;
    bool SetCellFormat(uint32_t row, uint32_t column, uint16_t format) override;
    bool SetColumnWidth(uint16_t first, uint16_t last, uint16_t width, bool hidden) override;
    bool AddMergedRange(const CellRect& rect) override;
    bool SetRowHeight(uint32_t row, uint16_t height, bool hidden) override;
    bool SetDefaultColumnWidth(uint16_t characters) override;
    bool SetStandardColumnWidth(uint16_t width) override;
    bool SetDefaultRowHeight(uint16_t height, bool unusedHidden) override;
    bool FreezePanes(uint32_t rows, uint32_t columns) override;
    bool SetSheetVisibility(SheetVisibility visibility) override;
    bool SetOpeningSheet() override;
    bool SetTabColour(uint16_t colour) override;
    bool AddComment(const CCellComment& comment) override;
    bool AddHyperlink(const CHyperlink& link) override;

private:
    /// True when rect is the right way round and lies within the sheets' size.
    bool FitsSheet(const CellRect& rect) const;

    ApplicationFactory m_startApplication;
    std::unique_ptr<CApplication> m_application;
    // Memory held back from the scan for the save: the .xlsx writer does not survive every
    // failed allocation, so it gets room of its own when the scan took nearly everything.
    CMemoryReserve m_saveReserve;
    CWorkbook* m_workbook = nullptr;
    CWorksheet* m_currentSheet = nullptr;
    bool m_firstSheetUnused = false;  // the sheet a new workbook comes with
    SheetSize m_outputSize = XLSX_SHEET_SIZE;
};
