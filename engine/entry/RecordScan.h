#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <exception>
#include <span>
#include <string>

#include "common/ByteOrder.h"
#include "entry/RecordChain.h"
#include "entry/RepairRun.h"
#include "recovery/RecordCatalog.h"
#include "recovery/RecordHeader.h"
#include "recovery/RecordReader.h"
#include "storage/FileEx.h"

/// The progress byte of one scan pass at a file position. The value is defined by a double
/// formula but changes only about a hundred times per pass, so it is worked out again only
/// when the position leaves the range of positions that share the last value.
class CProgressScale {
public:
    /// passStart is 0, 33.3 or 66.6: where the pass begins within one share.
    CProgressScale(uint8_t basePercent, uint8_t shares, uint64_t length, double passStart)
        : m_base(basePercent), m_shares(shares), m_length(length), m_passStart(passStart) {}

    /// The defining formula: base + trunc(pos * 100 / length / shares * third + passStart / shares),
    /// in double precision, kept in one byte.
    static uint8_t Exact(uint8_t basePercent, uint8_t shares, uint64_t pos, uint64_t length, double passStart) {
        return uint8_t(basePercent + Steps(shares, pos, length, passStart));
    }

    /// Equal to Exact at every position.
    uint8_t At(uint64_t pos) {
        if (pos >= m_low && pos <= m_high) return m_value;
        return Settle(pos);
    }

private:
    static constexpr double THIRD = 0.3333333333333333;

    /// The truncated part of the formula; it never decreases as pos grows, because every
    /// operation in it is monotonic.
    static int64_t Steps(uint8_t shares, uint64_t pos, uint64_t length, double passStart) {
        const double s = double(shares);
        return int64_t(std::trunc(double(pos) * 100.0 / double(length) / s * THIRD + passStart / s));
    }

    /// Computes the value at pos and the widest range of positions around it that share it.
    /// Kept out of the scan loop, which calls it about a hundred times a pass.
    [[gnu::noinline]] uint8_t Settle(uint64_t pos) {
        const int64_t steps = Steps(m_shares, pos, m_length, m_passStart);
        uint64_t lo = 0, hi = pos;
        while (lo < hi) {
            const uint64_t mid = lo + (hi - lo) / 2;
            if (Steps(m_shares, mid, m_length, m_passStart) == steps) hi = mid;
            else lo = mid + 1;
        }
        m_low = lo;
        // Past the length the value is settled again; a bound keeps the formula's
        // product far inside what a 64-bit step count holds.
        lo = pos;
        hi = std::max(pos, m_length);
        while (lo < hi) {
            const uint64_t mid = lo + (hi - lo + 1) / 2;
            if (Steps(m_shares, mid, m_length, m_passStart) == steps) lo = mid;
            else hi = mid - 1;
        }
        m_high = lo;
        m_value = uint8_t(m_base + steps);
        return m_value;
    }

    uint8_t m_base;
    uint8_t m_shares;
    uint64_t m_length;
    double m_passStart;
    // An empty range (low above high) until the first position is settled.
    uint64_t m_low = 1;
    uint64_t m_high = 0;
    uint8_t m_value = 0;
};

/// The scanner's own copy of the bytes around the offset it tries, read through the reader
/// a window at a time, so that moving on by one byte costs a load. Handlers move the
/// reader freely; the copy stays right because the file does not change.
class CScanBytes {
public:
    explicit CScanBytes(CFileEx& reader) : m_reader(reader) {}

    /// The 4 bytes at pos as a little-endian word; false when fewer than 4 are left.
    bool WordAt(uint64_t pos, uint32_t& word) {
        // One unsigned comparison covers positions before the copy too.
        if (pos - m_start > m_lastWord && !Fill(pos)) return false;
        word = LoadU32(std::span(m_bytes).subspan(pos - m_start).template first<4>());
        return true;
    }

