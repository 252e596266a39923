// Throughput of the record scanner over a 50 MB workbook stream: every byte offset pays
// the abort poll, the header read, the dispatch, the resynchronisation, the progress byte
// and the progress message. Compared with a null loop that only reads 4 bytes and steps back 3.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "entry/RepairRun.h"
#include "recovery/RecordHeader.h"
#include "storage/FileEx.h"
#include "storage/WorkbookStream.h"
#include "writer/WorkbookBuilder.h"

namespace {

constexpr size_t STREAM_SIZE = 50u << 20;

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

/// Appends one record of the given type with length bytes of data from fill.
void PutRecord(std::vector<uint8_t>& out, uint16_t type, uint16_t length, uint32_t& fill) {
    Put16(out, type);
    Put16(out, length);
    for (uint16_t i = 0; i < length; ++i) out.push_back(uint8_t((fill = fill * 1103515245 + 12345) >> 24));
}

/// A worksheet-like stream: a BOF, then cell records of the kinds the cell pass dispatches,
/// with pseudo-random contents, repeated to 50 MB.
const std::string& StreamFile() {
    static const std::string path = [] {
        std::vector<uint8_t> bytes;
        bytes.reserve(STREAM_SIZE + 64);
        uint32_t fill = 12345;
        while (bytes.size() < STREAM_SIZE) {
            PutRecord(bytes, REC_BOF, 16, fill);
            for (int row = 0; row < 200 && bytes.size() < STREAM_SIZE; ++row) {
                PutRecord(bytes, REC_NUMBER, 14, fill);
                PutRecord(bytes, REC_RK, 10, fill);
                PutRecord(bytes, REC_LABELSST, 10, fill);
                PutRecord(bytes, REC_BLANK, 6, fill);
                PutRecord(bytes, REC_FORMULA, 27, fill);
                PutRecord(bytes, REC_MULRK, 24, fill);
                PutRecord(bytes, REC_LABEL, 20, fill);
            }
        }
        bytes.resize(STREAM_SIZE);
        std::string name = GetTempDirectory() + "celdrake-scan-bench-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
        ::close(fd);
        std::atexit([] { ::unlink(StreamFile().c_str()); });
        return name;
    }();
    return path;
}

/// A host that only counts what it is sent.
int32_t CountingHost(int32_t, const void*, void* context) {
    ++*static_cast<uint64_t*>(context);
    return 0;
}

/// The sheet-list pass and the cell pass over the extracted stream, with the real dispatch.
void BM_ScanWorkbook(benchmark::State& state) {
    const std::string& stream = StreamFile();
    uint64_t messages = 0;
    CRepairRun run(&CountingHost, &messages);
    run.m_options = {true, true, true};
    for (auto _ : state) {
        CWorkbookBuilder builder(run);
        run.ScanWorkbook({stream}, builder, 0, 1);
        benchmark::DoNotOptimize(messages);
    }
    // Two passes read the stream; the rate is per pass.
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(STREAM_SIZE));
    state.counters["messages/pass/byte"] =
        double(messages) / double(state.iterations()) / 2.0 / double(STREAM_SIZE);
}
BENCHMARK(BM_ScanWorkbook)->Unit(benchmark::kMillisecond);

/// The same file with nothing but the reads: 4 bytes at every offset, then 3 back.
void BM_NullLoop(benchmark::State& state) {
    const std::string& stream = StreamFile();
    CFileEx reader(4096);
    for (auto _ : state) {
        reader.Open(stream);
        uint8_t header[4];
        uint32_t sum = 0;
        while (reader.Read(header, 4) == 4) {
            sum += header[0];
            reader.Seek(-3, CFileEx::SEEK_FROM_CURRENT);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(STREAM_SIZE));
}
BENCHMARK(BM_NullLoop)->Unit(benchmark::kMillisecond);

}  // namespace
