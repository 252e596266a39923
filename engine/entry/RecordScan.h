#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <new>
#include <span>
#include <string>

#include "common/ByteOrder.h"
#include "entry/RepairRun.h"
#include "recovery/RecordHeader.h"
#include "storage/FileEx.h"

/// The progress byte of one scan pass at a file position. The value is defined by a double
/// formula but changes only about a hundred times per pass, so it is worked out again only
/// when the position leaves the range of positions that share the last value.
class CProgressScale {
public:
    /// passStart is 0, 33.3 or 66.6: where the pass begins within one share.
    CProgressScale(uint8_t basePercent, uint8_t shares, uint32_t length, double passStart)
        : m_base(basePercent), m_shares(shares), m_length(length), m_passStart(passStart) {}

    /// The defining formula: base + trunc(pos * 100 / length / shares * third + passStart / shares),
    /// in double precision, kept in one byte.
    static uint8_t Exact(uint8_t basePercent, uint8_t shares, uint32_t pos, uint32_t length, double passStart) {
        return uint8_t(basePercent + Steps(shares, pos, length, passStart));
    }

    /// Equal to Exact at every position.
    uint8_t At(uint32_t pos) {
        if (pos >= m_low && pos <= m_high) return m_value;
        return Settle(pos);
    }

private:
    static constexpr double THIRD = 0.3333333333333333;

    /// The truncated part of the formula; it never decreases as pos grows, because every
    /// operation in it is monotonic.
    static int64_t Steps(uint8_t shares, uint32_t pos, uint32_t length, double passStart) {
        const double s = double(shares);
        return int64_t(std::trunc(double(pos) * 100.0 / double(length) / s * THIRD + passStart / s));
    }

    /// Computes the value at pos and the widest range of positions around it that share it.
    uint8_t Settle(uint32_t pos) {
        const int64_t steps = Steps(m_shares, pos, m_length, m_passStart);
        uint64_t lo = 0, hi = pos;
        while (lo < hi) {
            const uint64_t mid = lo + (hi - lo) / 2;
            if (Steps(m_shares, uint32_t(mid), m_length, m_passStart) == steps) hi = mid;
            else lo = mid + 1;
        }
        m_low = uint32_t(lo);
        lo = pos;
        hi = UINT32_MAX;
        while (lo < hi) {
            const uint64_t mid = lo + (hi - lo + 1) / 2;
            if (Steps(m_shares, uint32_t(mid), m_length, m_passStart) == steps) lo = mid;
            else hi = mid - 1;
        }
        m_high = uint32_t(lo);
        m_value = uint8_t(m_base + steps);
        return m_value;
    }

    uint8_t m_base;
    uint8_t m_shares;
    uint32_t m_length;
    double m_passStart;
    // An empty range (low above high) until the first position is settled.
    uint32_t m_low = 1;
    uint32_t m_high = 0;
    uint8_t m_value = 0;
};

/// The record scanner's passes over the work files, feeding the record handlers of Target
/// (the workbook builder; tests put a recording fake in its place). Every byte offset of a
/// file is tried as a record start; the handlers decide what is a record.
template <class Target>
class CRecordScan {
public:
    using Handler = bool (CRecordScan::*)(const RecordHeader&);

    /// One row of a pass's dispatch table: the record type, the switch that must be on for
    /// it to be handed over (null: always), the handler, and whether an accepted record
    /// resumes the scan where the handler stopped reading instead of at its second byte.
    struct RecordRoute {
        uint16_t type;
        bool CRepairOptions::*option;
        Handler handler;
        bool resumesAfter;
    };

    CRecordScan(const CRepairRun& run, Target& target)
        : m_run(run), m_target(target), m_reader(4096, run.m_services.openFile) {}

    /// Clears the model, then runs the shared-string pass (two work files only), the
    /// sheet-list pass, the sort and the cell pass. Exceptions from handlers pass through.
    void RunPasses(const WorkFileList& list, uint8_t basePercent, uint8_t shares);

