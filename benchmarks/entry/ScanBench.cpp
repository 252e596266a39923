// Throughput of the record scanner over a 50 MB workbook stream: every byte offset pays
// the abort poll, the header read, the dispatch, the resynchronisation, the progress byte
// and the progress message. Compared with a null loop that only reads 4 bytes and steps back 3.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "entry/RecordScan.h"
#include "entry/RepairRun.h"
#include "recovery/RecordReader.h"
#include "storage/FileEx.h"
#include "storage/WorkbookStream.h"
#include "recovery/WorkbookBuilder.h"
#include "support/BenchTempFile.h"
#include "writer/ApplicationSink.h"

namespace {

constexpr size_t STREAM_SIZE = 50u << 20;

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, uint16_t(v));
    Put16(out, uint16_t(v >> 16));
}

/// One row of a typical data sheet: a number, an RK number, a shared string, a blank, a
/// formula (=1+2), three RK numbers in a MULRK and a BIFF8 label.
void PutRow(std::vector<uint8_t>& out, uint16_t row, uint32_t& fill) {
    const auto cell = [&](uint16_t type, uint16_t length, uint16_t column) {
        Put16(out, type), Put16(out, length), Put16(out, row), Put16(out, column), Put16(out, 15);
    };
    cell(REC_NUMBER, 14, 0);
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t((fill = fill * 1103515245 + 12345) >> 24) & 0x3F);
    cell(REC_RK, 10, 1), Put32(out, (fill % 100000) << 2 | 2);
    cell(REC_LABELSST, 10, 2), Put32(out, row % 50);
    cell(REC_BLANK, 6, 3);
    cell(REC_FORMULA, 29, 4);
    out.insert(out.end(), 8, 0);  // cached result
    Put16(out, 0), Put32(out, 0), Put16(out, 7);
    out.insert(out.end(), {0x1E, 0x01, 0x00, 0x1E, 0x02, 0x00, 0x03});
    Put16(out, REC_MULRK), Put16(out, 24), Put16(out, row), Put16(out, 5);
    for (int i = 0; i < 3; ++i) Put16(out, 15), Put32(out, uint32_t(i + 7) << 2 | 2);
    Put16(out, 7);
    cell(REC_LABEL, 14, 8), Put16(out, 5), out.push_back(0), out.insert(out.end(), {'h', 'e', 'l', 'l', 'o'});
}

/// A worksheet-like stream: a BOF, then rows of valid cell records of the kinds the cell pass
/// dispatches, 60,000 rows a sheet, repeated to 50 MB.
std::vector<uint8_t> MakeStream() {
    std::vector<uint8_t> bytes;
    bytes.reserve(STREAM_SIZE + 64);
    uint32_t fill = 12345;
    while (bytes.size() < STREAM_SIZE) {
        Put16(bytes, REC_BOF), Put16(bytes, 16), Put16(bytes, 0x0600), Put16(bytes, 0x0010);
        bytes.insert(bytes.end(), 12, 0);
        for (uint16_t row = 0; row < 60000 && bytes.size() < STREAM_SIZE; ++row) PutRow(bytes, row, fill);
    }
    bytes.resize(STREAM_SIZE);
    return bytes;
}

const std::string& StreamFile() {
    static const CBenchTempFile file(MakeStream(), "celdrake-scan-bench");
    return file.Path();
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
    run.m_host.m_options = {true, true, true};
    for (auto _ : state) {
        CApplicationSink sink;
        CWorkbookBuilder builder(run.m_host, sink);
        builder.StartExcel();
        run.ScanWorkbook({stream}, builder, 0, 1);
        benchmark::DoNotOptimize(messages);
    }
    // Two passes read the stream; the rate is per pass.
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(STREAM_SIZE));
    state.counters["messages/pass/byte"] =
        double(messages) / double(state.iterations()) / 2.0 / double(STREAM_SIZE);
}
BENCHMARK(BM_ScanWorkbook)->Unit(benchmark::kMillisecond);

