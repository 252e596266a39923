#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "common/ByteOrder.h"
#include "entry/RecordScan.h"
#include "entry/RepairRun.h"
#include "recovery/RecordReader.h"
#include "support/BiffBuilder.h"
#include "support/FakeSystemFile.h"
#include "support/HostRecorder.h"
#include "support/Json.h"
#include "support/TestFiles.h"
#include "recovery/WorkbookBuilder.h"
#include "writer/ApplicationSink.h"

namespace {

/// One record handed to the fake: the handler's name and the record's first byte.
struct Handover {
    std::string handler;
    uint64_t start = 0;
    bool operator==(const Handover&) const = default;
};
void PrintTo(const Handover& h, std::ostream* os) { *os << h.handler << "@" << h.start; }

/// Stands in for the workbook builder: records every record it is handed and accepts only
/// those whose start is listed; an accepted MULRK or MULBLANK leaves the reader where the
/// real handler would.
class CFakeTarget {
public:
    std::vector<Handover> calls;
    std::vector<std::string> events;
    std::set<uint64_t> acceptAt;
    bool acceptAll = false;
    std::map<uint64_t, uint16_t> bofAt;
    std::function<void()> onHandover;
    int32_t m_nextListPosition = -1;

    void ClearRecovered() {
        events.push_back("clear");
        m_strings.clear();
    }
    void SortSheetList() {
        events.push_back("sort");
        m_nextListPosition = 7;
    }
    void StartSheet(const std::string& name, uint32_t position, bool useList) {
        events.push_back("sheet " + name + "@" + std::to_string(position) + (useList ? "" : " no list") + " next " +
                         std::to_string(m_nextListPosition));
    }
    const std::vector<std::string>& SharedStrings() const { return m_strings; }
    void FinishCells() { events.push_back("finish"); }

    bool ReadSharedStrings(CRecordReader& rd) {
        const bool ok = Take("SST", rd);
        if (ok) m_strings.push_back("s");
        return ok;
    }
    bool ReadBoundSheet(CRecordReader& rd) { return Take("BOUNDSHEET", rd); }
    bool ReadCodePage(CRecordReader& rd) { return Take("CODEPAGE", rd); }
    bool ReadDateMode(CRecordReader& rd) { return Take("DATEMODE", rd); }
    bool ReadSupBook(CRecordReader& rd) { return Take("SUPBOOK", rd); }
    bool ReadExternSheet(CRecordReader& rd) { return Take("EXTERNSHEET", rd); }
    bool ReadExternName(CRecordReader& rd) { return Take("EXTERNNAME", rd); }
    bool ReadName(CRecordReader& rd) { return Take("NAME", rd); }
    bool ReadBiff2Name(CRecordReader& rd) { return Take("NAME2", rd); }
    bool ReadOldName(CRecordReader& rd) { return Take("NAME3", rd); }
    bool ReadBundleInGlobals(CRecordReader& rd) { return Take("BUNDLEHEADER in the globals", rd); }
    void ReadWaitingNames(CRecordReader&) { events.push_back("waiting names"); }
    uint16_t ReadBof(CRecordReader& rd) {
        const uint64_t start = Start(rd);
        Take("BOF", rd);
        return bofAt.count(start) != 0 ? bofAt.at(start) : 0;
    }
    bool ReadBundleHeader(CRecordReader& rd, std::string& name) {
        const uint64_t start = Start(rd);
        if (!Resume(Take("BUNDLEHEADER", rd), rd, rd.Header().length)) return false;
        name = "Bundle" + std::to_string(start);
        return true;
    }
    bool ReadMulRk(CRecordReader& rd) { return Resume(Take("MULRK", rd), rd, rd.Header().length - 2u); }
    bool ReadMulBlank(CRecordReader& rd) { return Resume(Take("MULBLANK", rd), rd, rd.Header().length); }
    bool ReadFormula(CRecordReader& rd) { return Take("FORMULA", rd); }
    bool ReadBiff2Formula(CRecordReader& rd) { return Take("FORMULA2", rd); }
    bool ReadInteger(CRecordReader& rd) { return Take("INTEGER", rd); }
    bool ReadSharedFormula(CRecordReader& rd) { return Take("SHRFMLA", rd); }
    bool ReadArrayFormula(CRecordReader& rd) { return Take("ARRAY", rd); }
    bool ReadRString(CRecordReader& rd) { return Take("RSTRING", rd); }
    bool ReadLabelSst(CRecordReader& rd) { return Take("LABELSST", rd); }
    bool ReadBlank(CRecordReader& rd) { return Take("BLANK", rd); }
    bool ReadNumber(CRecordReader& rd) { return Take("NUMBER", rd); }
    bool ReadLabel(CRecordReader& rd) { return Take("LABEL", rd); }
    bool ReadBoolErr(CRecordReader& rd) { return Take("BOOLERR", rd); }
    bool ReadRk(CRecordReader& rd) { return Take("RK", rd); }
    bool ReadFont(CRecordReader& rd) { return Take("FONT", rd); }
    bool ReadNumberFormat(CRecordReader& rd) { return Take("FORMAT", rd); }
    bool ReadXf(CRecordReader& rd) { return Take("XF", rd); }
    bool ReadIxfe(CRecordReader& rd) { return Take("IXFE", rd); }
    bool ReadPalette(CRecordReader& rd) { return Take("PALETTE", rd); }
    bool ReadColumnInfo(CRecordReader& rd) { return Take("COLINFO", rd); }
    bool ReadRow(CRecordReader& rd) { return Take("ROW", rd); }
    bool ReadDefaultColumnWidth(CRecordReader& rd) { return Take("DEFCOLWIDTH", rd); }
    bool ReadStandardWidth(CRecordReader& rd) { return Take("STANDARDWIDTH", rd); }
    bool ReadDefaultRowHeight(CRecordReader& rd) { return Take("DEFAULTROWHEIGHT", rd); }
    bool ReadMergedCells(CRecordReader& rd) { return Take("MERGEDCELLS", rd); }
    bool ReadWindow2(CRecordReader& rd) { return Take("WINDOW2", rd); }
    bool ReadPane(CRecordReader& rd) { return Take("PANE", rd); }
    bool ReadWindow1(CRecordReader& rd) { return Take("WINDOW1", rd); }
    bool ReadSheetExt(CRecordReader& rd) { return Take("SHEETEXT", rd); }
    bool ReadObject(CRecordReader& rd) { return Take("OBJ", rd); }
    bool ReadTextObject(CRecordReader& rd) { return Take("TXO", rd); }
    bool ReadNote(CRecordReader& rd) { return Take("NOTE", rd); }
    bool ReadHyperlink(CRecordReader& rd) { return Take("HLINK", rd); }

  private:
    static uint64_t Start(const CRecordReader& rd) { return rd.Position() - 4; }
    bool Take(const char* handler, const CRecordReader& rd) {
        calls.push_back({handler, Start(rd)});
        if (onHandover) onHandover();
        return acceptAll || acceptAt.count(Start(rd)) != 0;
    }
    static bool Resume(bool accepted, CRecordReader& rd, uint32_t ahead) {
        if (accepted) rd.Skip(ahead);
        return accepted;
    }
    std::vector<std::string> m_strings;
};

/// Work files in memory, a recording host and a run to scan with.
struct ScanFixture {
    CFakeDisk disk;
    CHostRecorder host;
    std::unique_ptr<CRepairRun> run;
    CFakeTarget target;

    /// Work files come from the fake disk, or with realFiles from the file system.
    explicit ScanFixture(uint32_t optionBits = OPT_EMPTY_CELLS | OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS,
                         bool realFiles = false) {
        CRunServices services;
        if (!realFiles) services.openFile = disk.Opener();
        run = std::make_unique<CRepairRun>(&CHostRecorder::Callback, &host, services);
        run->m_host.m_options.m_bEmptyCells = (optionBits & OPT_EMPTY_CELLS) != 0;
        run->m_host.m_options.m_bArrayFormulas = (optionBits & OPT_ARRAY_FORMULAS) != 0;
        run->m_host.m_options.m_bSharedFormulas = (optionBits & OPT_SHARED_FORMULAS) != 0;
        run->m_host.m_options.m_bFormatting = (optionBits & OPT_FORMATTING) != 0;
    }
    void AddFile(const std::string& name, const ByteList& bytes) { disk.files.push_back({name, {bytes}}); }
    void Scan(const WorkFileList& list, uint8_t basePercent = 0, uint8_t shares = 1) {
        ScanRecords(*run, list, target, basePercent, shares);
    }
    /// The progress values in the order sent.
    std::vector<int> Progress() const {
        std::vector<int> out;
        for (const auto& m : host.messages)
            if (m.code == MSG_PROGRESS) out.push_back(m.progress);
        return out;
    }
};

/// Every cell-pass record type with the handler that gets it.
const std::map<uint16_t, std::string> CELL_TYPES = {
    {0x0006, "FORMULA"},  {0x0206, "FORMULA"}, {0x0406, "FORMULA"},  {0x008F, "BUNDLEHEADER"}, {0x00BC, "SHRFMLA"},
    {0x04BC, "SHRFMLA"},  {0x00BD, "MULRK"},   {0x00BE, "MULBLANK"}, {0x00D6, "RSTRING"},      {0x00FD, "LABELSST"},
    {0x0201, "BLANK"},    {0x0203, "NUMBER"},  {0x0204, "LABEL"},    {0x0205, "BOOLERR"},      {0x0209, "BOF"},
    {0x0409, "BOF"},      {0x0809, "BOF"},     {0x0221, "ARRAY"},    {0x027E, "RK"}};

/// What a scan must hand over: every offset where a 4-byte header fits and the type is
/// one that types names.
std::vector<Handover> ExpectedHandovers(const ByteList& bytes, const std::map<uint16_t, std::string>& types) {
    std::vector<Handover> out;
    for (uint32_t at = 0; at + 4 <= bytes.size(); ++at) {
        const auto it = types.find(LoadU16At(bytes, at));
        if (it != types.end()) out.push_back({it->second, at});
    }
    return out;
}

/// A small worksheet stream of valid records. The NUMBER's value holds the bytes of a
/// BLANK header and the LABELSST's index those of an RK header: false starts inside data.
Biff CellStream() {
    Biff b;
    b.Rec(REC_BOF, U16(0x600), U16(0x10), U16(0), U16(0), U32(0), U32(0));
    b.Rec(REC_NUMBER, U16(1), U16(2), U16(15), U8(0x01), U8(0x02), U8(0x06), U8(0x00), U32(0x40000000));
    b.Rec(REC_LABELSST, U16(2), U16(0), U16(15), U16(REC_RK), U16(0));
    b.Rec(REC_RK, U16(3), U16(0), U16(15), U32(0x3FF00000));
    b.Rec(REC_FORMULA, U16(4), U16(0), U16(15), F64(2.0), U16(0), U32(0), U16(3), U8(0x1E), U16(2));
    b.Rec(REC_BOOLERR, U16(5), U16(0), U16(15), U8(1), U8(0));
    b.Rec(REC_LABEL, U16(6), U16(0), U16(15), U16(3), U8(0), "abc");
    b.Rec(REC_BLANK, U16(7), U16(0), U16(15));
    b.Rec(0x000A);
    return b;
}

/// The true starts of the records of a stream whose types are in types.
std::vector<Handover> TrueStarts(const ByteList& bytes, const std::map<uint16_t, std::string>& types) {
    std::vector<Handover> out;
    for (uint32_t at = 0; at + 4 <= bytes.size(); at += 4 + LoadU16At(bytes, at + 2)) {
        const auto it = types.find(LoadU16At(bytes, at));
        if (it != types.end()) out.push_back({it->second, at});
    }
    return out;
}

TEST(ScanWorkbook, ChainedRecordsAreHandedOverOnceAtTheirStarts) {
    ScanFixture f;
    f.target.acceptAll = true;
    const ByteList bytes = CellStream().Bytes();
    f.AddFile("stream", bytes);
    f.Scan({"stream"});
    // The stream holds false starts inside its data; none is handed over.
    EXPECT_GT(ExpectedHandovers(bytes, CELL_TYPES).size(), TrueStarts(bytes, CELL_TYPES).size());
    EXPECT_EQ(f.target.calls, TrueStarts(bytes, CELL_TYPES));
    EXPECT_EQ(f.target.events, (std::vector<std::string>{"clear", "sort", "waiting names", "finish"}));
}

/// The records a scan of bytes, as a bare stream, hands over to a target that accepts all.
std::vector<Handover> HandedOverByScan(const ByteList& bytes) {
    ScanFixture f;
    f.target.acceptAll = true;
    f.AddFile("stream", bytes);
    f.Scan({"stream"});
    return f.target.calls;
}

/// Rows of NUMBER records whose values hold the bytes of a BLANK header: a stream full of
/// false starts, as the data of real sheets is.
Biff NumberRows(Biff b, uint16_t firstRow, uint16_t rows) {
    for (uint16_t r = firstRow; r < firstRow + rows; ++r)
        b.Rec(REC_NUMBER, U16(r), U16(1), U16(15), U16(REC_BLANK), U16(6), U32(0x40000000));
    return b;
}

TEST(ScanWorkbook, WhereTheChainBreaksEveryOffsetIsTriedUntilANewChainBegins) {
    // 20 records, damage, then a record alone in the damage and 20 more records. The
    // records in front of a break are not confirmed (their chain ends there), so offsets
    // inside them are tried too; behind the damage the new chain is followed again.
    const struct {
        const char* what;
        ByteList damage;
    } cases[] = {
        {"garbage", Fill(37, 0xFF)},
        {"zeros", Fill(512, 0)},
        {"a cut record", Join(U16(REC_NUMBER), U16(14), U16(3), U16(0))},
    };
    for (const auto& c : cases) {
        Biff b = NumberRows({}, 0, 20);
        const uint32_t breakAt = b.Size();
        b.Raw(c.damage);
        const uint32_t lone = b.Size();
        b.Rec(REC_NUMBER, U16(99), U16(1), U16(15), F64(1)).Raw(Fill(3, 0xFF));
        const uint32_t resumeAt = b.Size();
        b = NumberRows(b, 20, 20);
        const ByteList bytes = b.Bytes();
        const std::vector<Handover> calls = HandedOverByScan(bytes);
        std::set<uint32_t> handed;
        for (const Handover& h : calls) handed.insert(h.start);
        for (uint32_t at = 0; at < breakAt; at += 18) EXPECT_EQ(handed.count(at), 1u) << c.what << " at " << at;
        EXPECT_EQ(handed.count(lone), 1u) << c.what << ": the record whose neighbours are destroyed";
        for (uint32_t at = resumeAt; at < bytes.size(); at += 18) EXPECT_EQ(handed.count(at), 1u) << c.what << " at " << at;
        // False starts are tried only near the damage: inside the records in front of it,
        // which the chain could not confirm, never far before it or after the next chain.
        // A NUMBER record, of a fixed length, weighs 3.
        const uint32_t numbersToConfirm = (CRecordChain::CONFIRM_EVIDENCE + 2) / 3;
        const uint32_t unconfirmed = breakAt - (numbersToConfirm - 1) * 18;
        for (const uint32_t at : handed) {
            const bool trueStart = (at < breakAt && at % 18 == 0) || at == lone ||
                                   (at >= resumeAt && (at - resumeAt) % 18 == 0);
            if (!trueStart) {
                EXPECT_GE(at, unconfirmed) << c.what;
                EXPECT_LT(at, resumeAt) << c.what;
            }
        }
    }
}

/// The true starts of the cell records of CellStream() copies that stand at the offsets given.
std::vector<Handover> CellStreamsAt(std::initializer_list<uint64_t> offsets) {
    std::vector<Handover> out;
    for (const uint64_t offset : offsets)
        for (Handover h : TrueStarts(CellStream().Bytes(), CELL_TYPES)) out.push_back({h.handler, h.start + offset});
    return out;
}

TEST(ScanWorkbook, RunsOfOneByteArePassedWithoutLosingARecord) {
    // Streams between runs of one byte value, and a run at the end. A header inside a run
    // reads as a type and a length made of that byte; 08 08 08 08 is a plausible header
    // (a 2056-byte record of type 0808), so such a run is tried offset by offset, while
    // the other runs are passed: a few polls for hundreds of offsets. The file is shorter
    // than a 0808 record, so no chain of them can swallow the streams.
    const struct {
        uint8_t filler;
        bool passed;
    } cases[] = {{0x00, true}, {0xFF, true}, {0x41, true}, {0x08, false}};
    for (const auto& c : cases) {
        Biff b;
        b.Raw(Fill(300, c.filler));
        const uint64_t first = b.Size();
        b.Raw(CellStream().Bytes()).Raw(Fill(400, c.filler));
        const uint64_t second = b.Size();
        b.Raw(CellStream().Bytes()).Raw(Fill(500, c.filler));
        ScanFixture f;
        f.target.acceptAll = true;
        f.AddFile("stream", b.Bytes());
        f.Scan({"stream"});
        EXPECT_EQ(f.target.calls, CellStreamsAt({first, second})) << std::hex << int(c.filler);
        const size_t polls = f.host.Count(MSG_QUERY_ABORT);
        if (c.passed) EXPECT_LT(polls, 300u) << std::hex << int(c.filler);
        else EXPECT_GT(polls, 2 * 1150u) << std::hex << int(c.filler);
    }
}

constexpr uint64_t GIB4 = uint64_t(1) << 32;

TEST(ScanWorkbook, RecordsPastFourGiBOfASparseFileAreFoundAndTheBarMovesByPosition) {
    // Without 64-bit positions the scan ends at the cut length, before the records; without
    // passing the zeros it tries each of 4 GiB offsets twice.
    CScratchDir dir;
    const std::string image = dir.File("image");
    WriteSparse(image, GIB4 + (1 << 20), {{GIB4 + 1001, CellStream().Bytes()}});
    ScanFixture f(OPT_EMPTY_CELLS | OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS, true);
    f.target.acceptAll = true;
    f.Scan({image});
    EXPECT_EQ(f.target.calls, CellStreamsAt({GIB4 + 1001}));
    // Polls come at least every mebibyte, the progress rises through every value of both passes.
    EXPECT_GT(f.host.Count(MSG_QUERY_ABORT), 2 * 4096u);
    const std::vector<int> progress = f.Progress();
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    for (int percent = 33; percent <= 100; ++percent)
        EXPECT_NE(std::find(progress.begin(), progress.end(), percent), progress.end()) << percent;
}

TEST(ScanWorkbook, AStopOverGigabytesOfZerosComesWithinAMebibyte) {
    CScratchDir dir;
    const std::string image = dir.File("image");
    WriteSparse(image, uint64_t(1) << 30, {});
    ScanFixture f(OPT_EMPTY_CELLS | OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS, true);
    size_t polls = 0;
    f.host.abortAnswer = [&] { return ++polls > 100 ? 1 : 0; };
    f.Scan({image});
    // The sheet-list pass stops at its 101st poll, the cell pass at its first.
    EXPECT_EQ(f.host.Count(MSG_QUERY_ABORT), 102u);
    const std::vector<int> progress = f.Progress();
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[progress.size() - 2], 36) << "the bar stands a tenth into the pass, where the stop came";
}

