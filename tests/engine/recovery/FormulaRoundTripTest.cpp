// Formulas Excel wrote, rendered to text, parsed and compiled back: the tokens must come out
// as Excel's own, so a saved workbook computes what the damaged one computed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "common/ByteOrder.h"
#include "common/EngineError.h"
#include "recovery/FieldRead.h"
#include "recovery/FormulaRender.h"
#include "recovery/RecordReader.h"
#include "recovery/TextCodec.h"
#include "storage/FileEx.h"
#include "storage/WorkbookStream.h"
#include "support/TestFiles.h"
#include "writer/formula/FormulaCompiler.h"
#include "writer/formula/FormulaParser.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t REC_BOF8 = 0x0809;
constexpr uint16_t REC_FILEPASS = 0x002F;
constexpr uint16_t BIFF8_VERSION = 0x0600;

// ---- Which files Excel wrote ---------------------------------------------------------------

/// The writer fields of a BIFF8 workbook globals BOF record.
struct BofStamp {
    uint16_t build = 0;
    uint16_t year = 0;
    uint32_t historyFlags = 0;
    bool operator==(const BofStamp&) const = default;
};

// Stamps of writers that copy Excel's file-history flags: WPS Office, and Gnumeric (whose
// flags and build are those of an Excel 2000 file).
constexpr BofStamp BORROWED_STAMPS[] = {{3515, 1997, 0x000180C1}, {10101, 1997, 0x000080C9}};

/// The stamp of the BOF record that opens a BIFF8 stream; none for any other stream.
std::optional<BofStamp> ReadBofStamp(std::span<const uint8_t> stream) {
    if (stream.size() < 20 || LoadU16At(stream, 0) != REC_BOF8 || LoadU16At(stream, 2) < 16 ||
        LoadU16At(stream, 4) != BIFF8_VERSION)
        return std::nullopt;
    return BofStamp{LoadU16At(stream, 8), LoadU16At(stream, 10), LoadU32At(stream, 12)};
}

/// Excel records in the BOF's file-history flags which Excel versions and platforms saved the
/// workbook; LibreOffice, xlwt, JExcelAPI and PHPExcel leave them zero. Writers that copy
/// Excel's flags are known by their stamp, by the corpus notes ("written by"), or by IF calls
/// without the tAttrIf jump Excel always puts in front of their second argument.
bool ExcelWrote(const BofStamp& bof, const std::string& notes, bool foreignIf) {
    if (bof.historyFlags == 0 || foreignIf) return false;
    if (std::find(std::begin(BORROWED_STAMPS), std::end(BORROWED_STAMPS), bof) != std::end(BORROWED_STAMPS))
        return false;
    return notes.find("written by") == std::string::npos;
}

/// The corpus notes by file: column "notes" of MANIFEST.tsv, keyed by column "path".
std::map<std::string, std::string> CorpusNotes() {
    const Bytes bytes = ReadBytes(CorpusDir() + "/MANIFEST.tsv");
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::map<std::string, std::string> notes;
    std::string line;
    std::vector<std::string> header;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
        if (header.empty()) {
            header = cells;
            continue;
        }
        const auto notesAt = std::find(header.begin(), header.end(), "notes") - header.begin();
        if (!cells.empty() && size_t(notesAt) < cells.size()) notes[cells[0]] = cells[size_t(notesAt)];
    }
    return notes;
}

// ---- Token walk ----------------------------------------------------------------------------

constexpr uint8_t PTG_STR = 0x17, PTG_ATTR = 0x19;
constexpr uint8_t ATTR_VOLATILE = 0x01, ATTR_IF = 0x02, ATTR_CHOOSE = 0x04, ATTR_GOTO = 0x08, ATTR_SUM = 0x10;
constexpr uint8_t ATTR_SPACE = 0x40;
constexpr uint8_t PTG_ARRAY = 0x20, PTG_FUNC_VAR = 0x22, PTG_MEM_AREA = 0x26, PTG_MEM_FUNC = 0x29;
constexpr uint16_t FUNC_IF = 1;

