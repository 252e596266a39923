#include "writer/WorkbookBuilder.h"

// Placeholder: no cell can be written until the application's object model lands.

bool CWorkbookBuilder::PutCell(uint16_t, uint16_t, const CCellValue&, bool) { return false; }

bool CWorkbookBuilder::PutRangeFormula(uint16_t, uint16_t, uint16_t, uint16_t, const std::string&, bool) {
    return false;
}