    /// The end of the run of equal bytes from pos, which the copy's word at pos begins: the
    /// first position from pos on holding another byte, or limit, whichever comes first.
    /// Stops early, where fewer than 4 bytes are left, so a run near the file's end counts
    /// as ending before it. Zeros in a hole of a sparse file are passed without reading them.
    uint64_t RunEnd(uint64_t pos, uint64_t limit) {
        const uint8_t value = m_bytes[pos - m_start];
        // Asked once a run outgrows the copy: the short runs of record data cost no call.
        bool askHole = value == 0;
        while (pos < limit) {
            if (pos - m_start > m_lastWord) {
                if (askHole) pos = std::max(pos, std::min(m_reader.DataFrom(pos), limit));
                askHole = false;
                if (pos >= limit || !Fill(pos)) break;
            }
            const auto held = std::span<const uint8_t>(m_bytes).subspan(pos - m_start, m_lastWord + 4 - (pos - m_start));
            const size_t same = LeadingRepeats(held.first(size_t(std::min<uint64_t>(held.size(), limit - pos))), value);
            pos += same;
            if (same < held.size()) break;
        }
        return std::min(pos, limit);
    }

private:
    /// How many bytes from the front of bytes equal value, compared eight at a time.
    static size_t LeadingRepeats(std::span<const uint8_t> bytes, uint8_t value) {
        const uint64_t pattern = 0x0101010101010101ULL * value;
        size_t at = 0;
        while (at + 8 <= bytes.size() && LoadU64(bytes.subspan(at).template first<8>()) == pattern) at += 8;
        while (at < bytes.size() && bytes[at] == value) ++at;
        return at;
    }

    bool Fill(uint64_t pos) {
        m_reader.Seek(int64_t(pos), CFileEx::SEEK_FROM_START);
        const uint32_t size = m_reader.Read(m_bytes.data(), uint32_t(m_bytes.size()));
        if (size < 4) return false;
        m_start = pos;
        m_lastWord = size - 4;
        return true;
    }

    CFileEx& m_reader;
    std::array<uint8_t, 4096> m_bytes{};
    // Before the first fill no position is held: pos - UINT64_MAX is pos + 1, above 0 for
    // every position a 4-byte word can start at.
    uint64_t m_start = UINT64_MAX;
    uint32_t m_lastWord = 0;
};

/// What the chained records of a scan say about the workbook's BIFF version. BIFF2's cell
/// records have type numbers that bytes in later versions' data often show, so they are
/// read only in a BIFF2 workbook: one in which no BOF of a later version but a BIFF2 BOF
/// or BIFF2 cell records stand in an intact chain. (Picture data in a damaged file's other
/// streams can hold a chain that looks like BIFF2 records.)
class CGenerationEvidence {
public:
    void Note(uint16_t type) {
        if (type == REC_BOF_B2) m_biff2Bof = true;
        if (type == REC_BOF_B3 || type == REC_BOF_B4) m_biff34Bof = true;
        if (type == REC_BOF) m_biff58Bof = true;
        if (IsBiff2CellType(type)) m_biff2Cells = true;
    }
    bool IsBiff2() const { return !m_biff34Bof && !m_biff58Bof && (m_biff2Bof || m_biff2Cells); }
    /// The generations whose record types count as plausible in this workbook: a BOF of a
    /// generation rules out the types only older generations write.
    uint8_t Plausible() const {
        if (m_biff58Bof) return GEN_BIFF5_8;
        return m_biff34Bof ? GEN_BIFF3_4 | GEN_BIFF5_8 : GEN_ANY;
    }

private:
    bool m_biff2Bof = false;
    bool m_biff34Bof = false;
    bool m_biff58Bof = false;
    bool m_biff2Cells = false;
};

/// The record scanner's passes over the work files, feeding the record handlers of Target
/// (the workbook builder; tests put a recording fake in its place). Every byte offset of a
/// file is tried as a record start; the handlers decide what is a record.
template <class Target>
class CRecordScan {
public:
    using Handler = bool (CRecordScan::*)(CRecordReader&);

    /// One row of a pass's dispatch table: the record type, the switch that must be on for
    /// it to be handed over (null: always), the handler, and ROUTE_ flags.
    struct RecordRoute {
        uint16_t type;
        bool CRepairOptions::*option;
        Handler handler;
        uint8_t flags;
    };

    CRecordScan(const CRepairRun& run, Target& target)
        : m_run(run), m_target(target), m_reader(0, run.m_services.openFile) {}

    /// Clears the model, then runs the shared-string pass (two work files only), the
    /// sheet-list pass, the sort and the cell pass. Exceptions from handlers pass through.
    void RunPasses(const WorkFileList& list, uint8_t basePercent, uint8_t shares);

    /// Hands the record to READ of the target.
    template <bool (Target::*READ)(CRecordReader&)>
    bool Hand(CRecordReader& rd) {
        return !m_bSkippingSubstream && (m_target.*READ)(rd);
    }
    /// Cell pass BOF: a worksheet BOF starts an output sheet.
    bool StartSheetAtBof(CRecordReader& rd);
    /// Cell pass BUNDLEHEADER: starts an output sheet with the name it holds.
    bool StartBundleSheet(CRecordReader& rd);
    /// Shared-string pass BOF: a worksheet BOF after some shared strings ends the pass.
    bool EndAtWorksheetBof(CRecordReader& rd);
    /// Cell pass EOF: the end of a substream whose records are not cells.
    bool EndSkippedSubstream(CRecordReader& rd);

private:
    /// Opens a work file and takes its length; false when it cannot be opened.
    bool OpenWorkFile(const std::string& path);
    /// Tries a record at every offset from the reader's position until the file is
    /// exhausted, the host asks to stop or a handler ends the pass.
    void RunPass(std::span<const RecordRoute> routes, CProgressScale progress);
    /// Where the scan goes on after the run of one repeated byte that header, the word at
    /// start, begins: past every offset whose header lies inside the run, when a header of
    /// that byte can neither start a record nor be handed over and the run is long. Returns
    /// start when the run is to be tried offset by offset.
    uint64_t PassRun(uint64_t start, uint32_t header, CScanBytes& bytes, const CRecordChain& chain);
    /// Tries the record whose header stands at start, which is on the chain or of a known
    /// type: confirms the chain there and hands the record to its handler. Returns where
    /// the scan goes on.
    uint64_t TryRecord(uint64_t start, RecordHeader hdr, std::span<const RecordRoute> routes, CRecordChain& chain);
    /// The row for type when its switch is on, else null.
    const RecordRoute* FindRoute(std::span<const RecordRoute> routes, uint16_t type) const;
    /// The substream type of the BOF record at the reader's position, or 0 when there is
    /// none; the reader is left where it was.
    uint16_t BofSubstreamHere(CRecordReader& rd);

    const CRepairRun& m_run;
    Target& m_target;
    CFileEx m_reader;
    uint64_t m_length = 0;
    uint64_t m_recordStart = 0;
    bool m_bSheetPositions = false;  // scanning the extracted stream, whose offsets the sheet list uses
    bool m_bPassEnded = false;
    bool m_bSkippingSubstream = false;  // inside a chart, macro sheet, module or workspace
    std::string m_bundleName;
    // Where the BOF of the worksheet that the last bundle header started stands: that BOF
    // starts no sheet of its own. NO_POSITION when there is none.
    uint64_t m_bundleBofStart = CRecordChain::NO_POSITION;
    CGenerationEvidence m_generation;
    // The end of the last run of one repeated byte found too short to pass: the offsets
    // before it are tried one by one without measuring the run again.
    uint64_t m_shortRunEnd = 0;
    // The types the current pass has rows for. Most records tried are of other types; this
    // turns them away without walking the table.
    std::bitset<0x10000> m_routedTypes;
};

template <class T>
using ScanRoute = typename CRecordScan<T>::RecordRoute;

/// An accepted record found outside a chain resumes the scan where its handler stopped
/// reading instead of at its second byte.
constexpr uint8_t ROUTE_RESUMES_AFTER = 1;
/// Only a BIFF2 workbook has the record: elsewhere its type is passed by, and a later row
/// of the same type, if any, takes it.
constexpr uint8_t ROUTE_BIFF2 = 2;
/// The handler refuses only bytes that do not fit the record's layout, so a refusal of a
/// record in the chain means that its length is wrong (a damaged length that still looks
/// plausible): the scan goes on at its second byte instead of trusting it.
constexpr uint8_t ROUTE_FITS_LAYOUT = 4;

/// Shared-string pass over the partial extract.
template <class T>
inline constexpr ScanRoute<T> SHARED_STRING_PASS[] = {
    {REC_SST, nullptr, &CRecordScan<T>::template Hand<&T::ReadSharedStrings>, 0},
    {REC_BOF, nullptr, &CRecordScan<T>::EndAtWorksheetBof, 0},
};

/// Sheet-list pass. CODEPAGE comes first in the globals, so it is known before any
/// byte-string sheet name or cell text is read; DATEMODE, so that the new workbook is made
/// in the date system the cells' serial numbers count in; the fonts, number formats, XF
/// records and palette, so that the new workbook starts with the formats its cells name.
template <class T>
inline constexpr ScanRoute<T> SHEET_LIST_PASS[] = {
    {REC_BOUNDSHEET, nullptr, &CRecordScan<T>::template Hand<&T::ReadBoundSheet>, 0},
    {REC_SST, nullptr, &CRecordScan<T>::template Hand<&T::ReadSharedStrings>, 0},
    {REC_CODEPAGE, nullptr, &CRecordScan<T>::template Hand<&T::ReadCodePage>, 0},
    {REC_DATEMODE, nullptr, &CRecordScan<T>::template Hand<&T::ReadDateMode>, 0},
    {REC_SUPBOOK, nullptr, &CRecordScan<T>::template Hand<&T::ReadSupBook>, 0},
    {REC_EXTERNSHEET, nullptr, &CRecordScan<T>::template Hand<&T::ReadExternSheet>, 0},
    {REC_EXTERNNAME, nullptr, &CRecordScan<T>::template Hand<&T::ReadExternName>, 0},
    {REC_NAME, nullptr, &CRecordScan<T>::template Hand<&T::ReadBiff2Name>, ROUTE_BIFF2},
    {REC_NAME, nullptr, &CRecordScan<T>::template Hand<&T::ReadName>, 0},
    {REC_NAME_B3, nullptr, &CRecordScan<T>::template Hand<&T::ReadOldName>, 0},
    {REC_BUNDLEHEADER, nullptr, &CRecordScan<T>::template Hand<&T::ReadBundleInGlobals>, 0},
    {REC_FONT, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadFont>, 0},
    {REC_FONT_B3, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadFont>, 0},
    {REC_FORMAT, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadNumberFormat>, 0},
    {REC_FORMAT_B2, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadNumberFormat>, 0},
    {REC_XF, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadXf>, 0},
    {REC_XF_B4, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadXf>, 0},
    {REC_XF_B3, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadXf>, 0},
    {REC_XF_B2, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadXf>, ROUTE_BIFF2},
    {REC_PALETTE, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadPalette>, 0},
    {REC_WINDOW1, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadWindow1>, 0},
};

