#include "writer/WorkbookBuilder.h"

// Placeholder: the model handlers refuse everything until the readers land.

void CWorkbookBuilder::ClearRecovered() {
    m_sharedStrings.clear();
    m_sheetList.clear();
}

bool CWorkbookBuilder::ReadSharedStrings(CFileEx&, const RecordHeader&) { return false; }
bool CWorkbookBuilder::ReadBoundSheet(CFileEx&, const RecordHeader&) { return false; }
void CWorkbookBuilder::SortSheetList() {}
uint16_t CWorkbookBuilder::ReadBof(CFileEx&, const RecordHeader&) { return 0; }
bool CWorkbookBuilder::ReadBundleHeader(CFileEx&, const RecordHeader&, std::string&) { return false; }