TEST(ScanWorkbook, AFalseChainInRecordDataDoesNotSwallowTheRecordsItSpans) {
    // After garbage, a false CONTINUE header whose length jumps over three real records
    // onto a fourth: both chains go on alike from there. The real chain passes more records
    // before they meet, so the records under the false one are handed over.
    Biff b;
    b.Raw(Fill(8, 0xFF));
    b.Raw(U16(REC_CONTINUE), U16(3 * 18));
    const uint32_t realStart = b.Size();
    b = NumberRows(b, 0, 10);
    const ByteList bytes = b.Bytes();
    std::vector<Handover> want;
    for (uint32_t at = realStart; at < bytes.size(); at += 18) want.push_back({"NUMBER", at});
    EXPECT_EQ(HandedOverByScan(bytes), want);
}

TEST(ScanWorkbook, AChainedRecordItsHandlerRefusesIsNotFollowed) {
    // A LABEL whose damaged length still looks plausible jumps over the NUMBER behind it
    // onto the next one, from where the chain goes on as before. The handler refuses the
    // LABEL, so its length is not trusted and the NUMBER it jumped over is found.
    Biff b = NumberRows({}, 0, 4);
    const uint32_t label = b.Size();
    b.RecLen(REC_LABEL, 18 + 8, U16(9), U16(0), U16(15), U16(3), "abc");
    const uint32_t jumped = b.Size();
    b = NumberRows(b, 4, 8);
    const ByteList bytes = b.Bytes();
    ScanFixture f;
    for (uint32_t at = 0; at < bytes.size(); at += 18) f.target.acceptAt.insert(at);
    f.target.acceptAt.erase(label);
    f.AddFile("stream", bytes);
    f.Scan({"stream"});
    std::set<uint32_t> handed;
    for (const Handover& h : f.target.calls) handed.insert(h.start);
    EXPECT_EQ(handed.count(label), 1u);
    EXPECT_EQ(handed.count(jumped), 1u) << "the NUMBER under the LABEL's false length";
}