/// BIFF8 token sizes, operands included, by token id without its class; 0 for ids that need
/// reading (tStr, tAttr) or that no Excel cell formula holds here.
constexpr std::array<uint8_t, 0x40> TOKEN_SIZES = [] {
    std::array<uint8_t, 0x40> sizes{};
    for (uint8_t id = 0x03; id <= 0x16; ++id) sizes[id] = 1;
    const std::pair<uint8_t, uint8_t> fixed[] = {
        {0x01, 5}, {0x02, 5}, {0x1C, 2}, {0x1D, 2}, {0x1E, 3}, {0x1F, 9}, {0x20, 8},  {0x21, 3}, {0x22, 4},
        {0x23, 5}, {0x24, 5}, {0x25, 9}, {0x26, 7}, {0x27, 7}, {0x28, 7}, {0x29, 3},  {0x2A, 5}, {0x2B, 9},
        {0x2C, 5}, {0x2D, 9}, {0x2E, 3}, {0x2F, 3}, {0x39, 7}, {0x3A, 7}, {0x3B, 11}, {0x3C, 7}, {0x3D, 11}};
    for (const auto& [id, size] : fixed) sizes[id] = size;
    return sizes;
}();

/// The token id with the class bits taken off.
uint8_t BaseId(uint8_t id) {
    return id >= 0x40 ? uint8_t((id & 0x1F) | 0x20) : id;
}

/// The size of the token at `at`, or 0 when it cannot be measured.
size_t TokenSize(std::span<const uint8_t> rgce, size_t at) {
    const uint8_t id = BaseId(rgce[at]);
    if (id == PTG_STR) {
        if (at + 3 > rgce.size()) return 0;
        return 3 + size_t(rgce[at + 1]) * ((rgce[at + 2] & 1) != 0 ? 2 : 1);
    }
    if (id == PTG_ATTR) {
        if (at + 4 > rgce.size()) return 0;
        return (rgce[at + 1] & ATTR_CHOOSE) != 0 ? 4 + 2 * (size_t(LoadU16At(rgce, at + 2)) + 1) : 4;
    }
    return id < TOKEN_SIZES.size() ? TOKEN_SIZES[id] : 0;
}

/// One array constant from the extra data at `at`, the 7 unused bytes behind each boolean and
/// error value zeroed (Excel leaves whatever they held); none when it does not fit.
std::optional<Bytes> ArrayConstant(std::span<const uint8_t> rgcb, size_t at) {
    if (at + 3 > rgcb.size()) return std::nullopt;
    const size_t count = (size_t(rgcb[at]) + 1) * (size_t(LoadU16At(rgcb, at + 1)) + 1);
    Bytes constant(rgcb.begin() + long(at), rgcb.begin() + long(at + 3));
    for (size_t i = 0, pos = at + 3; i < count; ++i) {
        if (pos + 4 > rgcb.size()) return std::nullopt;
        size_t size = 9;
        if (rgcb[pos] == 0x02)
            size = 4 + size_t(LoadU16At(rgcb, pos + 1)) * ((rgcb[pos + 3] & 1) != 0 ? 2 : 1);
        if (pos + size > rgcb.size()) return std::nullopt;
        constant.insert(constant.end(), rgcb.begin() + long(pos), rgcb.begin() + long(pos + size));
        if (rgcb[pos] == 0x04 || rgcb[pos] == 0x10) std::fill(constant.end() - 7, constant.end(), 0);
        pos += size;
    }
    return constant;
}

/// A token array with the differences that carry no meaning taken out: the tokens one by one
/// (each tArray followed by its constant from the extra data), and the volatile mark.
struct NormalForm {
    std::vector<Bytes> tokens;
    bool isVolatile = false;
    bool operator==(const NormalForm&) const = default;
};