    /// Hands the record to READ of the target.
    template <bool (Target::*READ)(CFileEx&, const RecordHeader&)>
    bool Hand(const RecordHeader& hdr) {
        return (m_target.*READ)(m_reader, hdr);
    }
    /// Cell pass BOF: a worksheet BOF starts an output sheet.
    bool StartSheetAtBof(const RecordHeader& hdr);
    /// Cell pass BUNDLEHEADER: starts an output sheet with the name it holds.
    bool StartBundleSheet(const RecordHeader& hdr);
    /// Shared-string pass BOF: a worksheet BOF after some shared strings ends the pass.
    bool EndAtWorksheetBof(const RecordHeader& hdr);

private:
    /// Opens a work file and takes its length; false when it cannot be opened.
    bool OpenWorkFile(const std::string& path);
    /// Tries a record at every offset from the reader's position until the file is
    /// exhausted, the host asks to stop or a handler ends the pass.
    void RunPass(std::span<const RecordRoute> routes, CProgressScale progress);
    /// The row for type when its switch is on, else null.
    const RecordRoute* FindRoute(std::span<const RecordRoute> routes, uint16_t type) const;

    const CRepairRun& m_run;
    Target& m_target;
    CFileEx m_reader;
    uint32_t m_length = 0;
    uint32_t m_recordStart = 0;
    bool m_bSheetPositions = false;  // scanning the extracted stream, whose offsets the sheet list uses
    bool m_bPassEnded = false;
    std::string m_bundleName;
};

template <class T>
using ScanRoute = typename CRecordScan<T>::RecordRoute;

/// Shared-string pass over the partial extract.
template <class T>
inline constexpr ScanRoute<T> SHARED_STRING_PASS[] = {
    {REC_SST, nullptr, &CRecordScan<T>::template Hand<&T::ReadSharedStrings>, false},
    {REC_BOF, nullptr, &CRecordScan<T>::EndAtWorksheetBof, false},
};

/// Sheet-list pass. CODEPAGE comes first in the globals, so it is known before any
/// byte-string sheet name or cell text is read.
template <class T>
inline constexpr ScanRoute<T> SHEET_LIST_PASS[] = {
    {REC_BOUNDSHEET, nullptr, &CRecordScan<T>::template Hand<&T::ReadBoundSheet>, false},
    {REC_SST, nullptr, &CRecordScan<T>::template Hand<&T::ReadSharedStrings>, false},
    {REC_CODEPAGE, nullptr, &CRecordScan<T>::template Hand<&T::ReadCodePage>, false},
};

/// Cell pass: every record that carries cell content or starts a sheet.
template <class T>
inline constexpr ScanRoute<T> CELL_PASS[] = {
    {REC_FORMULA, nullptr, &CRecordScan<T>::template Hand<&T::ReadFormula>, false},
    {REC_FORMULA_B3, nullptr, &CRecordScan<T>::template Hand<&T::ReadFormula>, false},
    {REC_FORMULA_B4, nullptr, &CRecordScan<T>::template Hand<&T::ReadFormula>, false},
    {REC_BUNDLEHEADER, nullptr, &CRecordScan<T>::StartBundleSheet, false},
    {REC_SHRFMLA_BC, &CRepairOptions::m_bSharedFormulas, &CRecordScan<T>::template Hand<&T::ReadSharedFormula>, false},
    {REC_SHRFMLA, &CRepairOptions::m_bSharedFormulas, &CRecordScan<T>::template Hand<&T::ReadSharedFormula>, false},
    {REC_MULRK, nullptr, &CRecordScan<T>::template Hand<&T::ReadMulRk>, true},
    {REC_MULBLANK, &CRepairOptions::m_bEmptyCells, &CRecordScan<T>::template Hand<&T::ReadMulBlank>, true},
    {REC_RSTRING, nullptr, &CRecordScan<T>::template Hand<&T::ReadRString>, false},
    {REC_LABELSST, nullptr, &CRecordScan<T>::template Hand<&T::ReadLabelSst>, false},
    {REC_BLANK, &CRepairOptions::m_bEmptyCells, &CRecordScan<T>::template Hand<&T::ReadBlank>, false},
    {REC_NUMBER, nullptr, &CRecordScan<T>::template Hand<&T::ReadNumber>, false},
    {REC_LABEL, nullptr, &CRecordScan<T>::template Hand<&T::ReadLabel>, false},
    {REC_BOOLERR, nullptr, &CRecordScan<T>::template Hand<&T::ReadBoolErr>, false},
    {REC_BOF_B3, nullptr, &CRecordScan<T>::StartSheetAtBof, false},
    {REC_BOF_B4, nullptr, &CRecordScan<T>::StartSheetAtBof, false},
    {REC_BOF, nullptr, &CRecordScan<T>::StartSheetAtBof, false},
    {REC_ARRAY, &CRepairOptions::m_bArrayFormulas, &CRecordScan<T>::template Hand<&T::ReadArrayFormula>, false},
    {REC_RK, nullptr, &CRecordScan<T>::template Hand<&T::ReadRk>, false},
};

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
    m_target.m_nextListPosition = 0;
    m_reader.Seek(0, CFileEx::SEEK_FROM_START);
    RunPass(CELL_PASS<Target>, CProgressScale(basePercent, shares, m_length, PROGRESS_CELL_PASS));
    m_reader.Close();
}

