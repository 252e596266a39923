#include "entry/RepairRun.h"
#include "writer/WorkbookBuilder.h"

void CRepairRun::ScanWorkbook(const WorkFileList&, CWorkbookBuilder&, uint8_t basePercent, uint8_t shares) {
    SendProgress(uint8_t(basePercent + 100 / (shares == 0 ? 1 : shares)));
}