/// Tokens that change nothing Excel computes:
/// - tAttrSpace: white space, which the renderer drops;
/// - tAttrVolatile: only its presence matters, checked apart from its place;
/// - tMemArea, tMemNoMem, tMemErr, tMemFunc: Excel's cache of the extent of the reference
///   expression that follows them; Excel evaluates that expression either way.
bool IsMeaningless(std::span<const uint8_t> token) {
    const uint8_t id = BaseId(token[0]);
    if (id >= PTG_MEM_AREA && id <= PTG_MEM_FUNC) return true;
    return id == PTG_ATTR && (token[1] & (ATTR_SPACE | ATTR_VOLATILE)) != 0;
}

/// A position in the token array minus the bytes of the meaningless tokens in front of it.
size_t KeptPosition(const std::vector<std::pair<size_t, size_t>>& dropped, size_t position) {
    size_t kept = position;
    for (const auto& [at, size] : dropped) {
        if (at < position) kept -= std::min(size, position - at);
    }
    return kept;
}

/// Rewrites the jump distances of tAttrIf, tAttrGoto and tAttrChoose as distances between
/// kept tokens, so a jump still lands where it landed once the meaningless tokens are gone.
void ShiftJumps(Bytes& token, size_t at, const std::vector<std::pair<size_t, size_t>>& dropped) {
    if (token[0] != PTG_ATTR || (token[1] & (ATTR_IF | ATTR_GOTO | ATTR_CHOOSE)) == 0) return;
    const size_t from = at + 4;
    const auto shift = [&](size_t field) {
        const size_t distance = LoadU16At(token, field);
        StoreU16(std::span<uint8_t, 2>(&token[field], 2),
                 uint16_t(KeptPosition(dropped, from + distance) - KeptPosition(dropped, from)));
    };
    if ((token[1] & ATTR_CHOOSE) == 0) return shift(2);
    for (size_t field = 4; field + 2 <= token.size(); field += 2) shift(field);
}

/// The normal form of rgce and rgcb; none when the tokens cannot be measured.
std::optional<NormalForm> Normalise(std::span<const uint8_t> rgce, std::span<const uint8_t> rgcb) {
    std::vector<std::pair<size_t, size_t>> places, dropped;
    for (size_t at = 0; at < rgce.size();) {
        const size_t size = TokenSize(rgce, at);
        if (size == 0 || at + size > rgce.size()) return std::nullopt;
        places.emplace_back(at, size);
        if (IsMeaningless(rgce.subspan(at, size))) dropped.emplace_back(at, size);
        at += size;
    }
    NormalForm form;
    size_t extra = 0;
    for (const auto& [at, size] : places) {
        const std::span<const uint8_t> token = rgce.subspan(at, size);
        const uint8_t id = BaseId(token[0]);
        if (id == PTG_MEM_AREA) {  // its rectangles: a count, then 8 bytes each
            if (extra + 2 > rgcb.size()) return std::nullopt;
            extra += 2 + 8 * size_t(LoadU16At(rgcb, extra));
        }
        if (id == PTG_ATTR && (token[1] & ATTR_VOLATILE) != 0) form.isVolatile = true;
        if (IsMeaningless(token)) continue;
        Bytes kept(token.begin(), token.end());
        ShiftJumps(kept, at, dropped);
        if (id == PTG_ATTR && (token[1] & ATTR_SUM) != 0) kept[2] = kept[3] = 0;  // unused
        if (id == PTG_ARRAY) {
            std::fill(kept.begin() + 1, kept.end(), 0);  // 7 bytes Excel leaves unused
            const std::optional<Bytes> constant = ArrayConstant(rgcb, extra);
            if (!constant) return std::nullopt;
            kept.insert(kept.end(), constant->begin(), constant->end());
            extra += constant->size();
        }
        form.tokens.push_back(std::move(kept));
    }
    if (extra > rgcb.size()) return std::nullopt;
    return form;
}