template <class Target>
bool CRecordScan<Target>::OpenWorkFile(const std::string& path) {
    if (!m_reader.Open(path)) return false;
    m_length = uint32_t(m_reader.GetLength());
    return true;
}

template <class Target>
void CRecordScan<Target>::RunPass(std::span<const RecordRoute> routes, CProgressScale progress) {
    // Most offsets are rejected on the type's low byte alone.
    std::array<bool, 256> lowBytes{};
    for (const RecordRoute& r : routes) lowBytes[r.type & 0xFF] = true;
    m_bPassEnded = false;
    // After an offset that went to no handler the reader stands 3 bytes past the next
    // start, whose first 3 header bytes are already in hand: reading the fourth there is
    // the same as moving back and reading 4, without the move.
    bool haveNextHeader = false;
    uint32_t header = 0, start = 0;
    while (!m_run.QueryAbort()) {
        if (haveNextHeader) {
            uint8_t b = 0;
            if (m_reader.Read(&b, 1) < 1) return;
            header = ShiftInByte(header, b);
            ++start;
        } else {
            std::array<uint8_t, 4> bytes{};
            start = m_reader.GetPosition();
            if (m_reader.Read(bytes.data(), 4) < 4) return;
            header = LoadU32(bytes);
        }
        const RecordHeader hdr{uint16_t(header), uint16_t(header >> 16)};
        const RecordRoute* route = lowBytes[header & 0xFF] ? FindRoute(routes, hdr.type) : nullptr;
        haveNextHeader = route == nullptr;
        uint32_t next = start + 1;
        if (route != nullptr) {
            m_recordStart = start;
            const bool accepted = (this->*route->handler)(hdr);
            if (m_bPassEnded) return;
            if (accepted && route->resumesAfter) next = m_reader.GetPosition();
            else m_reader.Seek(next, CFileEx::SEEK_FROM_START);
        }
        if (m_length != 0) m_run.SendProgress(progress.At(next));
    }
}

template <class Target>
auto CRecordScan<Target>::FindRoute(std::span<const RecordRoute> routes, uint16_t type) const -> const RecordRoute* {
    for (const RecordRoute& r : routes) {
        if (r.type != type) continue;
        return (r.option == nullptr || m_run.m_options.*r.option) ? &r : nullptr;
    }
    return nullptr;
}

template <class Target>
bool CRecordScan<Target>::StartSheetAtBof(const RecordHeader& hdr) {
    if (m_target.ReadBof(m_reader, hdr) != BOF_WORKSHEET) return false;
    m_target.StartSheet(std::string(), m_bSheetPositions ? m_recordStart : 0, true);
    return true;
}

template <class Target>
bool CRecordScan<Target>::StartBundleSheet(const RecordHeader& hdr) {
    if (!m_target.ReadBundleHeader(m_reader, hdr, m_bundleName)) return false;
    m_target.StartSheet(m_bundleName, 0, true);
    return true;
}

template <class Target>
bool CRecordScan<Target>::EndAtWorksheetBof(const RecordHeader& hdr) {
    const uint16_t substream = m_target.ReadBof(m_reader, hdr);
    if (substream == BOF_WORKSHEET && !m_target.SharedStrings().empty()) m_bPassEnded = true;
    return substream != 0;
}

/// The whole scan: the passes, then the final progress, which is sent however they end. An
/// exception ends the scan and is reported to the host (std::exception as a framework
/// exception, anything else as unknown); the work file is closed as the scan unwinds. Running
/// out of memory is the one exception passed on: the run cannot go on to save.
template <class Target>
void ScanRecords(const CRepairRun& run, const WorkFileList& list, Target& target, uint8_t basePercent,
                 uint8_t shares) {
    if (shares == 0) shares = 1;
    try {
        CRecordScan<Target> scan(run, target);
        scan.RunPasses(list, basePercent, shares);
    } catch (const std::bad_alloc&) {
        throw;  // running out of memory ends the whole run, which reports it
    } catch (const std::exception&) {
        run.Notify(MSG_FRAMEWORK_EXCEPTION, nullptr);
    } catch (...) {
        run.Notify(MSG_UNKNOWN_EXCEPTION, nullptr);
    }
    run.SendProgress(uint8_t(basePercent + 100 / shares));
}
