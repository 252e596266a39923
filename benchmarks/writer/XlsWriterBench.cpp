// Saving a large workbook: the project's BIFF8 writer (.xls) against libxlsxwriter (.xlsx)
// on the same cells, with the peak memory of each save next to the size of the file.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>

#include <xlsxwriter.h>

#include "support/DescribedWorkbook.h"

namespace {

constexpr uint32_t ROWS = 50000;
constexpr uint16_t NUMBER_COLUMNS = 20;  // 1,000,000 numbers
constexpr uint16_t TEXT_COLUMNS = 4;     // 200,000 distinct texts

/// 1,000,000 numbers (whole, RK-exact and full doubles) and 200,000 distinct texts on one sheet.
CXlsWorkbook BuildBook() {
    CXlsWorkbook book;
    book.m_sheets.emplace_back();
    CXlsSheet& sheet = book.m_sheets.back();
    sheet.m_name = "Data";
    sheet.m_cells.reserve(ROWS * (NUMBER_COLUMNS + TEXT_COLUMNS));
    for (uint32_t r = 0; r < ROWS; ++r) {
        for (uint16_t c = 0; c < NUMBER_COLUMNS; ++c) {
            const double v = c % 3 == 0 ? double(r * c) : c % 3 == 1 ? r * 0.25 : r * 1.0001 + c;
            sheet.m_cells.push_back({uint16_t(r), c, XLS_NO_FORMULA, CCellValue::Number(v)});
        }
        for (uint16_t c = 0; c < TEXT_COLUMNS; ++c) {
            std::string text = "item " + std::to_string(r) + "/" + std::to_string(c) + " rescued";
            sheet.m_cells.push_back({uint16_t(r), uint16_t(NUMBER_COLUMNS + c), XLS_NO_FORMULA,
                                     CCellValue::Text(std::move(text))});
        }
    }
    return book;
}

/// A file name in the temporary directory that is removed when the owner goes.
class CBenchFile {
  public:
    explicit CBenchFile(const char* suffix) {
        const char* dir = std::getenv("TMPDIR");
        m_path = std::string(dir != nullptr ? dir : "/tmp") + "/celdrake-bench-" +
                 std::to_string(::getpid()) + suffix;
    }
    ~CBenchFile() { ::unlink(m_path.c_str()); }
    const std::string& Path() const { return m_path; }
    double SizeMb() const {
        struct stat st {};
        return ::stat(m_path.c_str(), &st) == 0 ? double(st.st_size) / 1e6 : 0;
    }

  private:
    std::string m_path;
};

/// A field of /proc/self/status in megabytes (VmRSS, VmHWM).
double ProcStatusMb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1e3;
    }
    return 0;
}

/// Returns freed heap to the system (so a previous save's memory does not count as the cells'),
/// then resets the peak resident size to the current one; returns that size.
double ResetPeak() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return ProcStatusMb("VmRSS");
}

/// Reports the file size, the resident size with the cells stored, and the save's peak.
void ReportMemory(benchmark::State& state, const CBenchFile& file, double before, double peak) {
    state.counters["file_MB"] = file.SizeMb();
    state.counters["rss_with_cells_MB"] = before;
    state.counters["peak_MB"] = peak;
    state.counters["peak_over_cells_MB"] = peak - before;
}

void BM_SaveXlsOwnWriter(benchmark::State& state) {
    const CXlsWorkbook book = BuildBook();
    const CBenchFile file(".xls");
    double before = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        before = ResetPeak();
        state.ResumeTiming();
        if (WriteXlsFile(file.Path(), book) != XLS_OK) state.SkipWithError("the .xls save failed");
        peak = ProcStatusMb("VmHWM");
    }
    ReportMemory(state, file, before, peak);
}
BENCHMARK(BM_SaveXlsOwnWriter)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

/// The same cells through libxlsxwriter's default (in-memory) mode.
bool SaveXlsx(const std::string& path, const CXlsWorkbook& book) {
    lxw_workbook* workbook = workbook_new(path.c_str());
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook, book.m_sheets[0].m_name.c_str());
    for (const CXlsCell& cell : book.m_sheets[0].m_cells) {
        if (cell.m_value.kind == CCellValue::VT_R8)
            worksheet_write_number(worksheet, cell.m_nRow, cell.m_nCol, cell.m_value.number, nullptr);
        else
            worksheet_write_string(worksheet, cell.m_nRow, cell.m_nCol, cell.m_value.text.c_str(), nullptr);
    }
    return workbook_close(workbook) == LXW_NO_ERROR;
}

void BM_SaveXlsxLibxlsxwriter(benchmark::State& state) {
    const CXlsWorkbook book = BuildBook();
    const CBenchFile file(".xlsx");
    double before = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        before = ResetPeak();
        state.ResumeTiming();
        if (!SaveXlsx(file.Path(), book)) state.SkipWithError("the .xlsx save failed");
        peak = ProcStatusMb("VmHWM");
    }
    ReportMemory(state, file, before, peak);
}
BENCHMARK(BM_SaveXlsxLibxlsxwriter)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
