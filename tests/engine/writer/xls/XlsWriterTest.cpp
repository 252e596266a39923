/*
 * Tests the low-level writer, WriteXlsFile, which takes a CXlsWorkbook of sheets, cells, formula
 * tokens, array formulas and extern sheet entries and returns an XlsError. Checks either run
 * xlrd_dump.py on the written file and compare its lines with lines made here by SheetLine and
 * CellLine, or take the Workbook stream out through the engine's compound file reader and walk its
 * records. CWalk indexes records by stream offset, so CheckStructure can follow the offsets in
 * BOUNDSHEET, INDEX, DBCELL and EXTSST to the records they must land on. Refusal tests expect both
 * the error code and no file left behind.
 */
#include "writer/xls/XlsWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>

#include "biff/RecordIds.h"
#include "biff/Rk.h"
#include "biff/TokenIds.h"
#include "common/ByteOrder.h"
#include "storage/OutputFile.h"
#include "storage/StgFile.h"
#include "support/DescribedWorkbook.h"
#include "support/TestFiles.h"
#include "writer/xls/XlsRecords.h"
#include "writer/xls/XlsSheet.h"
#include "writer/xls/XlsStream.h"

namespace {

// ---------------------------------------------------------------------------------------
// Building workbooks

CXlsCell Cell(uint16_t row, uint16_t col, CCellValue value, uint32_t formula = XLS_NO_FORMULA) {
    // The aggregate's fields go row, column, formula index, value. XLS_NO_FORMULA marks a plain
    // value; any other number is an index into the sheet's m_formulas, and the value is then that
    // formula's cached result.
    return CXlsCell{row, col, formula, std::move(value)};
}

CXlsSheet Sheet(std::string name, std::vector<CXlsCell> cells = {}) {
    CXlsSheet sheet;
    sheet.m_name = std::move(name);
    sheet.m_cells = std::move(cells);
    return sheet;
}

CXlsWorkbook Book(std::vector<CXlsSheet> sheets) {
    CXlsWorkbook book;
    book.m_sheets = std::move(sheets);
    return book;
}

std::string Repeat(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

/// Token bytes written out by hand, in the order they stand in the formula.
std::vector<uint8_t> Tokens(std::initializer_list<uint8_t> bytes) {
    // The initializer list converts to the vector, and the bytes keep the order given.
    return bytes;
}

std::vector<uint8_t> F64Bytes(double v) {
    std::vector<uint8_t> out(8);
    // The eight bytes of v as the shared byte-order helper stores a double, used to put numbers
    // into array constants by hand.
    StoreF64(std::span<uint8_t, 8>(out.data(), 8), v);
    return out;
}

// ---------------------------------------------------------------------------------------
// What xlrd shows: the lines xlrd_dump.py prints

/// The text as Python's json.dumps writes it (ASCII only, UTF-16 escapes).
std::string JsonText(std::string_view utf8) {
    std::u16string units;
    Utf8ToUtf16(utf8, units);
    std::string out = "\"";
    for (const char16_t u : units) {
        char buf[8];
        if (u == '"' || u == '\\')
            out += {'\\', char(u)};
        else if (u == '\n')
            out += "\\n";
        else if (u == '\t')
            out += "\\t";
        else if (u >= 0x20 && u < 0x80)
            out += char(u);
        else
            out += (std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(u)), buf);
    }
    return out + "\"";
}

std::string NumberText(double v) {
    char buf[40];
    // 17 significant digits bring any double back exactly, and %g drops trailing zeros, so 5
    // prints as 5 and 2.5 as 2.5.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Each error code the tests use, with the text xlrd prints for it; CellLine's map::at throws for a
// code not listed.
const std::map<uint8_t, std::string> ERROR_TEXTS = {{0x00, "#NULL!"}, {0x07, "#DIV/0!"}, {0x0F, "#VALUE!"},
                                                    {0x17, "#REF!"},  {0x1D, "#NAME?"},  {0x24, "#NUM!"},
                                                    {0x2A, "#N/A"}};

/// The line for a cell holding v; a formula without a result reads as empty text.
std::string CellLine(uint16_t row, uint16_t col, const CCellValue& v, bool formula = false) {
    // xlrd numbers rows and columns from zero, as these prefixes do.
    const std::string at = "[" + std::to_string(row) + ", " + std::to_string(col) + ", ";
    switch (v.kind) {
        case CCellValue::VT_R8:
            return at + "\"number\", " + NumberText(v.number) + "]";
        case CCellValue::VT_BSTR:
            return at + "\"text\", " + JsonText(v.text) + "]";
        case CCellValue::VT_BOOL:
            return at + "\"boolean\", " + (v.boolean ? "true]" : "false]");
        case CCellValue::VT_ERROR:
            return at + "\"error\", \"" + ERROR_TEXTS.at(v.error) + "\"]";
        case CCellValue::VT_EMPTY:
            // A formula whose result is empty reads back as empty text, while a plain empty cell
            // reads as blank with null.
            return formula ? at + "\"text\", \"\"]" : at + "\"blank\", null]";
    }
    return {};
}

std::string SheetLine(std::string_view name, size_t rows, size_t cols) {
    return "{\"sheet\": " + JsonText(name) + ", \"rows\": " + std::to_string(rows) +
           ", \"cols\": " + std::to_string(cols) + "}";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each newline, and the script's final newline adds no empty line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

/// Writes book to a file and returns what xlrd reads from it, one process per file.
std::vector<std::string> WriteAndDump(const CXlsWorkbook& book) {
    CScratchDir dir;
    const std::string path = dir.File("book.xls");
    // A failed write is reported, but the dump still runs, so both failures show.
    EXPECT_EQ(WriteXlsFile(path, book), XLS_OK);
    int rc = 0;
    const std::string out =
        RunCommand(std::string(CELDRAKE_PYTHON3) + " " + CELDRAKE_TEST_TOOLS + "/xlrd_dump.py " + path, rc);
    EXPECT_EQ(rc, 0) << out;
    return Lines(out);
}

/// The lines expected for one sheet whose cells are given in row and column order.
std::vector<std::string> ExpectedSheet(const CXlsSheet& sheet, size_t rows, size_t cols) {
    // The lines come in the order the cells are given, so the cells must already be in row and
    // column order. rows and cols are passed in because a sheet without cells reports 0 for both.
    std::vector<std::string> lines{SheetLine(sheet.m_name, rows, cols)};
    for (const CXlsCell& c : sheet.m_cells)
        lines.push_back(CellLine(c.m_nRow, c.m_nCol, c.m_value, c.m_nFormula != XLS_NO_FORMULA));
    return lines;
}

/// The workbook stream of book as written to a file, read back through the engine's own
/// compound file reader.
std::vector<uint8_t> Stream(const CXlsWorkbook& book) {
    CScratchDir dir;
    // The file goes through the engine's own compound file reader, CStgFile, rather than an
    // outside tool.
    EXPECT_EQ(WriteXlsFile(dir.File("book.xls"), book), XLS_OK);
    CStgFile stg;
    COutputFile out;
    // With &&, out is opened only if the compound file opened.
    EXPECT_TRUE(stg.Open(dir.File("book.xls")) && out.Open(dir.File("stream")));
    EXPECT_TRUE(stg.ExtractStream("Workbook", out) && out.Close());
    return ReadBytes(dir.File("stream"));
}

// ---------------------------------------------------------------------------------------
// A record walker over the written stream

struct Rec {
    uint16_t type = 0;
    // pos is where the record's 4-byte header starts in the stream; data is the bytes after the
    // header, without type or length.
    size_t pos = 0;
    std::span<const uint8_t> data;
    uint16_t U16(size_t at) const { return LoadU16At(data, at); }
    uint32_t U32(size_t at) const { return LoadU32At(data, at); }
};

std::vector<Rec> Walk(std::span<const uint8_t> stream) {
    std::vector<Rec> recs;
    // Each header is a 2-byte type and a 2-byte length. A record longer than XLS_MAX_RECORD_DATA
    // fails the check but is still walked.
    for (size_t pos = 0; pos + 4 <= stream.size();) {
        const uint16_t length = LoadU16At(stream, pos + 2);
        EXPECT_LE(length, XLS_MAX_RECORD_DATA) << "at " << pos;
        // A record running past the stream's end stops the walk. The check below then fails,
        // because the last record does not end where the stream does.
        if (pos + 4 + length > stream.size()) break;
        recs.push_back({LoadU16At(stream, pos), pos, stream.subspan(pos + 4, length)});
        pos += 4 + length;
    }
    EXPECT_TRUE(!recs.empty() && recs.back().pos + 4 + recs.back().data.size() == stream.size())
        << "the stream ends inside a record";
    return recs;
}

bool IsCellRecord(uint16_t type) {
    // STRING and ARRAY records are left out: in these tests they only follow a FORMULA record.
    constexpr uint16_t CELLS[] = {REC_NUMBER, REC_RK, REC_LABELSST, REC_BOOLERR, REC_BLANK, REC_FORMULA};
    return std::ranges::count(CELLS, type) != 0;
}

class CWalk {
  public:
    // m_at maps each record's header offset to its index, so offsets stored in INDEX, DBCELL,
    // BOUNDSHEET and EXTSST can be looked up.
    explicit CWalk(std::span<const uint8_t> stream) : m_recs(Walk(stream)) {
        for (size_t i = 0; i < m_recs.size(); ++i) m_at[m_recs[i].pos] = i;
    }
    const std::vector<Rec>& Recs() const { return m_recs; }
    /// The index of the record starting at pos; fails the test when none does.
    size_t At(size_t pos) const {
        const auto it = m_at.find(pos);
        EXPECT_NE(it, m_at.end()) << "no record starts at " << pos;
        // On a miss it returns 0 after failing the test, so callers still index an existing
        // record.
        return it == m_at.end() ? 0 : it->second;
    }
    std::optional<size_t> Find(size_t pos) const {
        const auto it = m_at.find(pos);
        // Unlike At, a miss here does not fail the test, so offsets that may not start a record
        // can be probed.
        return it == m_at.end() ? std::nullopt : std::optional<size_t>(it->second);
    }
    std::vector<size_t> All(uint16_t type) const {
        std::vector<size_t> found;
        // Collects the indexes of every record of one type, in stream order.
        for (size_t i = 0; i < m_recs.size(); ++i)
            if (m_recs[i].type == type) found.push_back(i);
        return found;
    }

  private:
    std::vector<Rec> m_recs;
    std::map<size_t, size_t> m_at;
};

/// True when a cell record of the given row starts at pos.
bool IsRowCell(const CWalk& w, size_t pos, uint16_t row);

/// Checks one sheet's INDEX, DBCELL and ROW records against each other; returns the index
/// of its EOF.
size_t CheckSheetIndex(const CWalk& w, size_t bof) {
    const auto& recs = w.Recs();
    EXPECT_EQ(recs[bof].type, REC_BOF);
    // The BOF at the offset BOUNDSHEET gives must be a worksheet's.
    EXPECT_EQ(recs[bof].U16(2), BOF_WORKSHEET);
    // INDEX must come right after the sheet's BOF.
    const Rec& index = recs[bof + 1];
    EXPECT_EQ(index.type, REC_INDEX);
    // INDEX's field at byte 12 is the stream offset of the sheet's DEFCOLWIDTH record.
    EXPECT_EQ(recs[w.At(index.U32(12))].type, REC_DEFCOLWIDTH);
    std::vector<size_t> dbcells;
    size_t eof = bof;
    // Every DBCELL between this BOF and the sheet's EOF belongs to this sheet.
    while (recs[eof].type != REC_EOF) {
        if (recs[eof].type == REC_DBCELL) dbcells.push_back(eof);
        ++eof;
    }
    // INDEX has 16 bytes of fixed fields, then one 4-byte DBCELL offset per row block; 3 blocks
    // make 28 bytes.
    EXPECT_EQ(index.data.size(), 16 + 4 * dbcells.size());
    std::vector<uint16_t> rows;
    // Bounding by the INDEX size keeps a short INDEX from being read past its end.
    for (size_t b = 0; b < dbcells.size() && 16 + 4 * b < index.data.size(); ++b) {
        EXPECT_EQ(index.U32(16 + 4 * b), recs[dbcells[b]].pos) << "block " << b;
        const Rec& db = recs[dbcells[b]];
        // A DBCELL's first field is its distance back to the first ROW record of its block.
        const size_t firstRow = w.At(db.pos - db.U32(0));
        // The first cell offset counts from the end of that ROW record, 4 header bytes plus 16 of
        // data, hence the 20.
        size_t cellPos = recs[firstRow].pos + 20;
        // After the 4-byte back offset, DBCELL holds one 2-byte offset per ROW of the block. Each
        // counts from the previous row's first cell, so they add up in cellPos.
        for (size_t r = 0; 4 + 2 * r < db.data.size(); ++r) {
            const Rec& row = recs[firstRow + r];
            EXPECT_EQ(row.type, REC_ROW);
            // Rows of one block share row / 32: rows 32 to 63 all give 1.
            EXPECT_EQ(row.U16(0) / 32, recs[firstRow].U16(0) / 32) << "one block, one group of 32 rows";
            cellPos += db.U16(4 + 2 * r);
            // A row whose records pass 64 KB (long STRING results) wraps its 16-bit offset.
            while (cellPos < recs.back().pos && !IsRowCell(w, cellPos, row.U16(0))) cellPos += 0x10000;
            const Rec& cell = recs[w.At(cellPos)];
            EXPECT_TRUE(IsCellRecord(cell.type)) << std::hex << cell.type;
            EXPECT_EQ(cell.U16(0), row.U16(0)) << "DBCELL leads to the row's first cell";
            EXPECT_EQ(cell.U16(2), row.U16(2)) << "ROW starts at the first cell's column";
            rows.push_back(row.U16(0));
        }
    }
    // INDEX's fields at 4 and 8 hold the first row and one past the last row, both 0 for a sheet
    // without rows. Rows 0 to 1499 give 0 and 1500.
    EXPECT_EQ(index.U32(4), rows.empty() ? 0u : rows.front());
    EXPECT_EQ(index.U32(8), rows.empty() ? 0u : rows.back() + 1u);
    return eof;
}

bool IsRowCell(const CWalk& w, size_t pos, uint16_t row) {
    const std::optional<size_t> i = w.Find(pos);
    // A cell record of another row at the same offset does not count, so the wrap loop keeps
    // adding 64 KB until it reaches this row's cell.
    return i && IsCellRecord(w.Recs()[*i].type) && w.Recs()[*i].U16(0) == row;
}

/// Follows the SST's strings over its CONTINUE records, checking that no count or option
/// byte is separated from the first character, no character is split, and that EXTSST
/// points at every bucket's string. Returns the number of strings found.
size_t CheckSharedStrings(const CWalk& w) {
    const auto& recs = w.Recs();
    const std::vector<size_t> ssts = w.All(REC_SST);
    // With no SST or more than one, nothing is followed and 0 is returned.
    if (ssts.size() != 1) return 0;
    // The SST's data begins with two 4-byte counts. The second, the number of distinct strings, is
    // what the loop follows.
    size_t r = ssts[0], at = 8;
    const uint32_t count = recs[r].U32(4);
    std::vector<size_t> starts;
    for (uint32_t i = 0; i < count; ++i) {
        if (at == recs[r].data.size()) r += 1, at = 0;  // a string may start a CONTINUE
        const Rec& rec = recs[r];
        // Each string's header is a 2-byte character count and an option byte, and neither may be
        // split off.
        EXPECT_GE(rec.data.size() - at, 3u) << "string " << i << " header split";
        const uint16_t chars = rec.U16(at);
        // Bit 0 of the option byte chooses 16-bit characters, so unit is 1 or 2 bytes.
        const size_t unit = (rec.data[at + 2] & 1) + 1;
        EXPECT_TRUE(chars == 0 || rec.data.size() - at >= 3 + unit) << "string " << i << " has no first char";
        // starts keeps each string's offset in the stream: record start, plus 4 header bytes, plus
        // the offset in its data. The EXTSST check uses these.
        starts.push_back(rec.pos + 4 + at);
        at += 3;
        for (size_t left = chars; left > 0;) {
            if (at == recs[r].data.size()) {
                r += 1;
                EXPECT_EQ(recs[r].type, REC_CONTINUE);
                EXPECT_EQ(recs[r].data[0], unit - 1) << "CONTINUE repeats the option byte";
                // Characters resume after the CONTINUE's own option byte.
                at = 1;
            }
            // Integer division counts only whole characters. Five bytes left of 16-bit text hold 2
            // characters, and the odd byte would be a split one.
            const size_t take = std::min(left, (recs[r].data.size() - at) / unit);
            EXPECT_GT(take, 0u) << "string " << i << " splits a character";
            // Returning here keeps the loop from spinning forever when no character fits.
            if (take == 0) return starts.size();
            left -= take, at += take * unit;
        }
    }
    EXPECT_EQ(at, recs[r].data.size()) << "SST ends after its last string";
    // EXTSST must follow the record in which the last string ends.
    const Rec& ext = recs[r + 1];
    EXPECT_EQ(ext.type, REC_EXTSST);
    // The first field is the number of strings per bucket, and it must be at least 8.
    const size_t bucket = ext.U16(0);
    EXPECT_GE(bucket, 8u);
    // There is one 8-byte entry per bucket, rounded up: 20 strings in buckets of 8 need 3 entries,
    // 26 bytes with the field.
    EXPECT_EQ(ext.data.size(), 2 + 8 * ((count + bucket - 1) / bucket));
    for (size_t b = 0; 2 + 8 * b < ext.data.size() && b * bucket < starts.size(); ++b) {
        // Each entry's first field is the stream offset of its bucket's first string.
        EXPECT_EQ(ext.U32(2 + 8 * b), starts[b * bucket]) << "bucket " << b;
        // Its 2-byte field at 6 is that string's distance from its record's start, so subtracting
        // it must land on a record header.
        EXPECT_EQ(ext.U32(2 + 8 * b) - ext.U16(6 + 8 * b),
                  recs[w.At(ext.U32(2 + 8 * b) - ext.U16(6 + 8 * b))].pos);
    }
    return starts.size();
}

/// Checks every record's size, the sheet positions in BOUNDSHEET, and each sheet's index.
void CheckStructure(std::span<const uint8_t> stream, size_t sheets) {
    const CWalk w(stream);
    const auto& recs = w.Recs();
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs.front().type, REC_BOF);
    EXPECT_EQ(recs.front().U16(2), BOF_GLOBALS);
    // BOUNDSHEET records, one per sheet, each give the stream offset of that sheet's BOF.
    const std::vector<size_t> bounds = w.All(REC_BOUNDSHEET);
    ASSERT_EQ(bounds.size(), sheets);
    for (const size_t b : bounds) {
        const size_t eof = CheckSheetIndex(w, w.At(recs[b].U32(0)));
        // The record before each sheet's EOF must be WINDOW2.
        EXPECT_EQ(recs[eof - 1].type, REC_WINDOW2);
    }
    // CheckSharedStrings does nothing unless the stream has exactly one SST.
    CheckSharedStrings(w);
}

// ---------------------------------------------------------------------------------------
// Values

CCellValue Num(double v) {
    return CCellValue::Number(v);
}
CCellValue Text(std::string v) {
    return CCellValue::Text(std::move(v));
}

// Every kind of value, with the numbers and texts whose storage differs.
const std::vector<CCellValue> VALUES = {
    Num(0),
    Num(1),
    Num(-1),
    Num(536870911),
    Num(-536870912),  // largest RK integers
    Num(536870912),
    Num(4294967296.0),
    Num(-1e15),  // integers too large for RK
    Num(0.5),
    Num(0.01),
    Num(1.23),
    Num(-12345.67),  // RK after times 100
    Num(3.141592653589793),
    Num(1e300),
    Num(-2.5e-300),
    Num(-0.0),
    Num(1.0 / 3),
    Text(""),
    Text("plain"),
    Text("caf\u00e9 \u00f1 \u00ff \u00a0"),
    Text("\u6f22\u5b57\u30c6\u30b9\u30c8"),
    Text("\U0001F600\U0001F44D\U0001F3FD"),
    Text("mixed \u00e9 and \u4e2d"),
    Text("quote \" back \\ tab\tline\n"),
    Text(Repeat("a", 32767)),
    Text(Repeat("\u00e9", 32767)),
    Text(Repeat("\u4e2d", 32767)),
    Text(Repeat("x", 8000) + "\U0001F600" + Repeat("y", 9000)),
    CCellValue::Boolean(true),
    CCellValue::Boolean(false),
    CCellValue::Error(0x00),
    CCellValue::Error(0x07),
    CCellValue::Error(0x0F),
    CCellValue::Error(0x17),
    CCellValue::Error(0x1D),
    CCellValue::Error(0x24),
    CCellValue::Error(0x2A),
    CCellValue::Empty(),
};

bool HasSurrogates(const CCellValue& v) {
    std::u16string units;
    Utf8ToUtf16(v.text, units);
    // UTF-16 units from 0xD800 to 0xDFFF come only from characters beyond the BMP, such as emoji.
    return std::ranges::any_of(units, [](char16_t u) { return u >= 0xD800 && u <= 0xDFFF; });
}

TEST(XlsWriter, XlrdReadsEveryValueAsConstantAndAsFormulaResult) {
    // Column 0 holds the value; column 2 a formula (=1, tInt) whose cached result it is.
    // xlrd counts the characters of a STRING record in code points rather than UTF-16
    // units, so it cannot read a result beyond the BMP; the record walker checks those.
    CXlsSheet sheet = Sheet("Values");
    // Formula 0 is =1, so each cell's cached result differs from what the formula computes; the
    // dump shows the result stored, not a calculation.
    sheet.m_formulas.push_back({Tokens({0x1E, 0x01, 0x00}), {}});
    for (size_t i = 0; i < VALUES.size(); ++i) {
        sheet.m_cells.push_back(Cell(uint16_t(i), 0, VALUES[i]));
        // Texts with characters beyond the BMP get no formula cell, for the reason above, and only
        // the record walk checks them.
        if (!HasSurrogates(VALUES[i])) sheet.m_cells.push_back(Cell(uint16_t(i), 2, VALUES[i], 0));
    }
    const CXlsWorkbook book = Book({sheet});
    // Rows run to VALUES.size() and columns to 3, because column 2 is the last one used.
    EXPECT_EQ(WriteAndDump(book), ExpectedSheet(sheet, VALUES.size(), 3));
    CheckStructure(Stream(book), 1);
}

TEST(XlsWriter, CellsInAnyOrderComeOutSortedWithTheirOwnValues) {
    // Cells are given out of order, including the last row and the last column.
    const CXlsSheet given = Sheet("S", {Cell(40, 3, Num(4)), Cell(0, 255, Text("far")), Cell(40, 1, Num(3)),
                                        Cell(65535, 0, Text("last row")), Cell(0, 0, Num(1))});
    const CXlsSheet sorted = Sheet("S", {Cell(0, 0, Num(1)), Cell(0, 255, Text("far")), Cell(40, 1, Num(3)),
                                         Cell(40, 3, Num(4)), Cell(65535, 0, Text("last row"))});
    // 65536 rows and 256 columns come from the cells at row 65535 and column 255.
    EXPECT_EQ(WriteAndDump(Book({given})), ExpectedSheet(sorted, 65536, 256));
    CheckStructure(Stream(Book({given})), 1);
}

// Cells given in any order come out row by row, those of array formulas among them, and a
// cell that shares its place with another or with an array is refused.
TEST(XlsWriter, CellsAndArrayCellsComeOutInRowThenColumnOrder) {
    CXlsSheet sheet = Sheet("S");
    uint32_t x = 99;
    std::map<uint32_t, bool> positions;  // row << 16 | column, and whether it is in an array
    // The array cells are entered first, marked true; the random ones below only fill positions
    // still free.
    for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t col = 0; col < 2; ++col) positions.emplace(row << 16 | col, true);
    for (uint32_t col = 10; col < 13; ++col) positions.emplace(uint32_t(40) << 16 | col, true);
    // Two arrays side by side over some of the same rows, the one on the right given first.
    for (uint32_t row = 60; row < 63; ++row)
        for (uint32_t col = 30; col < 32; ++col) positions.emplace(row << 16 | col, true);
    for (uint32_t row = 61; row < 64; ++row)
        for (uint32_t col = 5; col < 7; ++col) positions.emplace(row << 16 | col, true);
    // A fixed linear congruential sequence seeded with 99 gives the same positions every run, with
    // rows below 120 and columns below 250.
    while (positions.size() < 500) {
        x = x * 1103515245 + 12345;
        const uint16_t row = uint16_t((x >> 8) % 120), col = uint16_t((x >> 4) % 250);
        // emplace fails on a taken position, so no random cell lands on another cell or inside an
        // array.
        if (positions.emplace(uint32_t(row) << 16 | col, false).second) sheet.m_cells.push_back(Cell(row, col, Num(1)));
    }
    // The four numbers run first row, last row, first column, last column, matching the positions
    // entered above; here that is row 40, columns 10 to 12.
    sheet.m_arrays.push_back({40, 40, 10, 12, {Tokens({0x1E, 2, 0}), {}}, {}});
    sheet.m_arrays.push_back({0, 2, 0, 1, {Tokens({0x1E, 1, 0}), {}}, {}});
    sheet.m_arrays.push_back({60, 62, 30, 31, {Tokens({0x1E, 3, 0}), {}}, {}});
    sheet.m_arrays.push_back({61, 63, 5, 6, {Tokens({0x1E, 4, 0}), {}}, {}});
    const std::vector<uint8_t> stream = Stream(Book({sheet}));
    CheckStructure(stream, 1);
    std::vector<std::pair<uint32_t, bool>> written;
    const CWalk walk(stream);
    for (const Rec& rec : walk.Recs()) {
        if (!IsCellRecord(rec.type)) continue;
        // Byte 22 of FORMULA data is its first token, and PTG_EXP there marks a cell of an array
        // formula.
        const bool exp = rec.type == REC_FORMULA && rec.data[22] == PTG_EXP;
        written.emplace_back(uint32_t(rec.U16(0)) << 16 | rec.U16(2), exp);
    }
    // The map iterates by row << 16 | column, which is row-then-column order, the order the
    // records must have.
    const std::vector<std::pair<uint32_t, bool>> expected(positions.begin(), positions.end());
    EXPECT_EQ(written, expected);

    CScratchDir dir;
    CXlsSheet twice = sheet;
    // A second value is put on the place of an existing random cell.
    twice.m_cells.push_back(Cell(sheet.m_cells[100].m_nRow, sheet.m_cells[100].m_nCol, Num(2)));
    EXPECT_EQ(WriteXlsFile(dir.File("twice.xls"), Book({twice})), XLS_DUPLICATE_CELL);
    for (const uint16_t row : {0, 2, 40}) {
        CXlsSheet inArray = sheet;
        // Rows 0 and 2 at column 1, and row 40 at column 11, all lie inside arrays.
        inArray.m_cells.push_back(Cell(row, row == 40 ? 11 : 1, Num(2)));
        EXPECT_EQ(WriteXlsFile(dir.File("in.xls"), Book({inArray})), XLS_DUPLICATE_CELL) << row;
    }
    CXlsSheet overlapping = sheet;
    // Rows 2 to 5 of column 1 overlap, at row 2, the array over rows 0 to 2, columns 0 to 1.
    overlapping.m_arrays.push_back({2, 5, 1, 1, {Tokens({0x1E, 1, 0}), {}}, {}});
    EXPECT_EQ(WriteXlsFile(dir.File("overlap.xls"), Book({overlapping})), XLS_DUPLICATE_CELL);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{}) << "a refused book leaves no file";
}