// ---- Naming differences --------------------------------------------------------------------

/// Token names by id without class, for the report.
constexpr const char* TOKEN_NAMES[0x40] = {
    "?",         "tExp",     "tTbl",     "tAdd",     "tSub",      "tMul",       "tDiv",      "tPower",
    "tConcat",   "tLT",      "tLE",      "tEQ",      "tGE",       "tGT",        "tNE",       "tIsect",
    "tUnion",    "tRange",   "tUplus",   "tUminus",  "tPercent",  "tParen",     "tMissArg",  "tStr",
    "tExtend",   "tAttr",    "?",        "?",        "tErr",      "tBool",      "tInt",      "tNum",
    "tArray",    "tFunc",    "tFuncVar", "tName",    "tRef",      "tArea",      "tMemArea",  "tMemErr",
    "tMemNoMem", "tMemFunc", "tRefErr",  "tAreaErr", "tRefN",     "tAreaN",     "tMemAreaN", "tMemNoMemN",
    "?",         "?",        "?",        "?",        "?",         "?",          "?",         "?",
    "?",         "tNameX",   "tRef3d",   "tArea3d",  "tRefErr3d", "tAreaErr3d", "?",         "?"};

/// A token's name with its class (R, V or A) where it has one.
std::string TokenName(std::span<const uint8_t> token) {
    const uint8_t id = token[0];
    std::string name = TOKEN_NAMES[BaseId(id)];
    if (id >= 0x20) name += "RVA"[(id >> 5) - 1];
    if (BaseId(id) == PTG_ATTR) name += "(" + Hex(token.subspan(1, 1)) + ")";
    return name;
}

/// What kind of difference the first unequal token shows, Excel's side first.
std::string DifferenceKind(const NormalForm& excel, const NormalForm& ours) {
    if (excel.isVolatile != ours.isVolatile) return "volatile mark";
    const size_t n = std::min(excel.tokens.size(), ours.tokens.size());
    for (size_t i = 0; i < n; ++i) {
        const Bytes& a = excel.tokens[i];
        const Bytes& b = ours.tokens[i];
        if (a == b) continue;
        if (a[0] != b[0] && BaseId(a[0]) == BaseId(b[0]) &&
            std::equal(a.begin() + 1, a.end(), b.begin() + 1, b.end()))
            return "class " + TokenName(a) + " vs " + TokenName(b);
        if (a[0] == b[0]) return "operands of " + TokenName(a);
        return "token " + TokenName(a) + " vs " + TokenName(b);
    }
    return "token count";
}

// ---- The sweep -----------------------------------------------------------------------------

/// Figures of the round trip, and one example of each kind of difference.
struct TripFigures {
    size_t files = 0, otherWriters = 0, compared = 0, identical = 0, arrays = 0, identicalArrays = 0,
           leftOut = 0, otherVersion = 0, unmeasured = 0;
    std::map<std::string, size_t> kinds;
    std::map<std::string, std::string> examples;

    void Differ(const std::string& kind, const std::string& example) {
        if (kinds[kind]++ == 0) examples[kind] = example;
    }
};

/// One FORMULA or ARRAY record's formula: where cce stands, and the record's whole data.
struct StoredFormula {
    std::span<const uint8_t> data;
    size_t cceAt;
    FormulaKind kind;
};

/// The version whose token layout the renderer finds to fit the formula exactly, trying the
/// newest first as the record handlers do; the rendering is kept for version 80.
std::optional<uint8_t> ProbeVersion(CFileEx& rd, uint32_t cceAt, uint32_t length, RenderedFormula& out) {
    CTextCodec codec;
    for (const BiffVersion version : BIFF_TRY_ORDER) {
        rd.Seek(cceAt, CFileEx::SEEK_FROM_START);
        CRecordReader formula(rd, {REC_FORMULA, uint16_t(length)});
        RenderedFormula rendering;
        if (!RenderFormula(formula, version, rendering, 0, 0, codec) || !formula.AtEnd()) continue;
        out = rendering;
        return version;
    }
    return std::nullopt;
}

