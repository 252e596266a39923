#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "writer/xls/XlsGlobals.h"
#include "writer/xls/XlsNotes.h"
#include "writer/xls/XlsStream.h"
#include "writer/xls/XlsWriter.h"

/// What the first pass over a sheet learns for the second: the rows and columns in use
/// (zero when none), the number of row blocks, and the array formulas by first row.
struct CXlsSheetPlan {
    uint32_t firstRow = 0;
    uint32_t pastRow = 0;
    uint16_t firstCol = 0;
    uint16_t pastCol = 0;
    size_t blocks = 0;
    std::vector<uint32_t> arraysByRow;
    uint64_t leastBytes = 0;  // the least the cells' records can take

};

/// The first pass over a sheet: checks what the format cannot hold (its name, every cell,
/// every array formula, cells in order and apart from one another and from the arrays),
/// adds its constant texts to strings and plans it. Returns XLS_OK or the first fault.
XlsError PlanSheet(const CXlsSheetSource& sheet, CXlsSharedStrings& strings, CXlsSheetPlan& plan);

/// Writes one worksheet substream, BOF to EOF, the cells of its array formulas among its
/// own and its comments in the given drawing. The active sheet is shown selected. Returns XLS_OK, XLS_BAD_VALUE for a cached
/// result of an array cell that the format cannot hold, or XLS_WRITE_FAILED as soon as the
/// file refuses a write.
XlsError WriteSheet(CXlsStream& stream, const CXlsSheetSource& sheet, const CXlsSheetPlan& plan,
                    const CXlsNoteDrawing& notes, const CXlsSharedStrings& strings, bool active);

/// XLS_OK for a finite number, a known error code, a text that fits, a boolean or nothing.
XlsError CheckValue(const CXlsValue& v);

/// True for 1 to 31 UTF-16 units without the characters Excel forbids in sheet names.
bool IsStorableSheetName(std::string_view name);

/// The RK encoding of v when it gives back exactly v (the sign of zero included), else none.
std::optional<uint32_t> EncodeRk(double v);