/// A handler target that takes note of each handover and refuses it, so that only the
/// scanner's own cost per byte offset is measured.
class CCountingTarget {
  public:
    int32_t m_nextListPosition = 0;
    uint64_t handovers = 0;
    void ClearRecovered() {}
    void SortSheetList() {}
    void StartSheet(const std::string&, uint32_t, bool) {}
    void FinishCells() {}
    void ReadWaitingNames(CRecordReader&) {}
    const std::vector<std::string>& SharedStrings() const { return m_strings; }
    uint16_t ReadBof(CRecordReader&) { return ++handovers, 0; }
    bool ReadBundleHeader(CRecordReader&, std::string&) { return Refuse(); }
#define CELDRAKE_REFUSE(name)      \
    bool name(CRecordReader&) {    \
        return Refuse();           \
    }
    CELDRAKE_REFUSE(ReadSharedStrings)
    CELDRAKE_REFUSE(ReadBoundSheet) CELDRAKE_REFUSE(ReadCodePage) CELDRAKE_REFUSE(ReadDateMode) CELDRAKE_REFUSE(ReadSupBook) CELDRAKE_REFUSE(ReadExternSheet) CELDRAKE_REFUSE(ReadExternName) CELDRAKE_REFUSE(ReadName) CELDRAKE_REFUSE(ReadBiff2Name) CELDRAKE_REFUSE(ReadOldName) CELDRAKE_REFUSE(ReadBundleInGlobals) CELDRAKE_REFUSE(ReadFormula) CELDRAKE_REFUSE(ReadBiff2Formula) CELDRAKE_REFUSE(ReadInteger)
        CELDRAKE_REFUSE(ReadSharedFormula) CELDRAKE_REFUSE(ReadArrayFormula) CELDRAKE_REFUSE(ReadMulRk)
            CELDRAKE_REFUSE(ReadMulBlank) CELDRAKE_REFUSE(ReadRString) CELDRAKE_REFUSE(ReadLabelSst)
                CELDRAKE_REFUSE(ReadBlank) CELDRAKE_REFUSE(ReadNumber) CELDRAKE_REFUSE(ReadLabel)
                    CELDRAKE_REFUSE(ReadBoolErr) CELDRAKE_REFUSE(ReadRk) CELDRAKE_REFUSE(ReadFont)
                        CELDRAKE_REFUSE(ReadNumberFormat) CELDRAKE_REFUSE(ReadXf) CELDRAKE_REFUSE(ReadIxfe) CELDRAKE_REFUSE(ReadPalette)
                            CELDRAKE_REFUSE(ReadColumnInfo) CELDRAKE_REFUSE(ReadRow) CELDRAKE_REFUSE(ReadDefaultColumnWidth)
                                CELDRAKE_REFUSE(ReadStandardWidth) CELDRAKE_REFUSE(ReadDefaultRowHeight) CELDRAKE_REFUSE(ReadMergedCells)
                                CELDRAKE_REFUSE(ReadWindow2) CELDRAKE_REFUSE(ReadPane) CELDRAKE_REFUSE(ReadWindow1) CELDRAKE_REFUSE(ReadSheetExt) CELDRAKE_REFUSE(ReadObject)
                                    CELDRAKE_REFUSE(ReadTextObject) CELDRAKE_REFUSE(ReadNote) CELDRAKE_REFUSE(ReadHyperlink)
#undef CELDRAKE_REFUSE

                        private : bool Refuse() {
        return ++handovers, false;
    }
    std::vector<std::string> m_strings;
};

/// The scanner alone: the same passes, dispatch table and messages, with handlers that refuse.
void BM_ScanDispatch(benchmark::State& state) {
    const std::string& stream = StreamFile();
    uint64_t messages = 0;
    CRepairRun run(&CountingHost, &messages);
    run.m_host.m_options = {true, true, true};
    for (auto _ : state) {
        CCountingTarget target;
        ScanRecords(run, {stream}, target, 0, 1);
        benchmark::DoNotOptimize(target.handovers);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(STREAM_SIZE));
}
BENCHMARK(BM_ScanDispatch)->Unit(benchmark::kMillisecond);

constexpr size_t ZEROS_SIZE = 256u << 20;

/// The scanner over a file of zero bytes, as a disk image's unwritten space holds them where
/// it has no holes: each pass measures runs instead of trying offsets.
void BM_ScanZeros(benchmark::State& state) {
    static const CBenchTempFile zeros(std::vector<uint8_t>(ZEROS_SIZE, 0), "celdrake-zeros-bench");
    uint64_t messages = 0;
    CRepairRun run(&CountingHost, &messages);
    run.m_host.m_options = {true, true, true};
    for (auto _ : state) {
        CCountingTarget target;
        ScanRecords(run, {zeros.Path()}, target, 0, 1);
        benchmark::DoNotOptimize(target.handovers);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(ZEROS_SIZE));
}
BENCHMARK(BM_ScanZeros)->Unit(benchmark::kMillisecond)->UseRealTime();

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
