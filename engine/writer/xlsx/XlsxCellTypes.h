#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "biff/CellValue.h"

/// A cell whose value libxlsxwriter cannot give its type: a formula's boolean or error result,
/// an error value, an array formula's first cell with a result that is not a number. The
/// library writes such a cell with a placeholder value; its own type and value are put in
/// afterwards, from here.
struct XlsxTypedValue {
    uint64_t key;             // row << 16 | column
    CCellValue::Kind kind;    // VT_BOOL, VT_ERROR or VT_BSTR
    uint8_t code;             // the boolean, or the BIFF error code
    const std::string* text;  // the text of VT_BSTR, which outlives the save
};

/// Text as it may stand in the XML of a cell: control characters and U+FFFE and U+FFFF, which
/// XML cannot hold (or reads as line breaks of its own), are written _xHHHH_ as Excel does, and
/// a literal _xHHHH_ is kept from reading as one.
std::string XlsxSafeText(std::string_view text);

/// Puts the typed values into the XML of one worksheet as it streams by: each cell element
/// named in values (sorted by key, as the cells of the XML are) gets the type and value given
/// there; every other byte passes unchanged.
class CXlsxCellRetyper {
  public:
    explicit CXlsxCellRetyper(const std::vector<XlsxTypedValue>& values) : m_values(values) {}

    /// Adds the next bytes of the XML and appends to out what can already be written.
    void Feed(std::string_view bytes, std::string& out);
    /// Appends what is left once the XML has ended.
    void Finish(std::string& out);

  private:
    /// Rewrites the cell element element when a typed value names it; else copies it.
    void PassCell(std::string_view element, std::string& out);

    const std::vector<XlsxTypedValue>& m_values;
    size_t m_next = 0;
    std::string m_pending;
};

/// Marks the workbook part's workbookPr element as counting dates from 1904, as the part
/// streams by; every other byte passes unchanged.
class CXlsxDate1904Marker {
  public:
    /// Adds the next bytes of the XML and appends to out what can already be written.
    void Feed(std::string_view bytes, std::string& out);
    /// Appends what is left once the XML has ended.
    void Finish(std::string& out);

  private:
    bool m_bMarked = false;
    std::string m_pending;
};

/// Copies the .xlsx file at source to target, with the typed values of each worksheet (in the
/// order the sheets were added) put into its cells, and with date1904 the workbook marked as
/// counting dates from 1904. Throws CEngineException when either file cannot be read or written.
void RetypeXlsxCells(const std::string& source, const std::string& target,
                     const std::vector<std::vector<XlsxTypedValue>>& sheets, bool date1904 = false);
