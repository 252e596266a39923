// Cell output and .xlsx saving: PutCell of 1,000,000 numbers into one sheet, the memory the
// sheet takes per stored number, and saving them next to libxlsxwriter writing the same cells.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <chrono>
#include <cstdlib>
#include <string>

#include "recovery/RunHost.h"
#include "recovery/WorkbookBuilder.h"
#include "writer/ApplicationSink.h"

namespace {

// Times PutCell of 1,000,000 numbers through the workbook builder, measures the heap each stored
// number takes, and compares the builder's .xlsx save with libxlsxwriter writing the same values.
// FillBuilder and the libxlsxwriter writer both place value NumberAt(i) at row i / 16, column i %
// 16.
constexpr uint32_t CELLS = 1000000;
// 62,500 rows stay within the uint16_t row that FillBuilder casts to.
constexpr uint16_t COLUMNS = 16;  // 62,500 rows of 16 columns

int32_t CountingCallback(int32_t code, const void*, void* context) {
    // Counts only cell-written messages and always returns 0.
    if (code == MSG_CELL_WRITTEN) ++*static_cast<uint64_t*>(context);
    return 0;
}

double NumberAt(uint32_t i) {
    // For example, i = 3 gives 2.5.
    return i * 0.5 + 1;
}

void FillBuilder(CWorkbookBuilder& builder) {
    for (uint32_t i = 0; i < CELLS; ++i) {
        builder.PutCell(uint16_t(i / COLUMNS), uint16_t(i % COLUMNS), 0, CCellValue::Number(NumberAt(i)), false);
    }
}

/// A private folder for the saved files, removed with them.
struct ScratchFolder {
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/writerbench.XXXXXX";
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        ::unlink((path + "/ours.xlsx").c_str());
        ::unlink((path + "/alone.xlsx").c_str());
        ::rmdir(path.c_str());
    }
    std::string path;
};

void BM_PutCellNumbers(benchmark::State& state) {
    uint64_t reports = 0;
    for (auto _ : state) {
        // Creating the objects and destroying them are both paused, so only the million PutCell
        // calls are timed.
        state.PauseTiming();
        auto run = std::make_unique<CRunHost>(&CountingCallback, &reports);
        auto sink = std::make_unique<CApplicationSink>();
        auto builder = std::make_unique<CWorkbookBuilder>(*run, *sink);
        builder->StartExcel();
        state.ResumeTiming();
        FillBuilder(*builder);
        state.PauseTiming();
        builder.reset();
        sink.reset();
        run.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * CELLS);
    // reports adds up over all iterations, so dividing by the iteration count gives the messages
    // per fill.
    state.counters["reports"] = double(reports) / double(state.iterations());
}
BENCHMARK(BM_PutCellNumbers)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StoredBytesPerNumber(benchmark::State& state) {
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        CRunHost run(nullptr, nullptr);
        CApplicationSink sink;
        CWorkbookBuilder builder(run, sink);
        builder.StartExcel();
        FillBuilder(builder);
        // The difference covers everything allocated since before: the run host, the sink, the
        // builder and the cells. It is divided by CELLS.
        const size_t after = mallinfo2().uordblks;
        state.counters["bytes_per_cell"] = double(after - before) / CELLS;
    }
}
BENCHMARK(BM_StoredBytesPerNumber)->Unit(benchmark::kMillisecond)->Iterations(1);

/// libxlsxwriter alone writing the same numbers to path; seconds taken.
double SaveWithLibxlsxwriterAlone(const std::string& path) {
    // The timing includes creating and closing the workbook, so the file is fully written.
    const auto start = std::chrono::steady_clock::now();
    lxw_workbook* workbook = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sheet1");
    for (uint32_t i = 0; i < CELLS; ++i)
        worksheet_write_number(sheet, i / COLUMNS, i % COLUMNS, NumberAt(i), nullptr);
    workbook_close(workbook);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SaveXlsxAgainstLibxlsxwriterAlone(benchmark::State& state) {
    ScratchFolder folder;
    CRunHost run(nullptr, nullptr);
    CApplicationSink sink;
    CWorkbookBuilder builder(run, sink);
    builder.StartExcel();
    // The builder is filled once, so each iteration saves the same cells again.
    FillBuilder(builder);
    double ours = 0, alone = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        builder.SaveWorkbook(folder.path + "/ours.xlsx");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ours += seconds;
        alone += SaveWithLibxlsxwriterAlone(folder.path + "/alone.xlsx");
        // Manual time makes the reported time the builder's save alone. The libxlsxwriter time
        // goes only into the counters.
        state.SetIterationTime(seconds);
    }
    state.counters["ours_s"] = ours / double(state.iterations());
    state.counters["libxlsxwriter_s"] = alone / double(state.iterations());
    // A ratio of totals, equal to the ratio of the per-iteration means.
    state.counters["ratio"] = ours / alone;
}
BENCHMARK(BM_SaveXlsxAgainstLibxlsxwriterAlone)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace
