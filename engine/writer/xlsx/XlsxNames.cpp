#include "writer/xlsx/XlsxNames.h"

#include <xlsxwriter.h>

#include "biff/SheetPrefix.h"
#include "writer/model/Workbook.h"

namespace {

/// The name as the library takes it: a built-in name in its reserved form, a sheet's name
/// behind that sheet's prefix ("'Q 4'!Total").
std::string QualifiedName(const CWorkbookName& name) {
    std::string text = name.builtIn ? "_xlnm." + name.name : name.name;
    return name.scopeSheet.empty() ? text : SheetPrefix(name.scopeSheet) + text;
}

}  // namespace

void WriteXlsxNames(lxw_workbook* output, const CWorkbook& workbook, std::vector<std::string>& notes) {
    for (const CWorkbookName& name : workbook.DefinedNames()) {
        const std::string qualified = QualifiedName(name);
        if (workbook_define_name(output, qualified.c_str(), name.formula.c_str()) != LXW_NO_ERROR)
            notes.push_back("defined name " + qualified + " left out: the file cannot hold it");
    }
}
