// Throughput of copying a large stream out of a compound file.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/ByteOrder.h"
#include "storage/OutputFile.h"
#include "storage/StgFile.h"

namespace {

// Builds a version 3 compound file holding one 50 MB Workbook stream, writes it to a temporary
// file once, and times how fast the stream is copied out of it into a work file. LargeCompoundFile
// lays out the header, the FAT, the DIFAT, the directory and the stream. Files holds the source
// and output paths for the whole run and unlinks them at exit.
constexpr uint32_t SECTOR = 512;
constexpr uint32_t STREAM_SIZE = 50u << 20;
constexpr uint32_t ENDOFCHAIN = 0xFFFFFFFE, FREESECT = 0xFFFFFFFF, FATSECT = 0xFFFFFFFD, DIFSECT = 0xFFFFFFFC;

/// A version 3 compound file holding one 50 MB "Workbook" stream: sectors 0.. the FAT, then
/// the DIFAT sectors, the directory and the stream, as common writers lay it out.
std::vector<uint8_t> LargeCompoundFile() {
    const uint32_t perSector = SECTOR / 4, streamSectors = STREAM_SIZE / SECTOR;
    uint32_t fat = 1, difat = 0;
    // Grows the FAT until its 128 entries per sector cover the stream, the FAT itself, the DIFAT
    // and the directory. The header lists 109 FAT sectors, and each DIFAT sector lists 127 more.
    // For 102,400 stream sectors the loop stops at 807 FAT sectors and 6 DIFAT sectors.
    while (uint64_t(fat) * perSector < streamSectors + fat + difat + 1) {
        ++fat;
        difat = fat > 109 ? (fat - 109 + perSector - 2) / (perSector - 1) : 0;
    }
    const uint32_t dir = fat + difat, first = dir + 1, total = first + streamSectors;
    // The 512-byte header comes before sector 0, so sector s starts at (s + 1) * 512.
    std::vector<uint8_t> file(uint64_t(total + 1) * SECTOR, 0);
    auto put = [&](uint64_t at, uint32_t v) { StoreU32(std::span(file).subspan(at).first<4>(), v); };
    auto sector = [](uint32_t s) { return uint64_t(s + 1) * SECTOR; };
    const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(signature), std::end(signature), file.begin());
    StoreU16(std::span(file).subspan(30).first<2>(), 9);
    StoreU16(std::span(file).subspan(32).first<2>(), 6);
    // Per the compound file header: the FAT sector count, the first directory sector, a mini
    // stream cutoff of 4096, no MiniFAT, and the DIFAT start and count.
    put(44, fat), put(48, dir), put(56, 4096), put(60, ENDOFCHAIN), put(68, difat ? fat : ENDOFCHAIN),
        put(72, difat);
    for (uint32_t i = 0; i < 109; ++i) put(76 + 4 * i, i < fat ? i : FREESECT);
    for (uint32_t d = 0, next = 109; d < difat; ++d) {
        for (uint32_t k = 0; k + 1 < perSector; ++k, ++next)
            put(sector(fat + d) + 4 * k, next < fat ? next : FREESECT);
        put(sector(fat + d) + 4 * (perSector - 1), d + 1 < difat ? fat + d + 1 : ENDOFCHAIN);
    }
    // The entry for sector s sits in FAT sector s / 128, which holds only because the FAT occupies
    // sectors 0 to fat - 1.
    auto setFat = [&](uint32_t s, uint32_t v) { put(sector(s / perSector) + 4 * (s % perSector), v); };
    // Marks every entry free first, so entries past total stay FREESECT.
    for (uint32_t s = 0; s < fat * perSector; ++s) setFat(s, FREESECT);
    for (uint32_t s = 0; s < fat; ++s) setFat(s, FATSECT);
    for (uint32_t s = fat; s < dir; ++s) setFat(s, DIFSECT);
    setFat(dir, ENDOFCHAIN);
    for (uint32_t s = first; s < total; ++s) setFat(s, s + 1 < total ? s + 1 : ENDOFCHAIN);
    const char16_t* names[] = {u"Root Entry", u"Workbook"};
    for (uint32_t e = 0; e < 2; ++e) {
        const uint64_t at = sector(dir) + 128 * e;
        uint16_t n = 0;
        for (; names[e][n] != 0; ++n) StoreU16(std::span(file).subspan(at + 2 * n).first<2>(), names[e][n]);
        // The name length in bytes, including the terminator: 18 for "Workbook".
        StoreU16(std::span(file).subspan(at + 64).first<2>(), uint16_t(2 * (n + 1)));
        file[at + 66] = e == 0 ? 5 : 2;
        file[at + 67] = 1;
        // The root (type 5) has the Workbook stream (type 2) as its only child and owns no mini
        // stream.
        put(at + 68, FREESECT), put(at + 72, FREESECT), put(at + 76, e == 0 ? 1 : FREESECT);
        put(at + 116, e == 0 ? ENDOFCHAIN : first), put(at + 120, e == 0 ? 0 : STREAM_SIZE);
    }
    for (uint64_t i = 0; i < STREAM_SIZE; ++i) file[sector(first) + i] = uint8_t(i * 13 + i / 509);
    return file;
}

/// Writes bytes to a new file in /tmp; returns its path, removed at exit.
std::string TempFile(const std::vector<uint8_t>& bytes, const char* pattern) {
    std::string name = pattern;
    const int fd = ::mkstemp(name.data());
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
    ::close(fd);
    return name;
}

struct BenchFiles {
    std::string source = TempFile(LargeCompoundFile(), "/tmp/celdrake-stg-bench-XXXXXX");
    // An empty file is created up front, so the output path exists before the first copy.
    std::string output = TempFile({}, "/tmp/celdrake-stg-out-XXXXXX");
    ~BenchFiles() {
        ::unlink(source.c_str());
        ::unlink(output.c_str());
    }
};

const BenchFiles& Files() {
    static const BenchFiles files;
    return files;
}

/// Opens the container and copies its 50 MB Workbook stream into a work file.
void BM_ExtractStream(benchmark::State& state) {
    // The container is opened once, so each iteration times only the copy and the close.
    CStgFile storage;
    if (!storage.Open(Files().source)) std::abort();
    for (auto _ : state) {
        COutputFile out;
        out.Open(Files().output);
        if (!storage.ExtractStream("Workbook", out) || !out.Close()) state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * STREAM_SIZE);
}
BENCHMARK(BM_ExtractStream)->Unit(benchmark::kMillisecond);

}  // namespace
