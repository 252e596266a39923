#include "writer/xls/XlsNotes.h"

#include <algorithm>
#include <array>
#include <string>

#include "biff/RecordIds.h"
#include "writer/xls/XlsRecords.h"

namespace {

constexpr uint32_t LAST_ROW = 65535, LAST_COLUMN = 255;
// A sheet numbers its drawing objects, and so its comments, with 16 bits from 1.
constexpr uint32_t MAX_NOTES_PER_SHEET = 0xFFFF;
// Shape ids are handed out in clusters of 1024, numbered from 1; a drawing takes whole
// clusters, and its group shape takes the first id of its first one.
constexpr uint32_t SHAPES_PER_CLUSTER = 1024;

// The drawing records' types; containers have version 15 and hold other records.
constexpr uint16_t ESC_DGG_CONTAINER = 0xF000, ESC_DG_CONTAINER = 0xF002, ESC_SPGR_CONTAINER = 0xF003,
                   ESC_SP_CONTAINER = 0xF004, ESC_DGG = 0xF006, ESC_DG = 0xF008, ESC_SPGR = 0xF009,
                   ESC_SP = 0xF00A, ESC_OPT = 0xF00B, ESC_CLIENT_TEXTBOX = 0xF00D, ESC_CLIENT_ANCHOR = 0xF010,
                   ESC_CLIENT_DATA = 0xF011, ESC_SPLIT_MENU_COLOURS = 0xF11E;
constexpr uint16_t ESC_CONTAINER_VERSION = 0xF, ESC_SPGR_VERSION = 1, ESC_SP_VERSION = 2, ESC_OPT_VERSION = 3;
constexpr uint32_t ESC_HEADER = 8;

/// A shape property: its id and 32-bit value.
struct ShapeProperty {
    uint16_t id;
    uint32_t value;
};
// The book's default shape look, as Excel writes it: text fitted to its shape, fill and
// line colours; then the colours of the drawing menus.
constexpr ShapeProperty DEFAULT_PROPERTIES[] = {
    {0x00BF, 0x00080008}, {0x0181, 0x08000041}, {0x01C0, 0x08000040}};
constexpr uint32_t SPLIT_MENU_COLOURS[] = {0x0800000D, 0x0800000C, 0x08000017, 0x100000F7};
// A comment's box as Excel draws it: text fitted, filled with the tooltip colour, a
// shadow, and hidden until the pointer rests on its cell; the last property is the one
// that hides it.
constexpr ShapeProperty NOTE_PROPERTIES[] = {
    {0x0080, 0},          {0x00BF, 0x00080008}, {0x0158, 0},
    {0x0181, 0x08000050}, {0x0183, 0x08000050}, {0x01BF, 0x00110010},
    {0x0201, 0},          {0x023F, 0x00030003}, {0x03BF, 0x000A0002}};
// The box of a comment that is always shown: the same without the hidden flag.
constexpr uint32_t NOTE_SHOWN_GROUP_FLAGS = 0x000A0000;

// Shape types and flags: the sheet's group shape (a group, the patriarch), and a comment's
// text box (anchored, with a type).
constexpr uint16_t SHAPE_GROUP = 0, SHAPE_TEXT_BOX = 202;
constexpr uint32_t SHAPE_FLAGS_GROUP = 0x0005, SHAPE_FLAGS_NOTE = 0x0A00;

constexpr uint32_t OptBytes(size_t properties) {
    return ESC_HEADER + 6 * uint32_t(properties);
}
constexpr uint32_t SP_BYTES = ESC_HEADER + 8, SPGR_BYTES = ESC_HEADER + 16, DG_BYTES = ESC_HEADER + 8;
constexpr uint32_t ANCHOR_BYTES = ESC_HEADER + 18;
constexpr uint32_t GROUP_SHAPE_BYTES = ESC_HEADER + SPGR_BYTES + SP_BYTES;
// A comment's shape container, the text box record too, which goes in an MSODRAWING of
// its own after the OBJ.
constexpr uint32_t NOTE_SHAPE_BYTES =
    ESC_HEADER + SP_BYTES + OptBytes(std::size(NOTE_PROPERTIES)) + ANCHOR_BYTES + ESC_HEADER + ESC_HEADER;
// The drawing group without its clusters of 8 bytes each, and how many fit its one record.
constexpr uint32_t DGG_FIXED = ESC_HEADER + 16, CLUSTER_BYTES = 8;
constexpr uint32_t GROUP_FIXED = ESC_HEADER + DGG_FIXED + OptBytes(std::size(DEFAULT_PROPERTIES)) +
                                 ESC_HEADER + 4 * uint32_t(std::size(SPLIT_MENU_COLOURS));
constexpr uint32_t MAX_CLUSTERS = (XLS_MAX_RECORD_DATA - GROUP_FIXED) / CLUSTER_BYTES;

// The anchor of a comment's box: it neither moves nor resizes with the cells, and covers
// two columns and four rows to the right of its cell from one row above, 15/1024 of a
// column and 10/256 of a row in from the grid lines.
constexpr uint16_t ANCHOR_FIXED = 3, BOX_COLUMNS = 2, BOX_ROWS = 4, BOX_DX = 15, BOX_DY = 10;

// OBJ: the common part (a comment's object, locked and printed), the note structure, the end.
constexpr uint16_t FT_CMO = 0x0015, FT_NTS = 0x000D, FT_END = 0x0000;
constexpr uint16_t CMO_SIZE = 18, NTS_SIZE = 22;
constexpr uint16_t OBJ_TYPE_NOTE = 0x0019, OBJ_OPTIONS = 0x4011;
constexpr size_t CMO_RESERVED = 12;
// TXO: text aligned left and top, locked; its formatting runs are two of 8 bytes, the
// default font from the first character and the end of the text.
constexpr uint16_t TXO_OPTIONS = 0x0212, TXO_RUN_BYTES = 16;
constexpr size_t TXO_RESERVED = 6;
// NOTE: row, column, options, object id, the author's count and option byte, and a pad byte.
constexpr uint16_t NOTE_HIDDEN = 0, NOTE_SHOWN = 0x0002;
constexpr size_t MAX_AUTHOR_UNITS = (XLS_MAX_RECORD_DATA - 12) / 2;

bool IsWritable(const CCellComment& c) {
    return c.row <= LAST_ROW && c.column <= LAST_COLUMN;
}

/// The clusters a drawing of count comments takes: its group shape's id and theirs.
uint32_t ClustersOf(uint32_t count) {
    return (count + 1 + SHAPES_PER_CLUSTER - 1) / SHAPES_PER_CLUSTER;
}

void PutEscherHeader(CXlsStream& s, uint16_t type, uint16_t version, uint16_t instance, uint32_t length) {
    s.PutU16(uint16_t(version | instance << 4));
    s.PutU16(type);
    s.PutU32(length);
}

void PutContainer(CXlsStream& s, uint16_t type, uint32_t length) {
    PutEscherHeader(s, type, ESC_CONTAINER_VERSION, 0, length);
}

void PutProperties(CXlsStream& s, std::span<const ShapeProperty> properties) {
    PutEscherHeader(s, ESC_OPT, ESC_OPT_VERSION, uint16_t(properties.size()),
                    OptBytes(properties.size()) - ESC_HEADER);
    for (const ShapeProperty& p : properties) {
        s.PutU16(p.id);
        s.PutU32(p.value);
    }
}

void PutShape(CXlsStream& s, uint16_t type, uint32_t id, uint32_t flags) {
    PutEscherHeader(s, ESC_SP, ESC_SP_VERSION, type, SP_BYTES - ESC_HEADER);
    s.PutU32(id);
    s.PutU32(flags);
}

/// A drawing's clusters: its number and the ids it uses of each.
void PutClusters(CXlsStream& s, const CXlsNoteDrawing& d) {
    for (uint32_t left = d.count + 1; left > 0;) {
        const uint32_t used = std::min(left, SHAPES_PER_CLUSTER);
        s.PutU32(d.drawing);
        s.PutU32(used);
        left -= used;
    }
}

/// What opens a sheet's drawing, in its first MSODRAWING: the drawing container, whose
/// length and that of the group container span every comment's records, the drawing's
/// shape count and last id, and the group shape.
void PutDrawingStart(CXlsStream& s, const CXlsNoteDrawing& d) {
    const uint32_t groupBytes = GROUP_SHAPE_BYTES + NOTE_SHAPE_BYTES * d.count;
    PutContainer(s, ESC_DG_CONTAINER, DG_BYTES + ESC_HEADER + groupBytes);
    PutEscherHeader(s, ESC_DG, 0, uint16_t(d.drawing), DG_BYTES - ESC_HEADER);
    s.PutU32(d.count + 1);
    s.PutU32(d.firstShape + d.count);
    PutContainer(s, ESC_SPGR_CONTAINER, groupBytes);
    PutContainer(s, ESC_SP_CONTAINER, GROUP_SHAPE_BYTES - ESC_HEADER);
    PutEscherHeader(s, ESC_SPGR, ESC_SPGR_VERSION, 0, SPGR_BYTES - ESC_HEADER);
    s.PutBytes(std::array<uint8_t, SPGR_BYTES - ESC_HEADER>{});
    PutShape(s, SHAPE_GROUP, d.firstShape, SHAPE_FLAGS_GROUP);
}

/// The box beside the cell, kept inside the sheet's grid.
void PutAnchor(CXlsStream& s, const CCellComment& c) {
    const auto left = uint16_t(std::min<uint32_t>(c.column + 1, LAST_COLUMN - BOX_COLUMNS));
    const auto top = uint16_t(std::min<uint32_t>(c.row == 0 ? 0 : c.row - 1, LAST_ROW - BOX_ROWS));
    PutEscherHeader(s, ESC_CLIENT_ANCHOR, 0, 0, ANCHOR_BYTES - ESC_HEADER);
    s.PutWords(std::array<uint16_t, 9>{ANCHOR_FIXED, left, BOX_DX, top, BOX_DY, uint16_t(left + BOX_COLUMNS),
                                       BOX_DX, uint16_t(top + BOX_ROWS), BOX_DY});
}

/// A comment's shape container, up to the text box that follows its OBJ.
void PutNoteShape(CXlsStream& s, const CCellComment& c, uint32_t id) {
    PutContainer(s, ESC_SP_CONTAINER, NOTE_SHAPE_BYTES - ESC_HEADER);
    PutShape(s, SHAPE_TEXT_BOX, id, SHAPE_FLAGS_NOTE);
    std::array<ShapeProperty, std::size(NOTE_PROPERTIES)> properties;
    std::ranges::copy(NOTE_PROPERTIES, properties.begin());
    if (c.shown) properties.back().value = NOTE_SHOWN_GROUP_FLAGS;
    PutProperties(s, properties);
    PutAnchor(s, c);
    PutEscherHeader(s, ESC_CLIENT_DATA, 0, 0, 0);
}

void WriteNoteObject(CXlsStream& s, uint16_t object) {
    s.BeginRecord(REC_OBJ);
    s.PutWords(std::array<uint16_t, 5>{FT_CMO, CMO_SIZE, OBJ_TYPE_NOTE, object, OBJ_OPTIONS});
    s.PutBytes(std::array<uint8_t, CMO_RESERVED>{});
    s.PutWords(std::array<uint16_t, 2>{FT_NTS, NTS_SIZE});
    s.PutBytes(std::array<uint8_t, NTS_SIZE>{});
    s.PutWords(std::array<uint16_t, 2>{FT_END, 0});
    s.EndRecord();
}

void WriteTextBox(CXlsStream& s) {
    s.BeginRecord(REC_MSODRAWING);
    PutEscherHeader(s, ESC_CLIENT_TEXTBOX, 0, 0, 0);
    s.EndRecord();
}

/// TXO, then its text and its formatting runs in CONTINUE records; an empty text has neither.
void WriteTextObject(CXlsStream& s, std::string_view text, std::u16string& units) {
    Utf8ToUtf16(text, units);
    units.resize(std::min<size_t>(units.size(), XLS_MAX_TEXT_UNITS));
    const auto length = uint16_t(units.size());
    s.BeginRecord(REC_TXO);
    s.PutWords(std::array<uint16_t, 2>{TXO_OPTIONS, 0});
    s.PutBytes(std::array<uint8_t, TXO_RESERVED>{});
    s.PutWords(std::array<uint16_t, 4>{length, uint16_t(units.empty() ? 0 : TXO_RUN_BYTES), 0, 0});
    s.EndRecord();
    if (units.empty()) return;
    s.BeginRecord(REC_CONTINUE);
    s.PutContinuedChars(units);
    s.EndRecord();
    s.BeginRecord(REC_CONTINUE);
    s.PutWords(std::array<uint16_t, 8>{0, 0, 0, 0, length, 0, 0, 0});
    s.EndRecord();
}

/// NOTE: the cell, whether it is always shown, its object and its author.
void WriteNote(CXlsStream& s, const CCellComment& c, uint16_t object, std::u16string& units) {
    Utf8ToUtf16(c.author, units);
    units.resize(std::min(units.size(), MAX_AUTHOR_UNITS));
    s.BeginRecord(REC_NOTE);
    const uint16_t options = c.shown ? NOTE_SHOWN : NOTE_HIDDEN;
    s.PutWords(std::array<uint16_t, 5>{uint16_t(c.row), uint16_t(c.column), options, object, uint16_t(units.size())});
    s.PutUnlengthedString(units);
    s.PutU8(0);
    s.EndRecord();
}

}  // namespace

std::vector<CXlsNoteDrawing> PlanNoteDrawings(std::span<const CXlsSheetSource* const> sheets) {
    std::vector<CXlsNoteDrawing> drawings;
    uint32_t drawing = 0, clusters = 0;
    for (const CXlsSheetSource* sheet : sheets) {
        const auto writable = uint32_t(std::ranges::count_if(sheet->Layout().comments, IsWritable));
        const uint32_t count = std::min(writable, MAX_NOTES_PER_SHEET);
        CXlsNoteDrawing& d = drawings.emplace_back();
        if (count == 0 || clusters + ClustersOf(count) > MAX_CLUSTERS) continue;
        d = {++drawing, (clusters + 1) * SHAPES_PER_CLUSTER, count};
        clusters += ClustersOf(count);
    }
    return drawings;
}

void WriteDrawingGroup(CXlsStream& s, std::span<const CXlsNoteDrawing> drawings) {
    uint32_t count = 0, clusters = 0, shapes = 0, pastShape = 0;
    for (const CXlsNoteDrawing& d : drawings) {
        if (d.count == 0) continue;
        ++count;
        clusters += ClustersOf(d.count);
        shapes += d.count + 1;
        pastShape = d.firstShape + d.count + 1;
    }
    if (count == 0) return;
    s.BeginRecord(REC_MSODRAWINGGROUP);
    PutContainer(s, ESC_DGG_CONTAINER, GROUP_FIXED - ESC_HEADER + CLUSTER_BYTES * clusters);
    PutEscherHeader(s, ESC_DGG, 0, 0, DGG_FIXED - ESC_HEADER + CLUSTER_BYTES * clusters);
    for (const uint32_t v : {pastShape, clusters + 1, shapes, count}) s.PutU32(v);
    for (const CXlsNoteDrawing& d : drawings) {
        if (d.count != 0) PutClusters(s, d);
    }
    PutProperties(s, DEFAULT_PROPERTIES);
    PutEscherHeader(s, ESC_SPLIT_MENU_COLOURS, 0, uint16_t(std::size(SPLIT_MENU_COLOURS)),
                    4 * uint32_t(std::size(SPLIT_MENU_COLOURS)));
    for (const uint32_t colour : SPLIT_MENU_COLOURS) s.PutU32(colour);
    s.EndRecord();
}

void WriteNotes(CXlsStream& s, std::span<const CCellComment> comments, const CXlsNoteDrawing& drawing) {
    std::vector<const CCellComment*> kept;
    for (const CCellComment& c : comments) {
        if (kept.size() < drawing.count && IsWritable(c)) kept.push_back(&c);
    }
    std::u16string units;
    for (uint32_t i = 0; i < kept.size(); ++i) {
        s.BeginRecord(REC_MSODRAWING);
        if (i == 0) PutDrawingStart(s, drawing);
        PutNoteShape(s, *kept[i], drawing.firstShape + 1 + i);
        s.EndRecord();
        WriteNoteObject(s, uint16_t(i + 1));
        WriteTextBox(s);
        WriteTextObject(s, kept[i]->text, units);
    }
    for (uint32_t i = 0; i < kept.size(); ++i) WriteNote(s, *kept[i], uint16_t(i + 1), units);
}
