#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "recovery/RunHost.h"
#include "ruvex.h"
#include "storage/SystemFile.h"
#include "storage/UnreadableBytes.h"
#include "storage/WorkbookStream.h"
#include "writer/model/Application.h"

class CApplicationSink;
class CWorkbookBuilder;

/// What a run takes from its surroundings: the start and shutdown of the component
/// library, the spreadsheet application and the file system. Tests replace parts of it.
struct CRunServices {
    std::function<bool()> startComponentLibrary = [] { return true; };
    std::function<void()> stopComponentLibrary = [] {};
    ApplicationFactory startApplication = StartApplication;
    FileOpener openFile = OpenSystemFile;
    /// Runs after the scan passes with the run's builder and its output; tests use it to
    /// write cells without a recoverable source. Empty in a real run.
    std::function<void(CWorkbookBuilder&, const CApplicationSink&)> afterScan;
};

/// The engine object of one RepairWorkbook call.
class CRepairRun {
public:
    CRepairRun(HostCallback callback, void* context, CRunServices services = {});
    virtual ~CRepairRun();
    // Its opener refers to its own record of unreadable bytes.
    CRepairRun(const CRepairRun&) = delete;
    CRepairRun& operator=(const CRepairRun&) = delete;

    /// Repairs source into destination with the given option bits. Returns 1 when at least
    /// one cell was written and the new workbook was saved, else 0.
    uint32_t RunRepair(const std::string& source, uint32_t options, const std::string& destination);

    /// Runs the scan passes over the work files, feeding builder; reports progress from
    /// basePercent over one of `shares` equal parts of 0..100. Never throws.
    void ScanWorkbook(const WorkFileList& list, CWorkbookBuilder& builder, uint8_t basePercent, uint8_t shares);

    /// Sends a message to the host, if there is one, and ignores its answer.
    void Notify(int32_t code, const void* payload) const { m_host.Notify(code, payload); }
    /// Sends MSG_PROGRESS with percent.
    void SendProgress(uint8_t percent) const { Notify(MSG_PROGRESS, &percent); }
    /// Asks the host whether to stop; false when there is no host.
    bool QueryAbort() const { return m_host.QueryAbort(); }

    CRunServices m_services;
    CRunHost m_host;

private:
    /// What the run's readers could not read; every file the run opens reports here.
    CUnreadableBytes m_unreadable;
    /// The run scans a decrypted copy of an encrypted workbook stream.
    bool m_bDecrypted = false;

    void ReportUnreadableBytes(const std::string& source) const;
    /// When the workbook stream is encrypted: says so, finds the password that opens it and
    /// puts decrypted copies in the place of the work files to scan. False when no password opens
    /// it, which the host is told; true for a workbook that is not encrypted.
    bool DecryptWorkFiles(CWorkFiles& workFiles);
    void RepairIntoBuilder(const std::string& source, const std::string& destination, CWorkbookBuilder& builder,
                           CApplicationSink& sink, CWorkFiles& workFiles, uint32_t& result);
};

/// Restores a scrambled call block and runs one repair with the given services; the body
/// of RepairWorkbook. No exception leaves it.
int32_t RepairFromBlock(const RuvexCallBlock* scrambledBlock, const CRunServices& services = {});