TEST(XlsWriter, SheetsKeepTheirNamesAndOrder) {
    // The names include CJK characters, an emoji, 31 characters (the most accepted, as the refusal
    // test shows) and an apostrophe.
    const std::vector<std::string> names = {"First",         "\u6f22\u5b57", "caf\u00e9", "\U0001F600 smile",
                                            Repeat("n", 31), "Empty",        "It's"};
    CXlsWorkbook book;
    std::vector<std::string> expected;
    for (size_t i = 0; i < names.size(); ++i) {
        book.m_sheets.push_back(Sheet(names[i]));
        // Sheet i's cell sits at row i, so xlrd reports i + 1 rows; Empty has no cells and reports
        // 0 by 0.
        if (names[i] != "Empty") book.m_sheets.back().m_cells.push_back(Cell(uint16_t(i), 0, Num(double(i))));
        const CXlsSheet& s = book.m_sheets.back();
        const std::vector<std::string> lines =
            ExpectedSheet(s, s.m_cells.empty() ? 0 : i + 1, s.m_cells.empty() ? 0 : 1);
        expected.insert(expected.end(), lines.begin(), lines.end());
    }
    EXPECT_EQ(WriteAndDump(book), expected);
    CheckStructure(Stream(book), names.size());
}

/// A sheet spread over many row blocks with gaps, and enough distinct texts (some with
/// 16-bit characters, some repeated) to fill several SST CONTINUE records.
CXlsSheet ManyCells(const std::string& name, uint16_t rows) {
    CXlsSheet sheet = Sheet(name);
    for (uint16_t r = 0; r < rows; ++r) {
        if (r % 97 == 50) continue;         // an empty row in some blocks
        if (r >= 200 && r < 300) continue;  // whole blocks empty
        sheet.m_cells.push_back(Cell(r, 0, Num(r * 1.5)));
        // Texts mix é, which fits 8-bit characters, CJK, which needs 16-bit ones, and plain ASCII,
        // with up to 39 dashes to vary their lengths.
        const std::string text = (r % 3 == 0   ? "\u00e9t\u00e9 "
                                  : r % 3 == 1 ? "\u4e2d\u6587 "
                                               : "row ") +
                                 std::to_string(r) + Repeat("-", r % 40);
        sheet.m_cells.push_back(Cell(r, 1, Text(text)));
        // even and odd repeat on every row, giving texts shared by many cells.
        sheet.m_cells.push_back(Cell(r, 2, Text(r % 2 == 0 ? "even" : "odd")));
        if (r % 5 == 0)
            sheet.m_cells.push_back(Cell(r, uint16_t(3 + r % 250), CCellValue::Boolean(r % 2 == 0)));
    }
    return sheet;
}

