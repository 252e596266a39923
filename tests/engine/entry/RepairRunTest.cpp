/*
 * Tests a whole repair run driven through the call block, as a front end would drive it. Each test
 * writes a source into a scratch folder and may replace run services: the application factory, the
 * component-library start and stop, the file opener or the after-scan hook. It then checks the
 * returned result, the messages the recording host received and the files left in the folder. Most
 * cases expect progress 0 first and 100 last, a result of 1 only when a workbook was saved, and an
 * unchanged source with no work file left behind.
 */
#include "entry/RepairRun.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/EngineError.h"
#include "support/BiffBuilder.h"
#include "support/CompoundFileBuilder.h"
#include "support/FakeSystemFile.h"
#include "support/HostRecorder.h"
#include "support/TestFiles.h"
#include "recovery/WorkbookBuilder.h"
#include "writer/model/Workbook.h"
#include "writer/ApplicationSink.h"

namespace {

// Expected-message shorthands: a progress message carries only its percentage, while a text
// message puts -1 in the progress slot and carries the path or text.
HostMessage Progress(int p) { return {MSG_PROGRESS, p}; }
HostMessage Text(int32_t code, const std::string& text) { return {code, -1, text}; }

/// Runs one repair through the scrambled call block, as a front end would.
int32_t CallEngine(const std::string& source, const std::string& destination, uintptr_t options,
                   CHostRecorder* host, const CRunServices& services = {}, uintptr_t reserved = 0) {
    // A null host gives a null callback, so the same helper also drives runs that report nothing.
    RuvexCallBlock block{source.c_str(), reserved, options, destination.c_str(),
                         host != nullptr ? &CHostRecorder::Callback : nullptr, host};
    RuvexScrambleBlock(&block);
    // The scrambled block is copied before the call, so the memcmp below can show that
    // RepairFromBlock decodes it without writing into the caller's memory.
    const RuvexCallBlock sent = block;
    const int32_t result = RepairFromBlock(&block, services);
    EXPECT_EQ(0, std::memcmp(&sent, &block, sizeof block)) << "the caller's block must not change";
    return result;
}

// The stale destination, three bytes written beforehand, must be deleted even though the run never
// starts, so the folder ends up empty and the result is 0.
TEST(RepairRun, MissingSourceCannotStartAndRemovesTheOldDestination) {
    CScratchDir dir;
    const std::string source = dir.File("missing.xls"), destination = dir.File("out.xls");
    WriteBytes(destination, {1, 2, 3});
    CHostRecorder host;
    EXPECT_EQ(CallEngine(source, destination, 0, &host), 0);
    EXPECT_EQ(host.messages, (std::vector<HostMessage>{Progress(0), Text(MSG_BEGIN_FILE, source),
                                                       Text(MSG_CANNOT_START, source), Progress(100)}));
    EXPECT_TRUE(dir.Entries().empty());
}

// The factory fails in two ways, by returning null and by throwing, and both must name the
// destination rather than the source in MSG_CANNOT_START and leave the source's fingerprint
// unchanged.
TEST(RepairRun, ApplicationThatCannotStartNamesTheDestinationAndLeavesNoWorkFile) {
    CScratchDir dir;
    const std::string source = dir.File("in.xls"), destination = dir.File("out.xls");
    WriteBytes(source, RandomBytes(3000, 1));
    const std::string before = FileFingerprint(source);
    const ApplicationFactory failures[] = {[] { return std::unique_ptr<CApplication>(); },
                                           []() -> std::unique_ptr<CApplication> { throw CEngineException("no"); }};
    for (const auto& failure : failures) {
        CRunServices services;
        services.startApplication = failure;
        CHostRecorder host;
        EXPECT_EQ(CallEngine(source, destination, 7, &host, services), 0);
        EXPECT_EQ(host.messages, (std::vector<HostMessage>{Progress(0), Text(MSG_BEGIN_FILE, source),
                                                           Text(MSG_CANNOT_START, destination), Progress(100)}));
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.xls"});
        EXPECT_EQ(FileFingerprint(source), before);
    }
}

// When the component library cannot start, only the opening progress is sent, with no closing 100.
// Its stop hook is never called, since nothing was started.
TEST(RepairRun, ComponentLibraryThatCannotStartSendsOnlyTheFirstProgress) {
    CScratchDir dir;
    WriteBytes(dir.File("in.xls"), RandomBytes(100, 2));
    CRunServices services;
    bool stopped = false;
    services.startComponentLibrary = [] { return false; };
    services.stopComponentLibrary = [&] { stopped = true; };
    CHostRecorder host;
    EXPECT_EQ(CallEngine(dir.File("in.xls"), dir.File("out.xls"), 0, &host, services), 0);
    EXPECT_EQ(host.messages, std::vector<HostMessage>{Progress(0)});
    EXPECT_FALSE(stopped);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.xls"});
}

// Each kind of throw from the file opener maps to one message code: engine exceptions and
// std::bad_alloc are framework exceptions, and anything else, even an int, is unknown. In every
// case the library is stopped exactly once.
TEST(RepairRun, ExceptionsAreReportedAndTheRunStillEnds) {
    struct NotAStdException {};
    const struct {
        std::function<void()> thrower;
        int32_t code;
    } cases[] = {
        {[] { throw CEngineException("disk"); }, MSG_FRAMEWORK_EXCEPTION},
        {[] { throw std::bad_alloc(); }, MSG_FRAMEWORK_EXCEPTION},
        {[] { throw NotAStdException(); }, MSG_UNKNOWN_EXCEPTION},
        {[] { throw 42; }, MSG_UNKNOWN_EXCEPTION},
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        const std::string source = dir.File("in.xls");
        WriteBytes(source, RandomBytes(100, 3));
        CRunServices services;
        int libraryStops = 0;
        services.stopComponentLibrary = [&] { ++libraryStops; };
        services.openFile = [&](const std::string&) -> std::unique_ptr<CSystemFile> {
            c.thrower();
            return nullptr;
        };
        CHostRecorder host;
        EXPECT_EQ(CallEngine(source, dir.File("out.xls"), 0, &host, services), 0);
        EXPECT_EQ(host.messages, (std::vector<HostMessage>{Progress(0), Text(MSG_BEGIN_FILE, source), {c.code},
                                                           Progress(100)}));
        EXPECT_EQ(libraryStops, 1);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.xls"});
    }
}

/// A host that records messages and, once a cell has been written, makes every later read
/// of the source run out of memory.
struct CMemoryRunsOut {
    // Recorder wrapped so the callback can flip a flag and still record every message.
    CHostRecorder host;
    bool exhausted = false;