/// Cell pass: every record that carries cell content or starts a sheet. Shared and array
/// formulas are read whatever the switches say: their cells keep their values when the
/// formulas are not recovered.
template <class T>
inline constexpr ScanRoute<T> CELL_PASS[] = {
    {REC_FORMULA, nullptr, &CRecordScan<T>::template Hand<&T::ReadBiff2Formula>, ROUTE_BIFF2},
    {REC_FORMULA, nullptr, &CRecordScan<T>::template Hand<&T::ReadFormula>, 0},
    {REC_FORMULA_B3, nullptr, &CRecordScan<T>::template Hand<&T::ReadFormula>, 0},
    {REC_FORMULA_B4, nullptr, &CRecordScan<T>::template Hand<&T::ReadFormula>, 0},
    {REC_BUNDLEHEADER, nullptr, &CRecordScan<T>::StartBundleSheet, 0},
    {REC_SHRFMLA_BC, nullptr, &CRecordScan<T>::template Hand<&T::ReadSharedFormula>, 0},
    {REC_SHRFMLA, nullptr, &CRecordScan<T>::template Hand<&T::ReadSharedFormula>, 0},
    {REC_MULRK, nullptr, &CRecordScan<T>::template Hand<&T::ReadMulRk>, ROUTE_RESUMES_AFTER | ROUTE_FITS_LAYOUT},
    {REC_MULBLANK, &CRepairOptions::m_bEmptyCells, &CRecordScan<T>::template Hand<&T::ReadMulBlank>, ROUTE_RESUMES_AFTER | ROUTE_FITS_LAYOUT},
    {REC_RSTRING, nullptr, &CRecordScan<T>::template Hand<&T::ReadRString>, ROUTE_FITS_LAYOUT},
    {REC_LABELSST, nullptr, &CRecordScan<T>::template Hand<&T::ReadLabelSst>, ROUTE_FITS_LAYOUT},
    {REC_BLANK, &CRepairOptions::m_bEmptyCells, &CRecordScan<T>::template Hand<&T::ReadBlank>, ROUTE_FITS_LAYOUT},
    {REC_NUMBER, nullptr, &CRecordScan<T>::template Hand<&T::ReadNumber>, ROUTE_FITS_LAYOUT},
    {REC_LABEL, nullptr, &CRecordScan<T>::template Hand<&T::ReadLabel>, ROUTE_FITS_LAYOUT},
    {REC_BOOLERR, nullptr, &CRecordScan<T>::template Hand<&T::ReadBoolErr>, ROUTE_FITS_LAYOUT},
    {REC_BOF_B3, nullptr, &CRecordScan<T>::StartSheetAtBof, 0},
    {REC_BOF_B4, nullptr, &CRecordScan<T>::StartSheetAtBof, 0},
    {REC_BOF, nullptr, &CRecordScan<T>::StartSheetAtBof, 0},
    {REC_ARRAY, nullptr, &CRecordScan<T>::template Hand<&T::ReadArrayFormula>, 0},
    {REC_RK, nullptr, &CRecordScan<T>::template Hand<&T::ReadRk>, ROUTE_FITS_LAYOUT},
    {REC_EOF, nullptr, &CRecordScan<T>::EndSkippedSubstream, 0},
    {REC_BOF_B2, nullptr, &CRecordScan<T>::StartSheetAtBof, ROUTE_BIFF2},
    {REC_BLANK_B2, &CRepairOptions::m_bEmptyCells, &CRecordScan<T>::template Hand<&T::ReadBlank>, ROUTE_BIFF2 | ROUTE_FITS_LAYOUT},
    {REC_INTEGER_B2, nullptr, &CRecordScan<T>::template Hand<&T::ReadInteger>, ROUTE_BIFF2 | ROUTE_FITS_LAYOUT},
    {REC_NUMBER_B2, nullptr, &CRecordScan<T>::template Hand<&T::ReadNumber>, ROUTE_BIFF2 | ROUTE_FITS_LAYOUT},
    {REC_LABEL_B2, nullptr, &CRecordScan<T>::template Hand<&T::ReadLabel>, ROUTE_BIFF2 | ROUTE_FITS_LAYOUT},
    {REC_BOOLERR_B2, nullptr, &CRecordScan<T>::template Hand<&T::ReadBoolErr>, ROUTE_BIFF2 | ROUTE_FITS_LAYOUT},
    {REC_IXFE_B2, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadIxfe>, ROUTE_BIFF2},
    {REC_COLINFO, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadColumnInfo>, 0},
    {REC_ROW, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadRow>, 0},
    {REC_DEFCOLWIDTH, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadDefaultColumnWidth>, 0},
    {REC_STANDARDWIDTH, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadStandardWidth>, 0},
    {REC_DEFAULTROWHEIGHT, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadDefaultRowHeight>, 0},
    {REC_DEFAULTROWHEIGHT_B2, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadDefaultRowHeight>, ROUTE_BIFF2},
    {REC_MERGEDCELLS, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadMergedCells>, 0},
    {REC_WINDOW2, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadWindow2>, 0},
    {REC_PANE, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadPane>, 0},
    {REC_SHEETEXT, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadSheetExt>, 0},
    {REC_OBJ, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadObject>, 0},
    {REC_TXO, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadTextObject>, 0},
    {REC_NOTE, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadNote>, 0},
    {REC_HLINK, &CRepairOptions::m_bFormatting, &CRecordScan<T>::template Hand<&T::ReadHyperlink>, 0},
};

