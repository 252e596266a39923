// The memory a whole repair takes, measured on the command-line program in a child process:
// its peak through getrusage, and its end under an address-space limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/BiffBuilder.h"
#include "support/TestFiles.h"
#include "writer/model/Application.h"
#include "writer/model/Workbook.h"

namespace {

struct ChildRun {
    int exitCode = -1;  // -1 when the child ended by a signal
    int signal = 0;
    long peakKb = 0;
    std::string output;
};

/// Runs celdrake-cli with args in a child process, its address space limited to `limit`
/// bytes when given, and collects its exit, its peak resident size and what it printed.
/// glibc is told not to ask for huge pages, whose 2 MB steps would blur the peak.
ChildRun RunCliMeasured(const std::vector<std::string>& args, const std::string& outputFile, rlim_t limit = RLIM_INFINITY) {
    std::vector<char*> argv{const_cast<char*>(CELDRAKE_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit rl{limit, limit};
        const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(120);
        ::setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=0", 1);
        ::execv(CELDRAKE_CLI, argv.data());
        ::_exit(121);
    }
    ChildRun run;
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.peakKb = usage.ru_maxrss;
    const std::vector<uint8_t> printed = ReadBytes(outputFile);
    run.output.assign(printed.begin(), printed.end());
    return run;
}

ByteList WorksheetBof() {
    return Biff().Rec(0x0809, U16(0x0600), U16(0x0010), U16(0x0DBB), U16(0x07CC), Fill(8, 0)).Bytes();
}

/// A FORMULA record whose one token is tExp naming A1, the first cell of its range.
ByteList RangeCell(uint16_t row, uint16_t column) {
    return Biff().Rec(0x0006, U16(row), U16(column), U16(15), F64(1), U16(0), U32(0), U16(5), U8(0x01), U16(0),
                      U16(0)).Bytes();
}

/// An ARRAY (or SHRFMLA) record entering =1 over rows 0..lastRow of every column.
ByteList WholeColumnsArray(uint16_t lastRow) {
    return Biff().Rec(0x0221, U16(0), U16(lastRow), U8(0), U8(255), U16(0), U32(0), U16(3), U8(0x1E), U16(1)).Bytes();
}
ByteList WholeSheetSharedFormula() {
    // =A1+1 seen from A1: tRefN with row and column offsets 0 (relative), tInt 1, tAdd.
    return Biff().Rec(0x04BC, U16(0), U16(65535), U8(0), U8(255), U16(0), U16(9), U8(0x4C), U16(0), U16(0xC000),
                      U8(0x1E), U16(1), U8(0x03)).Bytes();
}

/// sheets worksheets in a bare stream, each holding one array formula (odd sheets: a shared
/// formula) over rows 0..lastRow of every column and the cells that name it.
ByteList RangeFormulaSheets(int sheets, uint16_t lastRow) {
    ByteList bytes;
    for (int s = 0; s < sheets; ++s) {
        const ByteList range = s % 2 == 0 ? WholeColumnsArray(lastRow) : WholeSheetSharedFormula();
        const ByteList eof = Biff().Rec(0x000A).Bytes();
        bytes = Join(bytes, WorksheetBof(), RangeCell(0, 0), range, RangeCell(0, 1), RangeCell(5, 7), eof);
    }
    return bytes;
}

/// The peak of a repair with next to nothing to recover: what the program itself takes.
long BasePeakKb(CScratchDir& dir, const std::string& extension) {
    WriteBytes(dir.File("tiny.xls"), Join(WorksheetBof(), Biff().Rec(0x0203, U16(0), U16(0), U16(15), F64(2)).Bytes()));
    const ChildRun run = RunCliMeasured({"-q", "--force", dir.File("tiny.xls"), "-o", dir.File("tiny_out" + extension)},
                                dir.File("tiny.log"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.peakKb;
}

// Array and shared formulas over whole sheets cost what their records hold, not their
// area: the run's peak stays within the program's own size, a little per sheet for the
// .xlsx writer, and a small multiple of the input. Held cell by cell, the first case took
// 6 GB and the second did not finish.
TEST(CliMemory, WholeSheetRangeFormulasStayWithinTheBound) {
    const struct {
        const char* name;
        int sheets;
        uint16_t lastRow;
        const char* extension;
    } CASES[] = {
        {"two whole-sheet arrays into .xlsx", 2, 65535, ".xlsx"},
        {"fifty whole-sheet array and shared formulas into .xlsx", 50, 65535, ".xlsx"},
        // A .xls file holds every cell of an array formula: 2 x 1 million records here.
        {"arrays over 4096 rows into .xls", 2, 4095, ".xls"},
    };
    // The .xlsx writer keeps a little for each sheet, libxlsxwriter's layout of it; the
    // writers' buffers (a row block of cells, the stream, the file) take a few MB at most.
    constexpr long XLSX_SHEET_KB = 160, WRITER_BUFFERS_KB = 4096;
    for (const auto& c : CASES) {
        CScratchDir dir;
        const long base = BasePeakKb(dir, c.extension);
        const ByteList input = RangeFormulaSheets(c.sheets, c.lastRow);
        WriteBytes(dir.File("ranges.xls"), input);
        const ChildRun run = RunCliMeasured({"-q", "--force", dir.File("ranges.xls"), "-o", dir.File("out") + c.extension},
                                    dir.File("run.log"));
        EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.output;
        const long perSheet = c.extension == std::string(".xlsx") ? XLSX_SHEET_KB : 0;
        const long allowedKb = base + c.sheets * perSheet + long(16 * input.size() / 1024) + WRITER_BUFFERS_KB;
        EXPECT_LE(run.peakKb, allowedKb) << c.name << ": base " << base << " KB, input " << input.size() << " bytes";
    }
}

/// A workbook of 40,000 numbers, 10,000 texts and 5,000 formulas in .xls form.
void WriteLargeWorkbook(const std::string& path) {
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    book.SetSheetSize(BIFF8_SHEET_SIZE);
    CWorksheet* sheet = &book.ActiveSheet();
    for (int r = 0; r < 5000; ++r) {
        const int row = r + 1;
        for (int c = 1; c <= 8; ++c) sheet->Cells(row, c).SetValue(CCellValue::Number(r * 8.0 + c));
        sheet->Cells(row, 9).SetValue(CCellValue::Text("text " + std::to_string(r)));
        sheet->Cells(row, 10).SetValue(CCellValue::Text("group " + std::to_string(r % 50)));
        sheet->Cells(row, 11).SetFormula("=A" + std::to_string(row) + "*2", CCellValue::Number(1));
    }
    book.SaveAs(path);
}

/// How a run under a limit ended: nothing saved, the cells recovered before memory ran out
/// saved, or every cell saved.
enum class Saved { Nothing, Part, All };

/// The runs of one output format under limits, and the workbooks they saved.
struct LimitRuns {
    const CScratchDir& dir;
    std::string extension;
    std::map<rlim_t, std::string> savedFiles;  // by limit: kept_<limit><extension> beside the source

    /// Runs the repair of large.xls under an address-space limit of mb megabytes, checks that
    /// it ended by itself and cleanly, and keeps what it saved.
    Saved Run(rlim_t mb) {
        const std::string output = dir.File("out" + extension);
        const ChildRun run =
            RunCliMeasured({"--verbose", "--force", dir.File("large.xls"), "-o", output}, dir.File("run.log"), mb << 20);
        const std::string at = output + " at " + std::to_string(mb) + " MB\n" + run.output;
        // Below some limit the system cannot even load the program; that is none of its doing.
        if (run.exitCode == 127 && run.output.find("error while loading shared libraries") != std::string::npos)
            return Saved::Nothing;
        EXPECT_EQ(run.signal, 0) << at;
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << at;
        EXPECT_EQ(FileExists(output), run.exitCode == 0) << at;
        std::vector<std::string> left = dir.Entries();
        std::erase_if(left, [&](const std::string& name) {
            return name == "out" + extension || name.starts_with("kept_");
        });
        EXPECT_EQ(left, (std::vector<std::string>{"large.xls", "run.log"})) << at;
        const bool reported = run.output.find("An error ended part of the repair.") != std::string::npos;
        if (run.exitCode == 1 && run.output.find("Cannot start") == std::string::npos) {
            EXPECT_TRUE(reported) << at;
        }
        if (run.exitCode != 0) return Saved::Nothing;
        savedFiles[mb] = dir.File("kept_" + std::to_string(mb) + extension);
        EXPECT_EQ(std::rename(output.c_str(), savedFiles[mb].c_str()), 0) << at;
        return reported ? Saved::Part : Saved::All;
    }

    /// The least limit between low and high (which gives at least `least`) that gives at
    /// least `least`.
    rlim_t LeastGiving(Saved least, rlim_t low, rlim_t high) {
        while (high - low > 1) {
            const rlim_t mid = (low + high) / 2;
            (Run(mid) >= least ? high : low) = mid;
        }
        return high;
    }
};

// Under any limit on its address space the program ends by itself: it saves a workbook that
// holds the cells it recovered before memory ran out, or it reports a framework exception
// and fails with status 1, leaving neither an output nor a work file. Without that it
// crashed in the .xlsx writer and left a half-written temporary file, and later threw away
// everything it had recovered. The limits close in on the least that saves every cell and
// the least that saves any, then step through the megabytes around them, so that memory runs
// out at the start, in the scan and in the save. Whether some megabyte saves only part of the
// cells depends on where the allocations fall; RepairRun.RunningOutOfMemorySavesWhatWasRecovered
// checks that case on its own.
TEST(CliMemory, RunningOutOfMemoryEndsCleanlyUnderAnyLimit) {
    CScratchDir dir;
    WriteLargeWorkbook(dir.File("large.xls"));
    for (const char* extension : {".xlsx", ".xls"}) {
        LimitRuns runs{dir, extension};
        constexpr rlim_t LOWEST = 8, HIGHEST = 512;
        ASSERT_EQ(runs.Run(HIGHEST), Saved::All) << extension;
        const rlim_t all = runs.LeastGiving(Saved::All, LOWEST, HIGHEST);
        const rlim_t any = runs.LeastGiving(Saved::Part, LOWEST, all);
        // At most 24 limits in between, and the 8 megabytes below the least that saves any.
        const rlim_t step = std::max<rlim_t>(1, (all - any) / 24);
        for (rlim_t mb = any > LOWEST ? any - LOWEST : 1; mb < any; ++mb) runs.Run(mb);
        for (rlim_t mb = any + 1; mb < all; mb += step) runs.Run(mb);
        // Every workbook saved where memory was short holds a prefix of the cells; above the
        // least limit that saves them all, the saves are all alike.
        std::string command = std::string(CELDRAKE_PYTHON3) + " " + CELDRAKE_TEST_TOOLS + "/cell_prefix.py " +
                              runs.savedFiles[HIGHEST];
        for (const auto& [mb, saved] : runs.savedFiles) {
            if (mb <= all) command += " " + saved;
        }
        int rc = -1;
        const std::string checked = RunCommand(command, rc);
        EXPECT_EQ(rc, 0) << extension << "\n" << checked;
    }
}

}  // namespace