TEST(ScanWorkbook, ChartAndMacroSheetRecordsAreNotCells) {
    // A worksheet with an embedded chart whose series cache holds NUMBER records, a macro
    // sheet, and a worksheet after them.
    Biff b;
    const uint32_t sheet = b.Size();
    b.Rec(REC_BOF, U16(0x600), U16(BOF_WORKSHEET), U16(0), U16(0), U32(0), U32(0));
    b = NumberRows(b, 0, 1);
    const uint32_t chart = b.Size();
    b.Rec(REC_BOF, U16(0x600), U16(BOF_CHART), U16(0), U16(0), U32(0), U32(0));
    b = NumberRows(b, 0, 3);
    b.Rec(REC_EOF);
    const uint32_t afterChart = b.Size();
    b = NumberRows(b, 1, 1);
    b.Rec(REC_EOF);
    const uint32_t macro = b.Size();
    b.Rec(REC_BOF, U16(0x600), U16(BOF_MACRO_SHEET), U16(0), U16(0), U32(0), U32(0));
    b = NumberRows(b, 0, 2);
    b.Rec(REC_EOF);
    const uint32_t second = b.Size();
    b.Rec(REC_BOF, U16(0x600), U16(BOF_WORKSHEET), U16(0), U16(0), U32(0), U32(0));
    const uint32_t last = b.Size();
    b = NumberRows(b, 0, 1);
    b.Rec(REC_EOF);
    ScanFixture f;
    f.target.acceptAll = true;
    f.AddFile("stream", b.Bytes());
    f.target.bofAt = {{sheet, BOF_WORKSHEET}, {chart, BOF_CHART}, {macro, BOF_MACRO_SHEET}, {second, BOF_WORKSHEET}};
    f.Scan({"stream"});
    EXPECT_EQ(f.target.calls, (std::vector<Handover>{{"BOF", sheet},
                                                     {"NUMBER", sheet + 20},
                                                     {"BOF", chart},
                                                     {"NUMBER", afterChart},
                                                     {"BOF", macro},
                                                     {"BOF", second},
                                                     {"NUMBER", last}}));
}

TEST(ScanWorkbook, Biff2CellRecordsAreReadOnlyInABiff2Workbook) {
    // The same INTEGER record after a BIFF2 BOF, after a BIFF8 BOF, and in a stream whose
    // BOF is lost but whose chain shows BIFF2 cells.
    const ByteList integer = Join(U16(REC_INTEGER_B2), U16(9), U16(0), U16(0), U8(0), U8(0), U8(0), U16(7));
    const struct {
        const char* what;
        ByteList bof;
        bool handed;
    } cases[] = {
        {"BIFF2", Biff().Rec(REC_BOF_B2, U16(2), U16(BOF_WORKSHEET)).Bytes(), true},
        {"BIFF8", Biff().Rec(REC_BOF, U16(0x600), U16(BOF_WORKSHEET), U16(0), U16(0), U32(0), U32(0)).Bytes(), false},
        {"BOF lost", Fill(12, 0), true},
    };
    for (const auto& c : cases) {
        ScanFixture f;
        f.AddFile("stream", Join(c.bof, integer, integer, integer, integer, Biff().Rec(REC_EOF).Bytes()));
        f.Scan({"stream"});
        size_t integers = 0;
        for (const Handover& h : f.target.calls) integers += h.handler == "INTEGER" ? 1 : 0;
        EXPECT_EQ(integers, c.handed ? 4u : 0u) << c.what;
    }
}

