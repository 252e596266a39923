/*
 * Implements the run's scan step by handing the run, its work files, builder and progress share to
 * ScanRecords.
 */
#include "entry/RecordScan.h"
#include "entry/RepairRun.h"
#include "recovery/WorkbookBuilder.h"

void CRepairRun::ScanWorkbook(const WorkFileList& list, CWorkbookBuilder& builder, uint8_t basePercent,
                              uint8_t shares) {
    ScanRecords(*this, list, builder, basePercent, shares);
}
