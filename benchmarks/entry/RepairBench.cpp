// A whole repair through the library's public entry point, as a front end makes it, of a
// file of random bytes: no container and no record chain, so every byte offset of both
// passes is a record attempt with its abort poll and progress message. The host only
// counts what it is sent.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ruvex.h"
#include "support/BenchTempFile.h"

namespace {

constexpr size_t FILE_SIZE = 50u << 20;

const std::string& RandomFile() {
    static const CBenchTempFile file = [] {
        std::vector<uint8_t> bytes(FILE_SIZE);
        std::mt19937_64 random(12345);
        for (size_t i = 0; i < bytes.size(); i += 8) {
            const uint64_t v = random();
            for (size_t k = 0; k < 8; ++k) bytes[i + k] = uint8_t(v >> (8 * k));
        }
        return CBenchTempFile(bytes, "celdrake-random-bench");
    }();
    return file.Path();
}

int32_t CountingHost(int32_t, const void*, void* context) {
    ++*static_cast<uint64_t*>(context);
    return 0;
}

void BM_RepairRandomBytes(benchmark::State& state) {
    const std::string& source = RandomFile();
    const std::string destination = source + "_fixed.xls";
    uint64_t messages = 0;
    for (auto _ : state) {
        RuvexCallBlock block{source.c_str(), 0, OPT_EMPTY_CELLS | OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS,
                             destination.c_str(), &CountingHost, &messages};
        RuvexScrambleBlock(&block);
        benchmark::DoNotOptimize(RepairWorkbook(&block));
    }
    ::unlink(destination.c_str());
    // The sheet-list pass and the cell pass each read the whole file; the rate is per pass.
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(FILE_SIZE));
    state.counters["messages/pass/byte"] = double(messages) / double(state.iterations()) / 2.0 / double(FILE_SIZE);
}
BENCHMARK(BM_RepairRandomBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