TEST(ScanWorkbook, SheetListPassHandsOverOnlyItsTypes) {
    ScanFixture f;
    Biff b;
    b.Rec(REC_BOF, U16(0x600), U16(0x5), U16(0), U16(0), U32(0), U32(0));
    b.Rec(REC_CODEPAGE, U16(1200));
    b.Rec(REC_DATEMODE, U16(1));
    b.Rec(REC_BOUNDSHEET, U32(0x0085), U8(0), U8(0), U8(1), U8(0), "A");
    b.Rec(REC_SST, U32(1), U32(1), U16(1), U8(0), "x");
    b.Rec(REC_NUMBER, U16(1), U16(1), U16(15), F64(1));
    const ByteList bytes = b.Bytes();
    f.AddFile("stream", bytes);
    f.run->m_host.m_options = {};  // the switches gate only the cell pass
    f.Scan({"stream"});
    const auto sheetPass =
        TrueStarts(bytes, {{0x0085, "BOUNDSHEET"}, {0x00FC, "SST"}, {0x0042, "CODEPAGE"}, {0x0022, "DATEMODE"}});
    ASSERT_EQ(sheetPass.size(), 4u) << "the BOUNDSHEET's position field repeats its type, but not at a start";
    EXPECT_EQ(std::vector<Handover>(f.target.calls.begin(), f.target.calls.begin() + 4), sheetPass);
}

TEST(ScanWorkbook, SwitchedOffTypesAreSkippedLikeUnknownOnes) {
    const struct {
        uint16_t type;
        uint32_t optionBits;
        bool handed;
    } cases[] = {
        {REC_BLANK, 0, false},          {REC_BLANK, OPT_EMPTY_CELLS, true},
        {REC_MULBLANK, 0, false},       {REC_MULBLANK, OPT_EMPTY_CELLS, true},
        // Switched off, shared and array formulas still give their cells' values.
        {REC_SHRFMLA, 0, true},         {REC_SHRFMLA, OPT_SHARED_FORMULAS, true},
        {REC_SHRFMLA_BC, 0, true},      {REC_SHRFMLA_BC, OPT_SHARED_FORMULAS, true},
        {REC_ARRAY, 0, true},           {REC_ARRAY, OPT_ARRAY_FORMULAS, true},
        {REC_NUMBER, 0, true},          {REC_MULRK, 0, true},
        // The look of the workbook: its globals in the sheet-list pass, its sheets' layout
        // in the cell pass.
        {REC_FONT, 0, false},           {REC_FONT, OPT_FORMATTING, true},
        {REC_FORMAT, 0, false},         {REC_FORMAT, OPT_FORMATTING, true},
        {REC_XF, 0, false},             {REC_XF, OPT_FORMATTING, true},
        {REC_PALETTE, 0, false},        {REC_PALETTE, OPT_FORMATTING, true},
        {REC_COLINFO, 0, false},        {REC_COLINFO, OPT_FORMATTING, true},
        {REC_ROW, 0, false},            {REC_ROW, OPT_FORMATTING, true},
        {REC_DEFCOLWIDTH, 0, false},    {REC_DEFCOLWIDTH, OPT_FORMATTING, true},
        {REC_STANDARDWIDTH, 0, false},  {REC_STANDARDWIDTH, OPT_FORMATTING, true},
        {REC_DEFAULTROWHEIGHT, 0, false}, {REC_DEFAULTROWHEIGHT, OPT_FORMATTING, true},
        {REC_MERGEDCELLS, 0, false},    {REC_MERGEDCELLS, OPT_FORMATTING, true},
        {REC_WINDOW2, 0, false},        {REC_WINDOW2, OPT_FORMATTING, true},
        {REC_PANE, 0, false},           {REC_PANE, OPT_FORMATTING, true},
        {0x0001, 15, false},            {REC_CONTINUE, 15, false},
    };
    for (const auto& c : cases) {
        ScanFixture f(c.optionBits), unknown(c.optionBits);
        f.AddFile("stream", Biff().Rec(c.type, Fill(5, 0)).Bytes());
        unknown.AddFile("stream", Biff().Rec(0x0001, Fill(5, 0)).Bytes());
        f.Scan({"stream"});
        unknown.Scan({"stream"});
        EXPECT_EQ(f.target.calls.size(), c.handed ? 1u : 0u) << std::hex << c.type << " options " << c.optionBits;
        if (!c.handed) {
            EXPECT_EQ(f.host.messages, unknown.host.messages) << std::hex << c.type;
        }
    }
}

TEST(ScanWorkbook, AcceptedMulRkAndMulBlankResumeWhereTheHandlerStopped) {
    // MULRK at 0: row, first column 0x0203 (a NUMBER header inside the data), one RK, last
    // column 0x0203 again, then a NUMBER at 16, in front of garbage that breaks the chain,
    // so that both are tried offset by offset.
    const ByteList bytes = Biff()
                               .Rec(REC_MULRK, U16(1), U16(REC_NUMBER), U16(15), U32(0), U16(REC_NUMBER))
                               .Rec(REC_NUMBER, Fill(14, 0))
                               .Raw(Fill(4, 0xFF))
                               .Bytes();
    const struct {
        const char* name;
        uint16_t type;
        std::set<uint64_t> accept;
        std::vector<Handover> want;
    } cases[] = {
        {"accepted MULRK: resumes before its last column", REC_MULRK, {0},
         {{"MULRK", 0}, {"NUMBER", 14}, {"NUMBER", 16}}},
        {"refused MULRK: resumes at its second byte", REC_MULRK, {}, {{"MULRK", 0}, {"NUMBER", 6}, {"NUMBER", 14}, {"NUMBER", 16}}},
        {"accepted MULBLANK: resumes after its end", REC_MULBLANK, {0}, {{"MULBLANK", 0}, {"NUMBER", 16}}},
        {"accepted NUMBER: resumes at its second byte", REC_NUMBER, {0}, {{"NUMBER", 0}, {"NUMBER", 6}, {"NUMBER", 14}, {"NUMBER", 16}}},
    };
    for (const auto& c : cases) {
        ScanFixture f;
        ByteList b = bytes;
        StoreU16(std::span(b).first<2>(), c.type);
        f.AddFile("stream", b);
        f.target.acceptAt = c.accept;
        f.Scan({"stream"});
        EXPECT_EQ(f.target.calls, c.want) << c.name;
    }
}

