#include "writer/WorkbookBuilder.h"

// Placeholder: the cell record handlers refuse every record until they are written.

bool CWorkbookBuilder::ReadNumber(CFileEx&, const RecordHeader&) { return false; }
bool CWorkbookBuilder::ReadRk(CFileEx&, const RecordHeader&) { return false; }
bool CWorkbookBuilder::ReadMulRk(CFileEx&, const RecordHeader&) { return false; }
bool CWorkbookBuilder::ReadMulBlank(CFileEx&, const RecordHeader&) { return false; }
bool CWorkbookBuilder::ReadBlank(CFileEx&, const RecordHeader&) { return false; }
bool CWorkbookBuilder::ReadBoolErr(CFileEx&, const RecordHeader&) { return false; }
bool CWorkbookBuilder::ReadLabel(CFileEx&, const RecordHeader&) { return false; }
bool CWorkbookBuilder::ReadLabelSst(CFileEx&, const RecordHeader&) { return false; }
bool CWorkbookBuilder::ReadRString(CFileEx&, const RecordHeader&) { return false; }
