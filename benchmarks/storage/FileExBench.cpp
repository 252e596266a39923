// Throughput of the sector-wise reader in the record scanner's access pattern.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/FileEx.h"
#include "support/BenchTempFile.h"

namespace {

constexpr size_t FILE_SIZE = 50u << 20;

std::vector<uint8_t> RandomBytes() {
    std::vector<uint8_t> bytes(FILE_SIZE);
    uint32_t x = 12345;
    for (auto& b : bytes) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
    return bytes;
}

/// A 50 MB file of pseudo-random bytes in the temporary directory, removed at exit.
const std::string& BenchFile() {
    static const CBenchTempFile file(RandomBytes(), "celdrake-bench");
    return file.Path();
}

/// Reads 4 bytes at every offset and steps back 3, as the scanner does.
void BM_ScannerPattern(benchmark::State& state) {
    CFileEx reader(4096);
    for (auto _ : state) {
        reader.Open(BenchFile());
        uint8_t header[4];
        uint32_t sum = 0;
        while (reader.Read(header, 4) == 4) {
            sum += header[0];
            reader.Seek(-3, CFileEx::SEEK_FROM_CURRENT);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FILE_SIZE));
}
BENCHMARK(BM_ScannerPattern)->Unit(benchmark::kMillisecond);

}  // namespace