TEST(XlsWriter, ManyRowsAndTextsReadBackThroughRowBlocksAndContinuedStrings) {
    const CXlsWorkbook book =
        Book({ManyCells("Big", 1500), Sheet("Between", {Cell(0, 0, Text("even"))}), ManyCells("Big2", 70)});
    std::vector<std::string> expected;
    for (const CXlsSheet& s : book.m_sheets) {
        uint16_t cols = 0;
        // cols is one past the highest column used.
        for (const CXlsCell& c : s.m_cells) cols = std::max<uint16_t>(cols, c.m_nCol + 1);
        // ManyCells adds cells in row order, so the last cell has the last row.
        const std::vector<std::string> lines = ExpectedSheet(s, s.m_cells.back().m_nRow + 1u, cols);
        expected.insert(expected.end(), lines.begin(), lines.end());
    }
    EXPECT_EQ(WriteAndDump(book), expected);
    const std::vector<uint8_t> stream = Stream(book);
    CheckStructure(stream, 3);
    const CWalk w(stream);
    // At least 3 CONTINUE records and 40 row blocks are expected. Big's 1500 rows give well over
    // 40 blocks of 32 even with rows 200 to 299 left out.
    EXPECT_GE(w.All(REC_CONTINUE).size(), 3u);
    EXPECT_GE(w.All(REC_DBCELL).size(), 40u);
}

