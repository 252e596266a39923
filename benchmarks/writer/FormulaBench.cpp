// Formulas as the repair hands them over: text parsed back into a tree, and formulas put into
// the cells of a sheet bound for .xls (parsed, compiled to tokens, printed and stored) or for
// .xlsx (parsed, printed and stored). The formulas are those of a column filled down.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "writer/ApplicationSink.h"
#include "writer/formula/FormulaParser.h"

namespace {

// Two columns of formulas, each over the two columns in front of it, in rows an .xls sheet holds.
constexpr uint32_t ROWS = 50000, FORMULAS = 2 * ROWS;

/// The formula of column C (or D) in row, 0-based.
std::string FormulaAt(uint32_t row, bool columnD) {
    const std::string r = std::to_string(row + 1);
    return columnD ? "=B" + r + "+C" + r + "*2" : "=A" + r + "+B" + r + "*2";
}

std::vector<std::string> FilledDownFormulas() {
    std::vector<std::string> texts;
    texts.reserve(FORMULAS);
    for (uint32_t i = 0; i < FORMULAS; ++i) texts.push_back(FormulaAt(i % ROWS, i >= ROWS));
    return texts;
}

void BM_ParseFormulas(benchmark::State& state) {
    const std::vector<std::string> texts = FilledDownFormulas();
    for (auto _ : state) {
        for (const std::string& text : texts) benchmark::DoNotOptimize(CFormulaParser::Parse(text));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * FORMULAS);
}
BENCHMARK(BM_ParseFormulas)->Unit(benchmark::kMillisecond);

/// Formulas into a sheet of a workbook to be saved as extension ("xls" or "xlsx").
void BM_FormulasIntoSheet(benchmark::State& state, const char* extension) {
    const std::vector<std::string> texts = FilledDownFormulas();
    uint64_t refused = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto sink = std::make_unique<CApplicationSink>();
        sink->SetOutputPath(std::string("out.") + extension);
        sink->Open();
        sink->StartWorkbook({});
        sink->AddSheet("S");
        state.ResumeTiming();
        for (uint32_t i = 0; i < FORMULAS; ++i) refused += !sink->SetFormula(i % ROWS, i < ROWS ? 2 : 3, texts[i], CCellValue::Number(i));
        state.PauseTiming();
        sink.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * FORMULAS);
    state.counters["refused"] = double(refused) / double(state.iterations());
}
BENCHMARK_CAPTURE(BM_FormulasIntoSheet, xls, "xls")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormulasIntoSheet, xlsx, "xlsx")->Unit(benchmark::kMillisecond);

}  // namespace