/// A run of one repeated byte shorter than this is tried offset by offset: passing it
/// saves little, and small files keep one poll per offset.
constexpr uint64_t MIN_RUN_TO_PASS = 256;
/// The most bytes passed between two polls of the host, a fraction of a millisecond of
/// work, so a stop request over gigabytes of zeros is answered at once.
constexpr uint64_t MAX_RUN_STEP = 1 << 20;

/// Where each pass begins within one share of the progress range.
constexpr double PROGRESS_SHARED_STRING_PASS = 0.0;
constexpr double PROGRESS_SHEET_LIST_PASS = 33.3;
constexpr double PROGRESS_CELL_PASS = 66.6;

template <class Target>
void CRecordScan<Target>::RunPasses(const WorkFileList& list, uint8_t basePercent, uint8_t shares) {
    m_target.ClearRecovered();
    m_bSheetPositions = list.size() == 1;
    if (list.size() == 2 && OpenWorkFile(list[1])) {
        RunPass(SHARED_STRING_PASS<Target>,
                CProgressScale(basePercent, shares, m_length, PROGRESS_SHARED_STRING_PASS));
        m_reader.Close();
    }
    if (list.empty() || !OpenWorkFile(list[0])) return;
    RunPass(SHEET_LIST_PASS<Target>, CProgressScale(basePercent, shares, m_length, PROGRESS_SHEET_LIST_PASS));
    m_target.SortSheetList();
    CRecordReader names(m_reader, {});
    m_target.ReadWaitingNames(names);
    m_target.m_nextListPosition = 0;
    m_reader.Seek(0, CFileEx::SEEK_FROM_START);
    RunPass(CELL_PASS<Target>, CProgressScale(basePercent, shares, m_length, PROGRESS_CELL_PASS));
    m_target.FinishCells();
    m_reader.Close();
}

template <class Target>
bool CRecordScan<Target>::OpenWorkFile(const std::string& path) {
    if (!m_reader.Open(path)) return false;
    m_length = m_reader.GetLength();
    return true;
}