TEST(XlsWriter, SharedStringsSplitOnlyBetweenCharacters) {
    // The first text leaves `left` bytes in the SST record (8 bytes of counts, 3 of header);
    // the second must then start whole in the CONTINUE record, or keep its first character.
    for (const size_t left : {0, 1, 2, 3, 4, 5}) {
        for (const std::string second : {"bcd", "\u4e2d\u6587\u5b57"}) {
            const CXlsSheet sheet =
                Sheet("S", {Cell(0, 0, Text(Repeat("a", XLS_MAX_RECORD_DATA - 8 - 3 - left))),
                            Cell(1, 0, Text(second)), Cell(2, 0, Text("tail"))});
            const CXlsWorkbook book = Book({sheet});
            EXPECT_EQ(WriteAndDump(book), ExpectedSheet(sheet, 3, 1)) << left << " " << second;
            const std::vector<uint8_t> stream = Stream(book);
            // CheckSharedStrings must find all 3 strings.
            EXPECT_EQ(CheckSharedStrings(CWalk(stream)), 3u) << left << " " << second;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Formulas

/// A1:A3 = 1, 2, 3 and formulas over them with the results Excel computes, in row order.
CXlsWorkbook FormulaBook() {
    CXlsSheet s = Sheet("Calc", {Cell(0, 0, Num(1)), Cell(1, 0, Num(2)), Cell(2, 0, Num(3))});
    // add puts each formula in column 1 of its row with the newest index, so formula i sits in row
    // i; later checks rely on that.
    const auto add = [&s](uint16_t row, std::vector<uint8_t> tokens, CCellValue result,
                          std::vector<uint8_t> extra = {}) {
        s.m_formulas.push_back({std::move(tokens), std::move(extra)});
        s.m_cells.push_back(Cell(row, 1, std::move(result), uint32_t(s.m_formulas.size() - 1)));
    };
    // =A1+A2: tRefV A1, tRefV A2, tAdd
    add(0, Tokens({0x44, 0, 0, 0, 0xC0, 0x44, 1, 0, 0, 0xC0, 0x03}), Num(3));
    // =SUM(A1:A3): tAreaR A1:A3, tFuncVarV 1 argument SUM
    add(1, Tokens({0x25, 0, 0, 2, 0, 0, 0xC0, 0, 0xC0, 0x42, 1, 4, 0}), Num(6));
    // ="ab"&"cd": tStr, tStr, tConcat
    add(2, Tokens({0x17, 2, 0, 'a', 'b', 0x17, 2, 0, 'c', 'd', 0x08}), Text("abcd"));
    // =1/0: tInt, tInt, tDiv
    add(3, Tokens({0x1E, 1, 0, 0x1E, 0, 0, 0x06}), CCellValue::Error(0x07));
    // =A1<A2: tRefV, tRefV, tLT
    add(4, Tokens({0x44, 0, 0, 0, 0xC0, 0x44, 1, 0, 0, 0xC0, 0x09}), CCellValue::Boolean(true));
    // =REPT("\u4e2d",30000): a 60000-byte result in STRING and its CONTINUE records
    add(5, Tokens({0x17, 1, 1, 0x2D, 0x4E, 0x1E, 0x30, 0x75, 0x41, 0x1E, 0x00}),
        Text(Repeat("\u4e2d", 30000)));
    // =SUM({1,2;3,4}): tArrayA with its constant in the extra data, tFuncVarV SUM
    std::vector<uint8_t> constant = {1, 1, 0};  // two columns, two rows
    for (const double v : {1.0, 2.0, 3.0, 4.0}) {
        constant.push_back(0x01);
        const std::vector<uint8_t> bytes = F64Bytes(v);
        constant.insert(constant.end(), bytes.begin(), bytes.end());
    }
    // The constant goes in the formula's extra data, which follows the tokens in the record.
    add(6, Tokens({0x60, 0, 0, 0, 0, 0, 0, 0, 0x42, 1, 4, 0}), Num(10), constant);
    // =Data!A1: tRef3dV through EXTERNSHEET entry 0
    add(7, Tokens({0x5A, 0, 0, 0, 0, 0, 0xC0}), Text("from data"));
    // ="": an empty text result has no STRING record
    add(8, Tokens({0x17, 0, 0}), Text(""));
    // {=A1:A3*10} over C1:C3: tAreaA, tInt, tMul
    s.m_arrays.push_back({0,
                          2,
                          2,
                          2,
                          {Tokens({0x65, 0, 0, 2, 0, 0, 0xC0, 0, 0xC0, 0x1E, 10, 0, 0x05}), {}},
                          {{2, 2, Num(30)}, {0, 2, Num(10)}, {1, 2, Num(20)}}});
    // {=A1:A2&"x"} over D1:D2: text results, each with its STRING record after the cell
    s.m_arrays.push_back({0,
                          1,
                          3,
                          3,
                          {Tokens({0x65, 0, 0, 1, 0, 0, 0xC0, 0, 0xC0, 0x17, 1, 0, 'x', 0x08}), {}},
                          {{0, 3, Text("1x")}, {1, 3, Text("2x")}}});
    CXlsWorkbook book = Book({s, Sheet("Data", {Cell(0, 0, Text("from data"))})});
    // Extern sheet entry 0, which =Data!A1 uses, names the second sheet, Data. The refusal test
    // shows that a one-sheet book refuses an entry reaching index 1.
    book.m_externSheets.push_back({1, 1});
    return book;
}

TEST(XlsWriter, FormulaResultsAndArrayCellsReadBack) {
    const CXlsWorkbook book = FormulaBook();
    // Nine rows, from the formulas in B1:B9, and four columns, A to D.
    std::vector<std::string> expected = {SheetLine("Calc", 9, 4)};
    const std::vector<CXlsCell>& cells = book.m_sheets[0].m_cells;
    const std::vector<std::vector<std::string>> arrays = {
        {CellLine(0, 2, Num(10)), CellLine(0, 3, Text("1x"))},
        {CellLine(1, 2, Num(20)), CellLine(1, 3, Text("2x"))},
        {CellLine(2, 2, Num(30))}};
    // For each row come the plain cells in the order they were added, A before B, then that row's
    // array cells in columns C and D.
    for (uint16_t row = 0; row < 9; ++row) {
        for (const CXlsCell& c : cells)
            if (c.m_nRow == row)
                expected.push_back(CellLine(c.m_nRow, c.m_nCol, c.m_value, c.m_nFormula != XLS_NO_FORMULA));
        if (row < arrays.size()) expected.insert(expected.end(), arrays[row].begin(), arrays[row].end());
    }
    expected.push_back(SheetLine("Data", 1, 1));
    expected.push_back(CellLine(0, 0, Text("from data")));
    EXPECT_EQ(WriteAndDump(book), expected);
}

TEST(XlsWriter, FormulaRecordsCarryTokensFlagsAndTheirFollowers) {
    const CXlsWorkbook book = FormulaBook();
    const std::vector<uint8_t> stream = Stream(book);
    CheckStructure(stream, 2);
    const CWalk w(stream);
    const auto& recs = w.Recs();
    const CXlsSheet& sheet = book.m_sheets[0];
    size_t plain = 0, exps = 0;
    for (const size_t f : w.All(REC_FORMULA)) {
        const Rec& rec = recs[f];
        const uint16_t row = rec.U16(0), col = rec.U16(2);
        // Every FORMULA uses the default cell format.
        EXPECT_EQ(rec.U16(4), XF_DEFAULT_CELL);
        EXPECT_EQ(rec.U16(14) & FORMULA_ALWAYS_CALC, FORMULA_ALWAYS_CALC)
            << "readers must calculate it again";
        const std::span<const uint8_t> tokens = rec.data.subspan(22);
        // Byte 20 holds the token length. Extra data follows the tokens, and only the plain
        // formulas in column 1 have any.
        ASSERT_EQ(tokens.size(), rec.U16(20) + (col == 1 ? sheet.m_formulas[row].m_extra.size() : 0));
        size_t next = f + 1;
        if (tokens[0] == PTG_EXP) {
            ++exps;
            // Array 0 covers column C and array 1 column D, hence col - 2.
            const CXlsArrayFormula& a = sheet.m_arrays[col - 2];
            // A tExp token is 5 bytes: the token, then the first row and the first column of its
            // array.
            EXPECT_EQ(tokens.size(), 5u);
            EXPECT_EQ(LoadU16At(tokens, 1), a.m_nFirstRow);
            EXPECT_EQ(LoadU16At(tokens, 3), a.m_nFirstCol);
            // Only the range's top-left cell is followed by ARRAY, which holds the shared tokens
            // from byte 14.
            if (row == a.m_nFirstRow) {
                const Rec& array = recs[next++];
                ASSERT_EQ(array.type, REC_ARRAY) << "the range's first cell is followed by its ARRAY";
                EXPECT_EQ(array.U16(0), a.m_nFirstRow);
                EXPECT_EQ(array.U16(2), a.m_nLastRow);
                EXPECT_EQ(array.data[4], a.m_nFirstCol);
                EXPECT_EQ(array.data[5], a.m_nLastCol);
                EXPECT_EQ(array.U16(6) & FORMULA_ALWAYS_CALC, FORMULA_ALWAYS_CALC);
                EXPECT_TRUE(std::ranges::equal(array.data.subspan(14), a.m_formula.m_tokens));
            }
        } else {
            ++plain;
            const CXlsFormula& formula = sheet.m_formulas[row];
            EXPECT_TRUE(std::ranges::equal(tokens.first(formula.m_tokens.size()), formula.m_tokens)) << row;
            EXPECT_TRUE(std::ranges::equal(tokens.subspan(formula.m_tokens.size()), formula.m_extra)) << row;
        }
        // The test reads byte 6 equal to 0, with 0xFFFF at byte 12, as a text result that needs a
        // STRING record next. The ="" cell must be marked another way, since it has none.
        const bool textResult = rec.data[6] == 0 && rec.U16(12) == 0xFFFF;
        EXPECT_EQ(recs[next].type == REC_STRING, textResult) << "row " << row << " col " << col;
    }
    EXPECT_EQ(plain, sheet.m_formulas.size());
    // Five array cells: three in C1:C3 and two in D1:D2.
    EXPECT_EQ(exps, 5u);
    const std::vector<size_t> externs = w.All(REC_EXTERNSHEET);
    ASSERT_EQ(externs.size(), 1u);
    // EXTERNSHEET follows a SUPBOOK whose first field equals the book's two sheets.
    EXPECT_EQ(recs[externs[0] - 1].type, REC_SUPBOOK);
    EXPECT_EQ(recs[externs[0] - 1].U16(0), 2u);
}

/// The units of the string at the start of a STRING record, following its CONTINUE records.
std::u16string StringRecordText(const std::vector<Rec>& recs, size_t at) {
    std::u16string text;
    // A STRING record's data starts with a 2-byte count of UTF-16 units, then the option byte;
    // every CONTINUE starts with an option byte of its own.
    const size_t chars = recs[at].U16(0);
    size_t offset = 2;
    while (text.size() < chars && at < recs.size()) {
        // Each record's option byte sets its width, so a text may switch from 8-bit to 16-bit at a
        // record boundary.
        const bool wide = (recs[at].data[offset] & 1) != 0;
        for (++offset; offset < recs[at].data.size() && text.size() < chars; offset += wide ? 2 : 1)
            text.push_back(wide ? char16_t(recs[at].U16(offset)) : char16_t(recs[at].data[offset]));
        // Every record must end on a whole character.
        EXPECT_EQ(offset, recs[at].data.size()) << "a character split between records";
        if (text.size() < chars) {
            EXPECT_EQ(recs[++at].type, REC_CONTINUE);
        }
        // In a CONTINUE record the option byte is at offset 0.
        offset = 0;
    }
    return text;
}

TEST(XlsWriter, FormulaTextResultsKeepEveryUtf16UnitOverContinueRecords) {
    // Sizes sit near the 32767-unit limit: 16383 emoji are 32766 UTF-16 units.
    const std::vector<std::string> TEXTS = {
        "\U0001F600",
        "a\U0001F600b",
        Repeat("\U0001F600", 16383),
        Repeat("\u00e9", 32767),
        Repeat("x", 8220) + "\u4e2d" + Repeat("y", 20000),  // turns 16-bit just where a record fills
        Repeat("z", 8221) + "\U0001F600",                   // a surrogate pair across a boundary
    };
    CXlsSheet sheet = Sheet("S");
    // Formula 0 is =1; the texts are only its cached results.
    sheet.m_formulas.push_back({Tokens({0x1E, 0x01, 0x00}), {}});
    for (size_t i = 0; i < TEXTS.size(); ++i)
        sheet.m_cells.push_back(Cell(uint16_t(i), 0, Text(TEXTS[i]), 0));
    const std::vector<uint8_t> stream = Stream(Book({sheet}));
    CheckStructure(stream, 1);
    const CWalk w(stream);
    const std::vector<size_t> strings = w.All(REC_STRING);
    ASSERT_EQ(strings.size(), TEXTS.size());
    for (size_t i = 0; i < TEXTS.size(); ++i) {
        std::u16string want;
        Utf8ToUtf16(TEXTS[i], want);
        // Each STRING record directly follows its FORMULA.
        EXPECT_EQ(w.Recs()[strings[i] - 1].type, REC_FORMULA);
        // Comparing UTF-16 units shows that both halves of every surrogate pair survive.
        EXPECT_TRUE(StringRecordText(w.Recs(), strings[i]) == want) << i;
    }
}

// ---------------------------------------------------------------------------------------
// Numbers: RK when exact

TEST(XlsWriter, RkOnlyWhenItGivesTheNumberBackExactly) {
    constexpr struct {
        double value;
        bool rk;
        uint32_t want;
    } CASES[] = {
        {0, true, 0x00000002},          {1, true, 0x00000006},
        {-1, true, 0xFFFFFFFE},         {536870911, true, 0x7FFFFFFE},
        {-536870912, true, 0x80000002}, {0.01, true, 0x00000007},
        {1.5, true, 0x3FF80000},        {-0.0, true, 0x80000000},
        {1.23, true, 0x000001EF},       {536870912, true, 0x41C00000},
        {0.1, true, 0x0000002B},        {1.0 / 3, false, 0},
        {123456789.123, false, 0},      {1e300, false, 0},
    };
    for (const auto& c : CASES) {
        const std::optional<uint32_t> rk = EncodeRk(c.value);
        // A value RK cannot give back bit for bit, such as 1/3, must get no encoding.
        ASSERT_EQ(rk.has_value(), c.rk) << c.value;
        if (!rk) continue;
        EXPECT_EQ(*rk, c.want) << std::hex << c.value;
        // Comparing bit patterns rather than doubles makes -0.0 differ from 0, which == would
        // accept.
        EXPECT_EQ(std::bit_cast<uint64_t>(DecodeRk(*rk)), std::bit_cast<uint64_t>(c.value)) << c.value;
    }
}

// ---------------------------------------------------------------------------------------
// Refusals

TEST(XlsWriter, RefusesWhatTheFormatCannotHoldAndWritesNothing) {
    // Each case starts from a one-sheet book with a number in A1 and applies its change.
    const auto with = [](auto change) {
        CXlsWorkbook book = Book({Sheet("S", {Cell(0, 0, Num(1))})});
        change(book);
        return book;
    };
    const auto& sheet0 = [](CXlsWorkbook& b) -> CXlsSheet& { return b.m_sheets[0]; };
    const struct {
        const char* name;
        CXlsWorkbook book;
        XlsError want;
    } CASES[] = {
        {"no sheet", CXlsWorkbook{}, XLS_SHEET_COUNT},
        {"empty name", with([&](CXlsWorkbook& b) { sheet0(b).m_name = ""; }), XLS_BAD_SHEET_NAME},
        {"32 characters", with([&](CXlsWorkbook& b) { sheet0(b).m_name = Repeat("\u00e9", 32); }),
         XLS_BAD_SHEET_NAME},
        {"bracket", with([&](CXlsWorkbook& b) { sheet0(b).m_name = "a[1]"; }), XLS_BAD_SHEET_NAME},
        {"column 256", with([&](CXlsWorkbook& b) { sheet0(b).m_cells.push_back(Cell(1, 256, Num(1))); }),
         XLS_CELL_OUT_OF_RANGE},
        {"same cell twice", with([&](CXlsWorkbook& b) { sheet0(b).m_cells.push_back(Cell(0, 0, Num(2))); }),
         XLS_DUPLICATE_CELL},
        {"cell inside an array", with([&](CXlsWorkbook& b) {
             // The array over A1:A2 takes the place of A1's plain cell.
             sheet0(b).m_arrays.push_back({0, 1, 0, 0, {Tokens({0x1E, 1, 0}), {}}, {}});
         }),
         XLS_DUPLICATE_CELL},
        {"array inside out", with([&](CXlsWorkbook& b) {
             // First row 5 comes after last row 4.
             sheet0(b).m_arrays.push_back({5, 4, 0, 0, {Tokens({0x1E, 1, 0}), {}}, {}});
         }),
         XLS_CELL_OUT_OF_RANGE},
        {"array result outside its range", with([&](CXlsWorkbook& b) {
             // A result at row 7 falls outside rows 5 to 6.
             sheet0(b).m_arrays.push_back({5, 6, 0, 0, {Tokens({0x1E, 1, 0}), {}}, {{7, 0, Num(1)}}});
         }),
         XLS_BAD_ARRAY},
        {"array result not storable", with([&](CXlsWorkbook& b) {
             // HUGE_VAL is infinity, which the refusal of infinite values also covers for array
             // results.
             sheet0(b).m_arrays.push_back({5, 6, 0, 0, {Tokens({0x1E, 1, 0}), {}}, {{6, 0, Num(HUGE_VAL)}}});
         }),
         XLS_BAD_VALUE},
        {"arrays overlapping", with([&](CXlsWorkbook& b) {
             sheet0(b).m_arrays.push_back({5, 9, 3, 4, {Tokens({0x1E, 1, 0}), {}}, {}});
             // The second array, row 9 columns 0 to 3, shares row 9 column 3 with the first.
             sheet0(b).m_arrays.push_back({9, 9, 0, 3, {Tokens({0x1E, 1, 0}), {}}, {}});
         }),
         XLS_DUPLICATE_CELL},
        {"infinite", with([&](CXlsWorkbook& b) { sheet0(b).m_cells[0].m_value = Num(HUGE_VAL); }),
         XLS_BAD_VALUE},
        {"not a number", with([&](CXlsWorkbook& b) {
             sheet0(b).m_cells[0].m_value = Num(std::numeric_limits<double>::quiet_NaN());
         }),
         XLS_BAD_VALUE},
        {"unknown error",
         with([&](CXlsWorkbook& b) { sheet0(b).m_cells[0].m_value = CCellValue::Error(0x08); }),
         XLS_BAD_VALUE},
        {"text of 32768",
         with([&](CXlsWorkbook& b) { sheet0(b).m_cells[0].m_value = Text(Repeat("a", 32768)); }),
         XLS_TEXT_TOO_LONG},
        {"16384 emoji",
         with([&](CXlsWorkbook& b) { sheet0(b).m_cells[0].m_value = Text(Repeat("\U0001F600", 16384)); }),
         XLS_TEXT_TOO_LONG},
        {"formula index", with([&](CXlsWorkbook& b) { sheet0(b).m_cells[0].m_nFormula = 0; }),
         XLS_BAD_FORMULA},
        {"formula too long", with([&](CXlsWorkbook& b) {
             // 8203 token bytes plus 22 fixed bytes make 8225, one more than the 8224 the edge
             // case below accepts.
             sheet0(b).m_formulas.push_back({std::vector<uint8_t>(8203, 0x03), {}});
             sheet0(b).m_cells[0].m_nFormula = 0;
         }),
         XLS_BAD_FORMULA},
        {"more cells than a stream of 4 GB holds", with([&](CXlsWorkbook& b) {
             // Nine array formulas over whole sheets: 151 million FORMULA records of 31 bytes.
             for (int i = 0; i < 9; ++i) {
                 b.m_sheets.push_back(Sheet("A" + std::to_string(i)));
                 // 9 × 65536 × 256 is about 151 million cells; at 31 bytes each that is about 4.7
                 // billion bytes, past the 4294967296 that 32-bit offsets reach.
                 b.m_sheets.back().m_arrays.push_back({0, 65535, 0, 255, {Tokens({0x1E, 1, 0}), {}}, {}});
             }
         }),
         XLS_TOO_LARGE},
        {"extern sheet missing", with([&](CXlsWorkbook& b) {
             // The book has one sheet, index 0, so an entry reaching sheet 1 has nothing to refer
             // to.
             b.m_externSheets.push_back({0, 1});
         }),
         XLS_BAD_EXTERN_SHEET},
    };
    CScratchDir dir;
    for (const auto& c : CASES) {
        // Every case writes to the same name, and each must leave no file.
        EXPECT_EQ(WriteXlsFile(dir.File("refused.xls"), c.book), c.want) << c.name;
        EXPECT_FALSE(FileExists(dir.File("refused.xls"))) << c.name;
    }
    // The limits themselves are accepted.
    const CXlsWorkbook edge = with([](CXlsWorkbook& b) {
        // 31 characters of two UTF-8 bytes each pass, so the name limit counts characters, not
        // bytes.
        b.m_sheets[0].m_name = Repeat("\u00e9", 31);
        // 16383 emoji are 32766 UTF-16 units, one pair below the 16384 that are refused.
        b.m_sheets[0].m_cells.push_back(Cell(65535, 255, Text(Repeat("\U0001F600", 16383))));
        // A FORMULA record of 8224 bytes: 22 in front of the tokens.
        b.m_sheets[0].m_formulas.push_back({std::vector<uint8_t>(8202, 0x03), {}});
        b.m_sheets[0].m_cells[0].m_nFormula = 0;
    });
    EXPECT_EQ(WriteXlsFile(dir.File("edge.xls"), edge), XLS_OK);
}

TEST(XlsWriter, UnwritablePathAndFullDiskAreReported) {
    CScratchDir dir;
    // The folder missing does not exist, so the file cannot be created.
    EXPECT_EQ(WriteXlsFile(dir.File("missing/book.xls"), Book({Sheet("S")})), XLS_WRITE_FAILED);
    // A device that is always full refuses the stream as soon as it leaves the buffer; the
    // writer stops there rather than make the rest of 16 million array cells for nothing.
    CXlsSheet whole = Sheet("S");
    whole.m_arrays.push_back({0, 65535, 0, 255, {Tokens({0x1E, 1, 0}), {}}, {}});
    // Every write to /dev/full fails with no space left on the device.
    EXPECT_EQ(WriteXlsFile("/dev/full", Book({whole})), XLS_WRITE_FAILED);
}

}  // namespace