/// Renders, parses and compiles one formula and compares the result with Excel's bytes.
void TripFormula(CFileEx& rd, uint32_t dataStart, const StoredFormula& f, const std::string& file,
                 TripFigures& figures) {
    RenderedFormula rendered;
    const auto version =
        ProbeVersion(rd, uint32_t(dataStart + f.cceAt), uint32_t(f.data.size() - f.cceAt), rendered);
    if (version != BIFF_80) {
        figures.Differ("probe picked another version", file + ": " + Hex(f.data.subspan(f.cceAt)));
        ++figures.otherVersion;
        return;
    }
    if (rendered.leftOutOperand) {
        ++figures.leftOut;
        return;
    }
    const size_t cce = LoadU16At(f.data, f.cceAt);
    const auto excel = Normalise(f.data.subspan(f.cceAt + 2, cce), f.data.subspan(f.cceAt + 2 + cce));
    if (!excel) {
        ++figures.unmeasured;
        return;
    }
    ++figures.compared;
    const bool array = f.kind == FormulaKind::Array;
    figures.arrays += array ? 1 : 0;
    CompiledFormula compiled;
    try {
        compiled = CompileFormula(CFormulaParser::Parse(rendered.text), f.kind);
    } catch (const CEngineException& e) {
        return figures.Differ("refused", file + ": " + rendered.text + ": " + e.what());
    }
    const auto ours = Normalise(compiled.rgce, compiled.rgcb);
    if (ours && *ours == *excel) {
        ++figures.identical;
        figures.identicalArrays += array ? 1 : 0;
        return;
    }
    const std::string kind = ours ? DifferenceKind(*excel, *ours) : "our tokens unmeasurable";
    figures.Differ(kind, file + ": " + rendered.text + "\n      excel " + Hex(f.data.subspan(f.cceAt + 2)) +
                             "\n      ours  " + Hex(compiled.rgce) + (compiled.rgcb.empty() ? "" : " | ") +
                             Hex(compiled.rgcb));
}

/// The formula a record holds: FORMULA records other than a lone tExp or tTbl, and ARRAY.
std::optional<StoredFormula> FormulaOf(uint16_t type, std::span<const uint8_t> data) {
    const bool formula = type == REC_FORMULA, array = type == REC_ARRAY;
    const size_t cceAt = formula ? 20 : 12;
    if ((!formula && !array) || data.size() < cceAt + 3) return std::nullopt;
    const size_t cce = LoadU16At(data, cceAt);
    if (cce + cceAt + 2 > data.size()) return std::nullopt;
    const uint8_t first = data[cceAt + 2];
    if (formula && cce == 5 && (first == 0x01 || first == 0x02)) return std::nullopt;
    return StoredFormula{data, cceAt, formula ? FormulaKind::Cell : FormulaKind::Array};
}

/// True when the tokens call IF more often than they hold a tAttrIf jump.
bool CallsIfWithoutJump(std::span<const uint8_t> rgce) {
    int calls = 0, jumps = 0;
    for (size_t at = 0, size = 0; at < rgce.size(); at += size) {
        size = TokenSize(rgce, at);
        if (size == 0 || at + size > rgce.size()) return false;
        const uint8_t id = BaseId(rgce[at]);
        if (id == PTG_FUNC_VAR && LoadU16At(rgce, at + 2) == FUNC_IF) ++calls;
        if (id == PTG_ATTR && (rgce[at + 1] & ATTR_IF) != 0) ++jumps;
    }
    return calls > jumps;
}

/// A record of the stream: where its data starts, and the data.
struct StreamRecord {
    uint16_t type;
    uint32_t dataStart;
    std::span<const uint8_t> data;
};