    static int32_t Callback(int32_t code, const void* payload, void* context) {
        auto& self = *static_cast<CMemoryRunsOut*>(context);
        // The first written cell marks memory as exhausted; every read after that fails.
        if (code == MSG_CELL_WRITTEN) self.exhausted = true;
        return CHostRecorder::Callback(code, payload, &self.host);
    }
};

// Wraps a real file and throws std::bad_alloc on reads once the shared flag is set. Length still
// answers, so the scan keeps its bounds.
class CExhaustingFile final : public CSystemFile {
public:
    CExhaustingFile(std::unique_ptr<CSystemFile> file, const bool& exhausted) : m_file(std::move(file)), m_exhausted(exhausted) {}
    long ReadAt(uint64_t offset, std::span<uint8_t> out) override {
        if (m_exhausted) throw std::bad_alloc();
        return m_file->ReadAt(offset, out);
    }
    uint64_t Length() override { return m_file->Length(); }

private:
    std::unique_ptr<CSystemFile> m_file;
    // Reference to the host's flag, so the change made in the callback is seen here; the
    // CMemoryRunsOut must outlive this file.
    const bool& m_exhausted;
};

// Running out of memory in the middle of the scan ends the scan, not the run: one framework
// exception, and the cells written until then saved, in the room held back for the save,
// with result 1; no work file. Without it the run threw the whole workbook away.
TEST(RepairRun, RunningOutOfMemorySavesWhatWasRecovered) {
    CScratchDir dir;
    const std::string source = dir.File("in.xls");
    // A BOF followed by one NUMBER record holding 1.5 at row 0, column 0; this is the only cell
    // the scan can deliver before reads start failing.
    ByteList bytes = Biff()
                         .Rec(0x0809, U16(0x0600), U16(0x0010), Fill(12, 0))
                         .Rec(0x0203, U16(0), U16(0), U16(15), F64(1.5))
                         .Bytes();
    bytes.resize(20000, 0);  // the scan reads on beyond the first window
    WriteBytes(source, bytes);
    CMemoryRunsOut memory;
    CRunServices services;
    services.openFile = [&memory](const std::string& path) -> std::unique_ptr<CSystemFile> {
        std::unique_ptr<CSystemFile> file = OpenSystemFile(path);
        if (!file) return nullptr;
        return std::make_unique<CExhaustingFile>(std::move(file), memory.exhausted);
    };
    const std::string destination = dir.File("out.xls");
    // Built by hand instead of through CallEngine, because the callback and its context are the
    // CMemoryRunsOut, not a CHostRecorder.
    RuvexCallBlock block{source.c_str(), 0, 7, destination.c_str(), &CMemoryRunsOut::Callback, &memory};
    RuvexScrambleBlock(&block);
    EXPECT_EQ(RepairFromBlock(&block, services), 1);
    EXPECT_EQ(memory.host.Count(MSG_CELL_WRITTEN), 1u);
    EXPECT_EQ(memory.host.Count(MSG_FRAMEWORK_EXCEPTION), 1u);
    EXPECT_EQ(memory.host.messages.back(), Progress(100));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.xls", "out.xls"}));
    int rc = -1;
    // Reading the saved file with xlrd confirms that the one cell recovered before the failure is
    // the whole saved sheet.
    const std::string cells =
        RunCommand(std::string(CELDRAKE_PYTHON3) + " " + CELDRAKE_TEST_TOOLS + "/xlrd_dump.py " + destination, rc);
    EXPECT_EQ(cells, "{\"sheet\": \"Sheet1\", \"rows\": 1, \"cols\": 1}\n[0, 0, \"number\", 1.5]\n");
}

TEST(RepairRun, WorkFolderComesFromTmpdirWithItsSeparator) {
    CScratchDir dir;
    // Before any change the result is the scratch path with one trailing slash. An explicit
    // trailing slash is not doubled, and an empty or unset TMPDIR falls back to /tmp/.
    EXPECT_EQ(GetTempDirectory(), dir.Path() + "/");
    ::setenv("TMPDIR", (dir.Path() + "/").c_str(), 1);
    EXPECT_EQ(GetTempDirectory(), dir.Path() + "/");
    ::setenv("TMPDIR", "", 1);
    EXPECT_EQ(GetTempDirectory(), "/tmp/");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(GetTempDirectory(), "/tmp/");
}

TEST(RepairRun, NullCallbackRunsSilently) {
    CScratchDir dir;
    WriteBytes(dir.File("in.xls"), RandomBytes(5000, 4));
    // Runs with no callback still end: both a random source and a missing one return 0, and no
    // file is left beside the source.
    EXPECT_EQ(CallEngine(dir.File("in.xls"), dir.File("out.xls"), 7, nullptr), 0);
    EXPECT_EQ(CallEngine(dir.File("missing.xls"), dir.File("out.xls"), 7, nullptr), 0);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.xls"});
}

// The reserved field and the option bits above the low three must not alter the message sequence.
// Runs with reserved values 0, 1 and all ones, and with those high bits set, are compared against
// a plain run with options 5.
TEST(RepairRun, ReservedFieldAndUnknownOptionBitsChangeNothing) {
    CScratchDir dir;
    WriteBytes(dir.File("in.xls"), RandomBytes(2000, 5));
    CHostRecorder plain;
    CallEngine(dir.File("in.xls"), dir.File("out.xls"), 5, &plain);
    for (const uintptr_t reserved : {uintptr_t(0), uintptr_t(1), ~uintptr_t(0)}) {
        CHostRecorder host;
        CallEngine(dir.File("in.xls"), dir.File("out.xls"), 5 | ~uintptr_t(7), &host, {}, reserved);
        EXPECT_EQ(host.messages, plain.messages) << reserved;
    }
}

TEST(RepairRun, OptionBitsSetTheSwitches) {
    // A caller that knows nothing of formatting leaves its bit clear and gets values only.
    const struct { uint32_t bits; bool empty, array, shared, formatting; } cases[] = {
        {0, false, false, false, false}, {1, true, false, false, false}, {2, false, true, false, false},
        {4, false, false, true, false},  {7, true, true, true, false},   {8, false, false, false, true},
        {15, true, true, true, true},    {0xFFFFFFF0u, false, false, false, false},
    };
    CScratchDir dir;
    for (const auto& c : cases) {
        // Array formulas start on before the run, and case 0 turns them off. This shows that
        // RunRepair applies the bits even though the source is missing.
        CRepairRun run(nullptr, nullptr);
        EXPECT_TRUE(run.m_host.m_options.m_bArrayFormulas) << "defaults: empty off, array on, shared off";
        run.RunRepair(dir.File("missing.xls"), c.bits, dir.File("out.xls"));
        EXPECT_EQ(run.m_host.m_options.m_bEmptyCells, c.empty) << c.bits;
        EXPECT_EQ(run.m_host.m_options.m_bArrayFormulas, c.array) << c.bits;
        EXPECT_EQ(run.m_host.m_options.m_bSharedFormulas, c.shared) << c.bits;
        EXPECT_EQ(run.m_host.m_options.m_bFormatting, c.formatting) << c.bits;
    }
}

TEST(RepairRun, DestinationThatIsTheSourceIsNeverTouched) {
    CScratchDir dir;
    const std::string source = dir.File("in.xls");
    WriteBytes(source, RandomBytes(4000, 6));
    const std::string before = FileFingerprint(source);
    ASSERT_EQ(::symlink(source.c_str(), dir.File("alias.xls").c_str()), 0);
    // The source named directly, through a symlink, and through a path containing "./" must all
    // count as the source, be refused with MSG_CANNOT_START, and leave its fingerprint unchanged.
    for (const std::string& destination : {source, dir.File("alias.xls"), dir.Path() + "/./in.xls"}) {
        CHostRecorder host;
        EXPECT_EQ(CallEngine(source, destination, 7, &host), 0);
        EXPECT_EQ(host.Milestones(), (std::vector<HostMessage>{Progress(0), Text(MSG_BEGIN_FILE, source),
                                                               Text(MSG_CANNOT_START, destination), Progress(100)}));
        EXPECT_EQ(FileFingerprint(source), before);
    }
}

// Only a saved workbook makes a successful run. Without this a run whose save failed
// returned 1 and was shown as a success.
TEST(RepairRun, FailedSaveIsReportedReturnsZeroAndLeavesNoFile) {
    CScratchDir dir;
    const std::string source = dir.File("in.xls");
    WriteBytes(source, RandomBytes(3000, 9));
    // Folders that do not exist make the save fail for both formats. The cases share one folder,
    // so out.xlsx from the third case is still there during the fourth.
    const struct { std::string destination; int32_t result; std::vector<std::string> entries; } cases[] = {
        {dir.File("missing/out.xls"), 0, {"in.xls"}},
        {dir.File("missing/out.xlsx"), 0, {"in.xls"}},
        {dir.File("out.xlsx"), 1, {"in.xls", "out.xlsx"}},
        {dir.File("out.xls"), 1, {"in.xls", "out.xls", "out.xlsx"}},
    };
    for (const auto& c : cases) {
        CRunServices services;
        // Puts one number cell after the scan, so every run has something to save whatever the
        // random source gave.
        services.afterScan = [](CWorkbookBuilder& builder, const CApplicationSink&) {
            builder.PutCell(0, 0, 0, CCellValue::Number(1), false);
        };
        CHostRecorder host;
        EXPECT_EQ(CallEngine(source, c.destination, 0, &host, services), c.result) << c.destination;
        // Only a failed save leaves the source alone in the folder, and that save failure is what
        // the single framework exception reports.
        const bool saved = c.entries.size() != 1;
        EXPECT_EQ(host.Count(MSG_FRAMEWORK_EXCEPTION), saved ? 0u : 1u) << c.destination;
        EXPECT_EQ(host.Count(MSG_CELL_WRITTEN), 1u);
        EXPECT_EQ(host.messages.back(), Progress(100));
        EXPECT_EQ(dir.Entries(), c.entries) << c.destination;
    }
}

TEST(RepairRun, GarbageSourcesEndCleanlyAndStayUnchanged) {
    // Empty, very short and random sources: none should raise an exception message, write an
    // output or change the source.
    const std::vector<std::vector<uint8_t>> sources = {
        {}, {0xD0}, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, RandomBytes(512, 7), RandomBytes(70000, 8)};
    for (const auto& bytes : sources) {
        CScratchDir dir;
        WriteBytes(dir.File("in.xls"), bytes);
        const std::string before = FileFingerprint(dir.File("in.xls"));
        CHostRecorder host;
        EXPECT_EQ(CallEngine(dir.File("in.xls"), dir.File("out.xls"), 7, &host), 0);
        EXPECT_EQ(host.Count(MSG_FRAMEWORK_EXCEPTION) + host.Count(MSG_UNKNOWN_EXCEPTION), 0u);
        ASSERT_FALSE(host.messages.empty());
        EXPECT_EQ(host.messages.back(), Progress(100));
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.xls"});
        EXPECT_EQ(FileFingerprint(dir.File("in.xls")), before);
    }
}

TEST(RepairRun, AWorkbookSavedAsXlsComesBackWithItsCellsAndFormulas) {
    CScratchDir dir;
    {
        // Writes a real xls through the writer model, with values, text, a boolean, an error,
        // plain formulas and an array formula over two sheets. Repairing it to xlsx with every
        // switch on must reproduce each of them, as dump_xlsx.py shows.
        CApplication app;
        CWorkbook& book = app.AddWorkbook();
        book.SetSheetSize(BIFF8_SHEET_SIZE);
        CWorksheet& sheet = book.ActiveSheet();
        sheet.SetName("Data");
        sheet.Cells(1, 1).SetValue(CCellValue::Number(2.5));
        sheet.Cells(1, 2).SetValue(CCellValue::Text("caf\xC3\xA9 \xE6\x97\xA5"));
        sheet.Cells(1, 3).SetValue(CCellValue::Boolean(false));
        sheet.Cells(1, 4).SetValue(CCellValue::Error(0x2A));
        sheet.Cells(2, 1).SetFormula("=SUM(A1,4)*2", CCellValue::Number(13));
        sheet.Cells(2, 2).SetFormula("=IF(A1>1,\"big \"\"x\"\"\",\"small\")", CCellValue::Text("big \"x\""));
        sheet.Range(sheet.Cells(3, 1), sheet.Cells(3, 2)).SetFormulaArray("={1,2}*A1");
        book.AddWorksheet(sheet).SetName("More");
        book.ActiveSheet().Cells(5, 3).SetValue(CCellValue::Number(-7));
        book.SaveAs(dir.File("in.xls"));
    }
    CHostRecorder host;
    EXPECT_EQ(CallEngine(dir.File("in.xls"), dir.File("out.xlsx"), 7, &host), 1);
    int rc = -1;
    const std::string cells = RunCommand(std::string(CELDRAKE_PYTHON3) + " " + CELDRAKE_TEST_TOOLS +
                                             "/dump_xlsx.py " + dir.File("out.xlsx"), rc);
    EXPECT_EQ(cells,
              "sheet \"Data\"\n"
              "A1 n 2.5\n"
              "B1 s \"caf\xC3\xA9 \xE6\x97\xA5\"\n"
              "C1 b FALSE\n"
              "D1 e \"#N/A\"\n"
              "A2 f \"=SUM(A1,4)*2\" 13\n"
              "B2 f \"=IF(A1>1,\\\"big \\\"\\\"x\\\"\\\"\\\",\\\"small\\\")\" \"big \\\"x\\\"\"\n"
              // The .xls file gave the array's first cell an empty text as its last result.
              "A3 f \"={1,2}*A1\" - array A3:B3\n"
              "B3 n 0\n"
              "sheet \"More\"\n"
              "C5 n -7\n");
}

/// A sheet of 600 numbers, cell (i + 1, 1) holding i, a NUMBER record each: record i
/// stands at 20 + 18 i, behind the BOF.
ByteList NumberSheet() {
    // The BOF takes 4 + 16 = 20 bytes and each NUMBER takes 4 + 14 = 18. For example, record 27
    // spans bytes 506 to 523 and so crosses the first 512-byte boundary.
    Biff b;
    b.Rec(0x0809, U16(0x0600), U16(0x0010), Fill(12, 0));
    for (uint16_t i = 0; i < 600; ++i) b.Rec(0x0203, U16(i), U16(0), U16(15), F64(i));
    return b.Bytes();
}

/// Serves source from memory as the file gives it, faults and all, and every other path
/// (the work files) from the disk.
FileOpener SourceWithFaults(const std::string& source, const CFakeFile& file) {
    // Only the exact source path gets the faulty in-memory copy; any other path, such as a work
    // file, opens from disk.
    return [source, file](const std::string& path) -> std::unique_ptr<CSystemFile> {
        if (path != source) return OpenSystemFile(path);
        return std::make_unique<CFakeSystemFile>(file, std::make_shared<CSystemFileLog>());
    };
}

// The source is read by the container reader, the walk over its sectors and both scan
// passes; each unreadable range costs only the cells whose records it touches and is
// reported once, with a log line and as a range of the source.
TEST(RepairRun, UnreadableSectorsCostOnlyTheirOwnCellsAndAreReportedOnce) {
    const struct {
        const char* name;
        bool container;
        std::set<uint32_t> badStreamSectors;  // 512-byte sectors of the workbook stream
    } cases[] = {
        {"plain stream, one sector", false, {5}},
        {"plain stream, three sectors in two runs", false, {3, 4, 12}},
        {"container, two sectors apart", true, {2, 9}},
        {"container, two sectors in a row", true, {6, 7}},
    };
    const ByteList sheet = NumberSheet();
    for (const auto& c : cases) {
        CScratchDir dir;
        const std::string source = dir.File("in.xls");
        CCompoundFileBuilder container;
        // The sheet is 20 + 600 × 18 = 10820 bytes, so 10820 / 512 + 1 = 22 entries cover every
        // stream sector, including the partly filled last one.
        std::vector<uint64_t> fileSectorOf(sheet.size() / 512 + 1);  // of each stream sector
        CFakeFile file{sheet};
        if (c.container) {
            const size_t entry = container.AddStream(u"Workbook", sheet);
            container.Build();
            file.bytes = container.Bytes();
            // Inside a container the stream's sectors lie wherever its chain puts them, so each is
            // mapped to its sector in the file. The bare stream maps sector k to k.
            for (size_t k = 0; k < fileSectorOf.size(); ++k)
                fileSectorOf[k] = container.SectorOffset(container.StreamChain(entry)[k]) / 512;
        } else {
            for (size_t k = 0; k < fileSectorOf.size(); ++k) fileSectorOf[k] = k;
        }
        std::vector<std::pair<uint64_t, uint64_t>> wantRanges;
        for (const uint32_t k : c.badStreamSectors) {
            file.badSectors.insert(fileSectorOf[k]);
            const uint64_t offset = fileSectorOf[k] * 512;
            // Bad sectors that touch in the file merge into one expected range. The plain case {3,
            // 4, 12} gives (1536, 1024) and (6144, 512). Container sectors merge only if their
            // file offsets actually touch.
            if (!wantRanges.empty() && wantRanges.back().first + wantRanges.back().second == offset)
                wantRanges.back().second += 512;
            else
                wantRanges.emplace_back(offset, 512);
        }
        WriteBytes(source, file.bytes);
        CRunServices services;
        services.openFile = SourceWithFaults(source, file);
        CHostRecorder host;
        // Abort polls are left out of the record, so the scan below sees only the messages that
        // matter.
        host.recordPolls = false;
        EXPECT_EQ(CallEngine(source, dir.File("out.xls"), 0, &host, services), 1) << c.name;

        std::set<std::pair<uint32_t, std::string>> cells;
        std::vector<std::pair<uint64_t, uint64_t>> reported;
        std::vector<std::string> lines;
        for (const HostMessage& m : host.messages) {
            if (m.code == MSG_CELL_WRITTEN) cells.emplace(m.row, m.text);
            if (m.code == MSG_UNREADABLE_BYTES) reported.emplace_back(m.offset, m.size);
            if (m.code == MSG_LOG_LINE && m.text.find("could not be read") != std::string::npos) lines.push_back(m.text);
        }
        for (uint16_t i = 0; i < 600; ++i) {
            // A record is lost if its first or last byte falls in a bad stream sector. Record 27
            // spans sectors 0 and 1, for example. Every other cell must arrive exactly once, with
            // row i + 1 and value i.
            const uint64_t first = (20 + 18 * i) / 512, last = (20 + 18 * i + 17) / 512;
            if (c.badStreamSectors.count(uint32_t(first)) != 0 || c.badStreamSectors.count(uint32_t(last)) != 0) continue;
            EXPECT_EQ(cells.count({i + 1u, std::to_string(i)}), 1u) << c.name << ": cell " << i;
        }
        // Each unreadable range is reported once, as file offsets, in the same merged form the log
        // lines use.
        EXPECT_EQ(reported, wantRanges) << c.name;
        std::vector<std::string> wantLines;
        for (const auto& [offset, size] : wantRanges) wantLines.push_back(UnreadableLine({source, offset, size}));
        EXPECT_EQ(lines, wantLines) << c.name;
    }
}

}  // namespace