TEST(ScanWorkbook, WorksheetBofAndBundleHeaderStartSheets) {
    // A bundle header names the sheet that the BOF right behind it starts: a chart there
    // gets no sheet, and a worksheet's BOF there starts none of its own. Without this every
    // sheet of a bundle came back twice.
    Biff b;
    b.Raw(Fill(10, 0));
    const uint32_t bofAt = b.Size();
    b.Rec(REC_BOF, U16(0x600), U16(0x10), U16(0), U16(0));
    const uint32_t chartBundleAt = b.Size();
    b.Rec(REC_BUNDLEHEADER, U32(0), U8(1), "C");
    const uint32_t chartAt = b.Size();
    b.Rec(REC_BOF_B4, U16(0), U16(0x20), U16(0));
    const uint32_t bundleAt = b.Size();
    b.Rec(REC_BUNDLEHEADER, U32(0), U8(1), "S");
    const uint32_t sheetAt = b.Size();
    b.Rec(REC_BOF_B4, U16(0), U16(0x10), U16(0));
    const struct {
        const char* name;
        WorkFileList list;
        std::vector<std::string> sheets;
    } cases[] = {
        {"extracted stream: the BOF's own position", {"stream"},
         {"sheet @" + std::to_string(bofAt) + " next 0", "sheet Bundle" + std::to_string(bundleAt) + "@0 next 0"}},
        {"raw source: position 0", {"stream", "partial"},
         {"sheet @0 next 0", "sheet Bundle" + std::to_string(bundleAt) + "@0 next 0"}},
    };
    for (const auto& c : cases) {
        ScanFixture f;
        f.AddFile("stream", b.Bytes());
        f.AddFile("partial", Fill(2, 0));
        f.target.bofAt = {{bofAt, BOF_WORKSHEET}, {chartAt, BOF_CHART}, {sheetAt, BOF_WORKSHEET}};
        f.target.acceptAt = {chartBundleAt, bundleAt};
        f.Scan(c.list);
        std::vector<std::string> want = {"clear", "sort", "waiting names"};
        want.insert(want.end(), c.sheets.begin(), c.sheets.end());
        want.push_back("finish");
        EXPECT_EQ(f.target.events, want) << c.name;
    }
}

TEST(ScanWorkbook, SharedStringPassReadsThePartialExtractFirst) {
    // In the partial extract: a BOUNDSHEET (not this pass's), a BIFF4 BOF (neither), a
    // worksheet BOF before any string (goes on), an SST, a worksheet BOF (ends the pass),
    // and an SST that is never reached.
    Biff partial;
    partial.Rec(REC_BOUNDSHEET, Fill(3, 0)).Rec(REC_BOF_B4, Fill(6, 0));
    const uint32_t firstBof = partial.Size();
    partial.Rec(REC_BOF, Fill(8, 0));
    const uint32_t sst = partial.Size();
    partial.Rec(REC_SST, Fill(9, 0));
    const uint32_t secondBof = partial.Size();
    partial.Rec(REC_BOF, Fill(8, 0)).Rec(REC_SST, Fill(9, 0));
    ScanFixture f;
    f.AddFile("source", Biff().Rec(REC_SST, Fill(9, 0)).Bytes());
    f.AddFile("partial", partial.Bytes());
    f.target.bofAt = {{firstBof, BOF_WORKSHEET}, {secondBof, BOF_WORKSHEET}};
    f.target.acceptAt = {sst, 0};
    f.Scan({"source", "partial"});
    EXPECT_EQ(f.target.calls, (std::vector<Handover>{{"BOF", firstBof}, {"SST", sst}, {"BOF", secondBof}, {"SST", 0}}));
    EXPECT_EQ(f.target.events, (std::vector<std::string>{"clear", "sort", "waiting names", "finish"}));
}

TEST(ScanWorkbook, StopRequestEndsOnlyTheCurrentPass) {
    // 10-byte files of zeros: 7 attempts and a last poll per pass.
    const struct {
        const char* name;
        size_t pollsAnswered;
        std::vector<int> progress;
        size_t polls;
    } cases[] = {
        {"in the shared-string pass", 2, {3, 6, 100}, 3 + 1 + 1},
        {"in the sheet-list pass", 8 + 3, {3, 6, 10, 13, 16, 20, 23, 36, 39, 43, 100}, 8 + 4 + 1},
        {"in the cell pass", 8 + 8 + 1, {3, 6, 10, 13, 16, 20, 23, 36, 39, 43, 46, 49, 53, 56, 69, 100}, 8 + 8 + 2},
    };
    for (const auto& c : cases) {
        ScanFixture f;
        f.AddFile("source", Fill(10, 0));
        f.AddFile("partial", Fill(10, 0));
        size_t polls = 0;
        f.host.abortAnswer = [&] { return ++polls > c.pollsAnswered ? 1 : 0; };
        f.Scan({"source", "partial"});
        EXPECT_EQ(f.Progress(), c.progress) << c.name;
        EXPECT_EQ(f.host.Count(MSG_QUERY_ABORT), c.polls) << c.name;
        EXPECT_EQ(f.target.events, (std::vector<std::string>{"clear", "sort", "waiting names", "finish"})) << c.name << ": the list is sorted";
    }
}