/// The records of a stream by their lengths, up to an encryption record or a cut record.
std::vector<StreamRecord> ReadRecords(std::span<const uint8_t> stream) {
    std::vector<StreamRecord> records;
    for (size_t pos = 0; pos + 4 <= stream.size();) {
        const uint16_t type = LoadU16At(stream, pos), length = LoadU16At(stream, pos + 2);
        if (type == REC_FILEPASS || pos + 4 + length > stream.size()) break;
        records.push_back({type, uint32_t(pos + 4), stream.subspan(pos + 4, length)});
        pos += 4 + length;
    }
    return records;
}

/// Walks the records of a BIFF8 stream and, when Excel wrote it, trips each formula.
void TripStream(const std::string& path, const std::string& file, const std::string& notes,
                TripFigures& figures) {
    const Bytes stream = ReadBytes(path);
    const std::optional<BofStamp> bof = ReadBofStamp(stream);
    if (!bof) return;
    const std::vector<StreamRecord> records = ReadRecords(stream);
    std::vector<std::pair<uint32_t, StoredFormula>> formulas;
    bool foreignIf = false;
    for (const StreamRecord& record : records) {
        const auto f = FormulaOf(record.type, record.data);
        if (!f) continue;
        formulas.emplace_back(record.dataStart, *f);
        foreignIf =
            foreignIf || CallsIfWithoutJump(f->data.subspan(f->cceAt + 2, LoadU16At(f->data, f->cceAt)));
    }
    if (formulas.empty()) return;
    if (!ExcelWrote(*bof, notes, foreignIf)) {
        ++figures.otherWriters;
        return;
    }
    ++figures.files;
    CFileEx rd;
    if (!rd.Open(path)) return;
    for (const auto& [dataStart, f] : formulas) TripFormula(rd, dataStart, f, file, figures);
}

/// True for a compound file; other corpus files are bare BIFF2-BIFF4 streams.
bool IsCompoundFile(const std::string& path) {
    const Bytes bytes = ReadBytes(path);
    return bytes.size() >= 8 && LoadU32At(bytes, 0) == 0xE011CFD0 && LoadU32At(bytes, 4) == 0xE11AB1A1;
}

/// Prints the figures, and each kind of difference with its count and first example.
void PrintFigures(const TripFigures& figures) {
    const size_t differing = figures.compared - figures.identical;
    std::cout << "[ trip     ] " << figures.files << " BIFF8 workbooks with formulas Excel wrote ("
              << figures.otherWriters << " written by other programs passed over), " << figures.compared
              << " formulas compared, " << figures.identical << " identical ("
              << 100.0 * double(figures.identical) / double(std::max<size_t>(1, figures.compared)) << "%), "
              << differing << " differ (ARRAY records: " << figures.identicalArrays << " of "
              << figures.arrays << " identical); " << figures.leftOut << " skipped (operand left out), "
              << figures.otherVersion << " probed as another version, " << figures.unmeasured
              << " with tokens the walk cannot measure\n";
    for (const auto& [kind, count] : figures.kinds)
        std::cout << "[ differ   ] " << count << " x " << kind << "\n      " << figures.examples.at(kind)
                  << "\n";
}