template <class Target>
void CRecordScan<Target>::RunPass(std::span<const RecordRoute> routes, CProgressScale progress) {
    m_bPassEnded = false;
    m_bSkippingSubstream = false;
    m_routedTypes.reset();
    m_shortRunEnd = 0;
    for (const RecordRoute& r : routes) m_routedTypes[r.type] = true;
    CRecordChain chain(m_reader, m_length);
    chain.SetGenerations(m_generation.Plausible());
    CScanBytes bytes(m_reader);
    // Every offset of a broken chain costs a poll and a progress message: the host is
    // called directly, from locals the calls cannot change.
    const HostCallback host = m_run.m_host.m_pfnCallback;
    void* const context = m_run.m_host.m_pContext;
    const bool reportsProgress = host != nullptr && m_length != 0;
    for (uint64_t start = m_reader.GetPosition();;) {
        if (host != nullptr && host(MSG_QUERY_ABORT, nullptr, context) != 0) return;
        uint32_t header = 0;
        if (!bytes.WordAt(start, header)) return;
        // Off the chain, a type that no version writes (most offsets) is neither a record
        // to hand over nor the start of a chain: the scan moves on by one byte.
        uint64_t next = header == (header & 0xFF) * 0x01010101U ? PassRun(start, header, bytes, chain) : start;
        if (next == start) {
            next = start + 1;
            if (start == chain.NextInChain() || IsKnownRecordType(uint16_t(header))) {
                next = TryRecord(start, {uint16_t(header), uint16_t(header >> 16), false}, routes, chain);
                if (m_bPassEnded) return;
            }
        }
        if (reportsProgress) {
            const uint8_t percent = progress.At(next);
            host(MSG_PROGRESS, &percent, context);
        }
        start = next;
    }
}

template <class Target>
uint64_t CRecordScan<Target>::PassRun(uint64_t start, uint32_t header, CScanBytes& bytes, const CRecordChain& chain) {
    if (start < m_shortRunEnd || start == chain.NextInChain()) return start;
    // Every header inside the run reads the same: a type and a length made of that byte.
    const RecordHeader hdr{uint16_t(header), uint16_t(header), false};
    if (IsKnownRecordType(hdr.type) && (IsPlausibleRecord(hdr, m_generation.Plausible()) || m_routedTypes[hdr.type]))
        return start;
    const uint64_t limit = start + MAX_RUN_STEP;
    const uint64_t end = bytes.RunEnd(start, limit);
    // The last three offsets of the run have headers reaching past it; the chain's next
    // record, if the run holds it, is tried where it stands.
    uint64_t resume = end - 3;
    if (chain.NextInChain() > start) resume = std::min(resume, chain.NextInChain());
    if (resume - start >= MIN_RUN_TO_PASS) return resume;
    if (end < limit) m_shortRunEnd = end;
    return start;
}

template <class Target>
uint64_t CRecordScan<Target>::TryRecord(uint64_t start, RecordHeader hdr, std::span<const RecordRoute> routes,
                                        CRecordChain& chain) {
    // A record in an intact chain is handed over once, at its true start, and the scan
    // goes on after it; elsewhere every byte offset is tried.
    const bool chained = chain.Confirms(start, hdr);
    if (chained) {
        m_generation.Note(hdr.type);
        chain.SetGenerations(m_generation.Plausible());
    }
    uint64_t next = chained ? start + 4 + hdr.length : start + 1;
    const RecordRoute* route = FindRoute(routes, hdr.type);
    if (route == nullptr) return next;
    m_recordStart = start;
    m_reader.Seek(int64_t(start + 4), CFileEx::SEEK_FROM_START);
    CRecordReader rd(m_reader, {hdr.type, chained ? CanonicalLength(hdr) : hdr.length, chained});
    const bool skipped = m_bSkippingSubstream;  // its records are refused whatever they hold
    const bool accepted = (this->*route->handler)(rd);
    if (!chained && accepted && (route->flags & ROUTE_RESUMES_AFTER) != 0) next = m_reader.GetPosition();
    if (chained && !accepted && !skipped && (route->flags & ROUTE_FITS_LAYOUT) != 0) {
        chain.Forget();
        next = start + 1;
    }
    return next;
}