TEST(ScanWorkbook, ProgressBytesOverSmallFiles) {
    const struct {
        const char* name;
        WorkFileList list;
        uint8_t basePercent, shares;
        size_t length;
        std::vector<int> progress;
    } cases[] = {
        {"three passes", {"source", "partial"}, 0, 1, 10,
         {3, 6, 10, 13, 16, 20, 23, 36, 39, 43, 46, 49, 53, 56, 69, 73, 76, 79, 83, 86, 89, 100}},
        {"no shared-string pass", {"source"}, 0, 1, 10, {36, 39, 43, 46, 49, 53, 56, 69, 73, 76, 79, 83, 86, 89, 100}},
        {"second half of a two-share range", {"source", "partial"}, 50, 2, 9,
         {51, 53, 55, 57, 59, 61, 68, 70, 72, 74, 75, 77, 85, 87, 88, 90, 92, 94, 100}},
        {"shorter than a header", {"source", "partial"}, 0, 1, 3, {100}},
        {"empty", {"source", "partial"}, 0, 1, 0, {100}},
        {"missing work file", {"missing"}, 0, 1, 0, {100}},
    };
    for (const auto& c : cases) {
        ScanFixture f;
        f.AddFile("source", Fill(c.length, 0));
        f.AddFile("partial", Fill(c.length, 0));
        f.Scan(c.list, c.basePercent, c.shares);
        EXPECT_EQ(f.Progress(), c.progress) << c.name;
        EXPECT_EQ(f.host.messages.back(), (HostMessage{MSG_PROGRESS, c.progress.back()})) << c.name;
    }
}

TEST(ScanWorkbook, PassesOfAFileShorterThanAHeaderPollOnce) {
    ScanFixture f;
    f.AddFile("source", {0x03, 0x02, 0x0E});
    f.AddFile("partial", {0xFC});
    f.Scan({"source", "partial"});
    EXPECT_EQ(f.host.Codes(), (std::vector<int32_t>{MSG_QUERY_ABORT, MSG_QUERY_ABORT, MSG_QUERY_ABORT, MSG_PROGRESS}));
    EXPECT_TRUE(f.target.calls.empty());
}

TEST(ScanWorkbook, ExceptionsEndTheScanAndAreReported) {
    struct NotAStdException {};
    const struct {
        const char* name;
        std::function<void()> thrower;
        int32_t code;
    } cases[] = {
        {"std::exception", [] { throw std::runtime_error("x"); }, MSG_FRAMEWORK_EXCEPTION},
        // The run goes on to save what was recovered before, in the memory held back for it.
        {"running out of memory", [] { throw std::bad_alloc(); }, MSG_FRAMEWORK_EXCEPTION},
        {"anything else", [] { throw NotAStdException(); }, MSG_UNKNOWN_EXCEPTION},
    };
    for (const auto& c : cases) {
        ScanFixture f;
        f.AddFile("source", Biff().Rec(REC_SST, U32(0)).Rec(REC_NUMBER, Fill(14, 0)).Bytes());
        f.target.onHandover = c.thrower;
        f.Scan({"source"});
        EXPECT_EQ(f.target.calls, (std::vector<Handover>{{"SST", 0}})) << c.name << ": no cell pass after it";
        const std::vector<HostMessage> tail(f.host.messages.end() - 2, f.host.messages.end());
        EXPECT_EQ(tail, (std::vector<HostMessage>{{c.code}, {MSG_PROGRESS, 100}})) << c.name;
        EXPECT_EQ(f.host.Count(MSG_PROGRESS), 1u) << c.name;
    }
}

TEST(ProgressScale, EqualsTheFormulaAtEveryOffset) {
    const uint32_t lengths[] = {1, 2, 3, 7, 10, 99, 100, 101, 299, 300, 301, 333, 1000, 4099, 65537};
    for (const uint32_t length : lengths)
        for (const uint8_t shares : {1, 2, 3, 7, 255})
            for (const uint8_t base : {0, 50, 200})
                for (const double start : {0.0, 33.3, 66.6}) {
                    CProgressScale scale(base, shares, length, start);
                    for (uint32_t pos = 0; pos <= length + 5; ++pos)
                        ASSERT_EQ(scale.At(pos), CProgressScale::Exact(base, shares, pos, length, start))
                            << length << " " << int(shares) << " " << int(base) << " " << start << " at " << pos;
                }
    // Large files, the positions visited in a scan-like walk forward and back.
    for (const uint32_t length : {1000003u, 52428800u, 0xFFFFFFFFu}) {
        CProgressScale scale(0, 1, length, 66.6);
        uint32_t pos = 0;
        for (uint32_t step = 0; step < 200000; ++step) {
            pos = uint32_t(std::min<uint64_t>(length, pos + (step % 7 == 0 ? length / 999 : step % 13)));
            const uint32_t at = step % 5 == 0 && pos > 3 ? pos - 3 : pos;
            ASSERT_EQ(scale.At(at), CProgressScale::Exact(0, 1, at, length, 66.6)) << length << " at " << at;
        }
        for (uint32_t at = length - 1000; at != length; ++at)
            ASSERT_EQ(scale.At(at), CProgressScale::Exact(0, 1, at, length, 66.6)) << length << " at " << at;
    }
}

TEST(ProgressScale, LengthsPastFourGiB) {
    // Without 64-bit positions the length is cut and the bar runs past its pass's share.
    for (const uint64_t length : {(uint64_t(1) << 32) + 1, uint64_t(4600) * 1000 * 1000, uint64_t(1) << 40}) {
        CProgressScale scale(0, 1, length, 33.3);
        for (uint64_t pos = 0; pos <= length; pos += length / 4099 + 7)
            ASSERT_EQ(scale.At(pos), CProgressScale::Exact(0, 1, pos, length, 33.3)) << length << " at " << pos;
        EXPECT_EQ(scale.At(length), 66) << length;
        EXPECT_EQ(scale.At(length / 2), 49) << length;
    }
}