/// "0A 1B" text as bytes.
Bytes FromHex(std::string_view text) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 3)
        bytes.push_back(uint8_t(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// The comparison itself: what it takes out must be only what changes nothing Excel computes.
constexpr struct {
    const char* name;
    const char* excel;
    const char* ours;
    bool same;
} NORMAL_FORMS[] = {
    {"IF(A1, 1): a space inside lengthens the jump",
     "44 00 00 00 C0 19 02 0B 00 19 40 00 01 1E 01 00 19 08 03 00 42 02 01 00",
     "44 00 00 00 C0 19 02 07 00 1E 01 00 19 08 03 00 42 02 01 00", true},
    {"a jump landing elsewhere", "44 00 00 00 C0 19 02 0B 00 1E 01 00 19 08 03 00 42 02 01 00",
     "44 00 00 00 C0 19 02 07 00 1E 01 00 19 08 03 00 42 02 01 00", false},
    {"another token class", "24 00 00 00 C0 41 18 00", "44 00 00 00 C0 41 18 00", false},
    {"volatile mark elsewhere", "41 4A 00 19 01 00 00", "19 01 00 00 41 4A 00", true},
    {"volatile mark missing", "41 4A 00", "19 01 00 00 41 4A 00", false},
    {"tMemFunc in front of a reference expression",
     "24 00 00 00 C0 29 0F 00 25 00 00 02 00 01 C0 01 C0 1E 02 00 22 02 1D 00 11",
     "24 00 00 00 C0 25 00 00 02 00 01 C0 01 C0 1E 02 00 22 02 1D 00 11", true},
    {"tAttrSum's unused data", "25 00 00 01 00 00 C0 00 C0 19 10 5D 00",
     "25 00 00 01 00 00 C0 00 C0 19 10 00 00", true},
    {"another reference", "24 00 00 00 C0", "24 01 00 00 C0", false},
};

TEST(FormulaRoundTrip, ComparisonTakesOutOnlyWhatCarriesNoMeaning) {
    for (const auto& c : NORMAL_FORMS) {
        const Bytes excel = FromHex(c.excel), ours = FromHex(c.ours);
        const auto a = Normalise(excel, {}), b = Normalise(ours, {});
        ASSERT_TRUE(a && b) << c.name;
        EXPECT_EQ(*a == *b, c.same) << c.name;
    }
}

// Array constants: the 7 unused bytes of tArray and of each boolean or error value are Excel's
// leftovers; the values are not.
TEST(FormulaRoundTrip, ArrayConstantsCompareByValue) {
    const Bytes excelTokens = FromHex("60 02 02 00 00 31 00 00"),
                ourTokens = FromHex("60 00 00 00 00 00 00 00");
    const Bytes excelData = FromHex("01 00 00 04 01 00 00 00 31 00 00 00 10 07 00 00 00 31 00 00 00");
    const Bytes ourData = FromHex("01 00 00 04 01 00 00 00 00 00 00 00 10 07 00 00 00 00 00 00 00");
    const Bytes otherValue = FromHex("01 00 00 04 00 00 00 00 00 00 00 00 10 07 00 00 00 00 00 00 00");
    EXPECT_EQ(Normalise(excelTokens, excelData), Normalise(ourTokens, ourData));
    EXPECT_NE(Normalise(excelTokens, excelData), Normalise(ourTokens, otherValue));
    EXPECT_EQ(Normalise(ourTokens, FromHex("01 00")), std::nullopt) << "a constant cut short";
}

TEST(FormulaRoundTrip, ExcelFormulasCompileToExcelsTokens) {
    const std::vector<std::string> files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
    const std::map<std::string, std::string> notes = CorpusNotes();
    CScratchDir scratch;
    TripFigures figures;
    for (const std::string& file : files) {
        const std::string source = CorpusDir() + "/" + file;
        if (!IsCompoundFile(source)) continue;
        WorkFileList list;
        const auto note = notes.find(file);
        if (ExtractWorkbookStream(source, scratch.WorkFolder(), list) && list.size() == 1)
            TripStream(list[0], file, note == notes.end() ? "" : note->second, figures);
        DeleteWorkFiles(list, source);
    }
    PrintFigures(figures);
    ASSERT_GT(figures.compared, 0u);
    EXPECT_EQ(figures.otherVersion, 0u);
    EXPECT_EQ(figures.unmeasured, 0u);
    EXPECT_GE(double(figures.identical), 0.95 * double(figures.compared));
}

}  // namespace