template <class Target>
auto CRecordScan<Target>::FindRoute(std::span<const RecordRoute> routes, uint16_t type) const -> const RecordRoute* {
    if (!m_routedTypes[type]) return nullptr;
    for (const RecordRoute& r : routes) {
        if (r.type != type || ((r.flags & ROUTE_BIFF2) != 0 && !m_generation.IsBiff2())) continue;
        return (r.option == nullptr || m_run.m_host.m_options.*r.option) ? &r : nullptr;
    }
    return nullptr;
}

template <class Target>
bool CRecordScan<Target>::StartSheetAtBof(CRecordReader& rd) {
    const uint16_t substream = m_target.ReadBof(rd);
    if (substream == 0) return false;
    // The series caches of a chart and the cells of a macro sheet belong to no worksheet.
    m_bSkippingSubstream = substream != BOF_WORKSHEET && substream != BOF_GLOBALS;
    if (substream != BOF_WORKSHEET) return false;
    // A bundle header right in front started this sheet already, with its name.
    if (m_recordStart == m_bundleBofStart) return true;
    // Sheet positions count in the extracted stream, which a 32-bit size keeps below 4 GiB.
    m_target.StartSheet(std::string(), m_bSheetPositions ? uint32_t(m_recordStart) : 0, true);
    return true;
}

template <class Target>
bool CRecordScan<Target>::EndSkippedSubstream(CRecordReader& rd) {
    // Four bytes 0A 00 00 00 are common in data: only an EOF in an intact chain counts.
    if (!m_bSkippingSubstream || !rd.Header().chained || rd.Header().length != 0) return false;
    m_bSkippingSubstream = false;
    return true;
}

template <class Target>
bool CRecordScan<Target>::StartBundleSheet(CRecordReader& rd) {
    if (!m_target.ReadBundleHeader(rd, m_bundleName)) return false;
    // The header stands right in front of its sheet's BOF: the sheet it names is the one
    // that BOF starts. A chart or macro sheet gets no output sheet; a worksheet is started
    // here, so that it keeps its name even when its BOF is lost, and not again at its BOF.
    const uint64_t bofStart = rd.Position();
    const uint16_t substream = BofSubstreamHere(rd);
    if (substream != 0 && substream != BOF_WORKSHEET) return true;
    m_bundleBofStart = bofStart;
    m_target.StartSheet(m_bundleName, 0, true);
    return true;
}

template <class Target>
uint16_t CRecordScan<Target>::BofSubstreamHere(CRecordReader& rd) {
    const CReaderMark mark(rd);
    if (!rd.EnterRecordAt(rd.Position())) return 0;
    const uint16_t type = rd.Header().type;
    const bool isBof = type == REC_BOF || type == REC_BOF_B4 || type == REC_BOF_B3 || type == REC_BOF_B2;
    return isBof ? m_target.ReadBof(rd) : 0;
}

template <class Target>
bool CRecordScan<Target>::EndAtWorksheetBof(CRecordReader& rd) {
    const uint16_t substream = m_target.ReadBof(rd);
    if (substream == BOF_WORKSHEET && !m_target.SharedStrings().empty()) m_bPassEnded = true;
    return substream != 0;
}

/// The whole scan: the passes, then the final progress, which is sent however they end. An
/// exception ends the scan and is reported to the host (std::exception as a framework
/// exception, anything else as unknown); the work file is closed as the scan unwinds. Running
/// out of memory ends it the same way: what was recovered until then is still worth saving,
/// and the builder holds memory back for that.
template <class Target>
void ScanRecords(const CRepairRun& run, const WorkFileList& list, Target& target, uint8_t basePercent,
                 uint8_t shares) {
    if (shares == 0) shares = 1;
    try {
        CRecordScan<Target> scan(run, target);
        scan.RunPasses(list, basePercent, shares);
    } catch (const std::exception&) {
        run.Notify(MSG_FRAMEWORK_EXCEPTION, nullptr);
    } catch (...) {
        run.Notify(MSG_UNKNOWN_EXCEPTION, nullptr);
    }
    run.SendProgress(uint8_t(basePercent + 100 / shares));
}
