#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "biff/CellNotes.h"
#include "writer/xls/XlsSource.h"
#include "writer/xls/XlsStream.h"

// Cell comments in BIFF8: each one is a text box shape of the sheet's drawing, an OBJ and a
// TXO with its text, and a NOTE naming the object from the cell. The workbook's drawing
// group counts the drawings and the shape ids they use.

/// The drawing of one sheet's comments: its number in the book, the id of its group shape
/// (the comments' shapes follow it) and how many comments it holds; none when count is 0.
struct CXlsNoteDrawing {
    uint32_t drawing = 0;
    uint32_t firstShape = 0;
    uint32_t count = 0;
};

/// The drawing each sheet's comments make, in sheet order. Comments outside the sheet's
/// grid are left out, and so are those past the most a sheet can number; a sheet whose
/// shape ids would no longer fit the drawing group's one record keeps none.
std::vector<CXlsNoteDrawing> PlanNoteDrawings(std::span<const CXlsSheetSource* const> sheets);

/// MSODRAWINGGROUP with the book's drawings and their shape id clusters; nothing when no
/// sheet has a comment.
void WriteDrawingGroup(CXlsStream& stream, std::span<const CXlsNoteDrawing> drawings);

/// The records of a sheet's comments, where the sheet's drawing objects go: for each one
/// the shape, OBJ, text box and TXO with its text, then one NOTE each. Nothing for a sheet
/// without comments.
void WriteNotes(CXlsStream& stream, std::span<const CCellComment> comments, const CXlsNoteDrawing& drawing);
