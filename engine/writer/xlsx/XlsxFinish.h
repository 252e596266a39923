#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CCellFont;
struct CSheetDefaults;
class CWorkbook;
class CXlsxSharedStrings;
class CXlsxSheetData;

/// The workbook part with what libxlsxwriter cannot write: with date1904 its workbookPr
/// element counts dates from 1904, and each sheet element whose place (in the part's order)
/// veryHidden marks is very hidden rather than hidden.
std::string MarkXlsxWorkbook(std::string xml, bool date1904, const std::vector<bool>& veryHidden);

/// The styles part with the workbook's own default font as its first font, the one of the
/// Normal style and of every cell without a font of its own, in place of the library's
/// Calibri 11.
std::string MarkXlsxStyles(std::string xml, const CCellFont& font);

/// The head of a worksheet part with the sheet's default column width, which the library
/// cannot write: baseColWidth in characters, the padding left out, and defaultColWidth with it.
std::string MarkXlsxSheetFormat(std::string head, const CSheetDefaults& defaults);

/// A worksheet part cut where its cells go: head ends where the sheetData element stood,
/// with the dimension element naming the given cells; tail follows the element.
struct XlsxSheetPart {
    std::string head;
    std::string_view tail;
};

/// Cuts the worksheet part xml around its sheetData element, empty or not; nothing when the
/// part holds no such element or no dimension element before it.
std::optional<XlsxSheetPart> SplitXlsxSheetPart(std::string_view xml, std::string_view dimension);

/// What the library's file is finished with: the workbook, the cells of each sheet in the
/// order the sheets were added, and the texts they show.
struct XlsxContent {
    const CWorkbook& workbook;
    const std::vector<CXlsxSheetData>& sheets;
    const CXlsxSharedStrings& strings;
};

/// Copies the .xlsx file that libxlsxwriter wrote at source to target and finishes it there:
/// each worksheet part gets its cells and the shared strings part its texts, deflated at
/// level; the workbook part gets the marks above; every other part is copied as stored.
/// Throws CEngineException when source cannot be read or target written; a write the system
/// refused names the target's folder and the reason.
void FinishXlsxFile(const std::string& source, const std::string& target, const XlsxContent& content, int level);
