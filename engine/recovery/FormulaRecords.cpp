#include "writer/WorkbookBuilder.h"

// Placeholder: the formula record handlers refuse every record until they are written.

bool CWorkbookBuilder::ReadFormula(CFileEx&, const RecordHeader&) { return false; }
bool CWorkbookBuilder::ReadArrayFormula(CFileEx&, const RecordHeader&) { return false; }
bool CWorkbookBuilder::ReadSharedFormula(CFileEx&, const RecordHeader&) { return false; }