/// A BIFF8 workbook stream: globals with two sheets listed out of order, a shared-string
/// table spread over a CONTINUE record, then the two worksheets.
ByteList SmallWorkbook(uint32_t& firstSheet, uint32_t& secondSheet) {
    for (int round = 0; round < 2; ++round) {
        Biff b;
        b.Rec(REC_BOF, U16(0x600), U16(BOF_GLOBALS), U16(0), U16(0), U32(0), U32(0));
        b.Rec(REC_CODEPAGE, U16(1200));
        b.Rec(REC_BOUNDSHEET, U32(secondSheet), U8(0), U8(0), U8(6), U8(0), "Zweite");
        b.Rec(REC_BOUNDSHEET, U32(firstSheet), U8(0), U8(0), U8(5), U8(1), Utf16(u"\u00C9rste"));
        b.Rec(REC_BOUNDSHEET, U32(firstSheet), U8(0), U8(2), U8(5), U8(0), "Chart");
        b.Rec(REC_SST, U32(3), U32(3), U16(1), U8(0), "a", U16(4), U8(0), "bc").Cont(U8(1), Utf16(u"d\u20AC"), U16(0), U8(0));
        b.Rec(0x000A);
        firstSheet = b.Size();
        b.Rec(REC_BOF, U16(0x600), U16(BOF_WORKSHEET), U16(0), U16(0), U32(0), U32(0)).Rec(0x000A);
        secondSheet = b.Size();
        b.Rec(REC_BOF, U16(0x600), U16(BOF_WORKSHEET), U16(0), U16(0), U32(0), U32(0)).Rec(0x000A);
        if (round == 1) return b.Bytes();
    }
    return {};
}

TEST(ScanWorkbook, RecoversTheModelOfAWorkbookStream) {
    uint32_t first = 1, second = 1;
    const ByteList bytes = SmallWorkbook(first, second);
    CFakeDisk disk;
    disk.files.push_back({"stream", {bytes}});
    CRunServices services;
    services.openFile = disk.Opener();
    CHostRecorder host;
    CRepairRun run(&CHostRecorder::Callback, &host, services);
    CApplicationSink sink;
    CWorkbookBuilder builder(run.m_host, sink);
    run.ScanWorkbook({"stream"}, builder, 0, 1);
    EXPECT_EQ(builder.SharedStrings(), (std::vector<std::string>{"a", "bcd\u20AC", ""}));
    // Sorted by position; each keeps its place among the tabs.
    EXPECT_EQ(builder.SheetList(),
              (std::vector<SheetEntry>{{"\u00C9rste", first, SHEET_VISIBLE, 1}, {"Zweite", second, SHEET_VISIBLE, 0}}));
    EXPECT_EQ(host.messages.back(), (HostMessage{MSG_PROGRESS, 100}));
}

TEST(ScanWorkbook, Biff5NamesFollowTheCodePageRecord) {
    Biff b;
    b.Rec(REC_BOF, U16(0x500), U16(BOF_GLOBALS), U16(0), U16(0));
    b.Rec(REC_CODEPAGE, U16(1251));
    b.Rec(REC_BOUNDSHEET, U32(300), U8(0), U8(0), U8(4), "\xCB\xE8\xF1\xF2");
    CFakeDisk disk;
    disk.files.push_back({"stream", {b.Bytes()}});
    CRunServices services;
    services.openFile = disk.Opener();
    CRepairRun run(nullptr, nullptr, services);
    CApplicationSink sink;
    CWorkbookBuilder builder(run.m_host, sink);
    run.ScanWorkbook({"stream"}, builder, 0, 1);
    EXPECT_EQ(builder.SheetList(), (std::vector<SheetEntry>{{"\u041B\u0438\u0441\u0442", 300}}));
}

/// Where two string lists first differ, for a failure message.
std::string FirstDifference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    auto at = [i](const std::vector<std::string>& v) { return i < v.size() ? "\"" + v[i] + "\"" : "(none)"; };
    return "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size()) + ", first difference at " +
           std::to_string(i) + ": engine " + at(got) + ", xlrd " + at(want);
}

TEST(ScanWorkbook, CorpusModelsEqualWhatXlrdReads) {
    const std::vector<std::string> files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
    CScratchDir scratch(false);
    std::string command = std::string(CELDRAKE_PYTHON3) + " " + CELDRAKE_TEST_TOOLS + "/xlrd_model.py '" + CorpusDir() +
                          "' '" + scratch.Path() + "'";
    for (const auto& file : files) command += " '" + file + "'";
    int exitCode = 0;
    const std::string report = RunCommand(command + " 2>/dev/null", exitCode);
    ASSERT_EQ(exitCode, 0) << "the xlrd tool failed (python3-xlrd and python3-olefile installed?)";
    size_t compared = 0, matched = 0, skipped = 0;
    size_t start = 0;
    for (size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
        const auto line = ParseJson(std::string_view(report).substr(start, end - start));
        ASSERT_TRUE(line) << report.substr(start, end - start);
        const JsonValue& entry = *line;
        if (!entry["compare"].boolean) {
            ++skipped;
            continue;
        }
        ++compared;
        CRepairRun run(nullptr, nullptr);
        CApplicationSink sink;
        CWorkbookBuilder builder(run.m_host, sink);
        run.ScanWorkbook({entry["stream"].text}, builder, 0, 1);
        std::vector<std::string> sheets;
        for (const auto& s : builder.SheetList()) sheets.push_back(s.name);
        const bool sheetsMatch = sheets == entry["sheets"].Strings();
        // Bytes in drawing or image data can pass for an SST record; in an intact stream
        // they are inside a record and never tried.
        const bool stringsMatch = builder.SharedStrings() == entry["sst"].Strings();
        EXPECT_TRUE(sheetsMatch) << entry["file"].text << ": sheet names, "
                                 << FirstDifference(sheets, entry["sheets"].Strings());
        EXPECT_TRUE(stringsMatch) << entry["file"].text << ": shared strings, "
                                  << FirstDifference(builder.SharedStrings(), entry["sst"].Strings());
        if (sheetsMatch && stringsMatch) ++matched;
    }
    std::cout << "[ corpus   ] " << matched << " of " << compared << " workbooks match xlrd; " << skipped
              << " not compared (damaged, unreadable for xlrd, or BIFF2-BIFF4)\n";
    EXPECT_GT(compared, 0u);
}

}  // namespace
