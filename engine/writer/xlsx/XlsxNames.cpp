#include "writer/xlsx/XlsxNames.h"

#include <unordered_set>

#include <xlsxwriter.h>

#include "biff/SheetPrefix.h"
#include "writer/model/Workbook.h"

namespace {

/// The name as the library takes it: a built-in name in its reserved form, a sheet's name
/// behind that sheet's prefix ("'Q 4'!Total").
std::string QualifiedName(const CDefinedName& name) {
    std::string text = name.builtIn ? "_xlnm." + name.name : name.name;
    return name.scopeSheet.empty() ? text : SheetPrefix(name.scopeSheet) + text;
}

/// The library's names, which it keeps in an order of its own.
std::unordered_set<const lxw_defined_name*> LibraryNames(lxw_workbook* output) {
    std::unordered_set<const lxw_defined_name*> names;
    lxw_defined_name* name = nullptr;
    TAILQ_FOREACH(name, output->defined_names, list_pointers) names.insert(name);
    return names;
}

/// Marks hidden the name added since `before` was taken: the library keeps the flag, but sets
/// it only for names of its own making.
void HideAddedName(lxw_workbook* output, const std::unordered_set<const lxw_defined_name*>& before) {
    lxw_defined_name* name = nullptr;
    TAILQ_FOREACH(name, output->defined_names, list_pointers) {
        if (!before.contains(name)) name->hidden = 1;
    }
}

}  // namespace

void WriteXlsxNames(lxw_workbook* output, const CWorkbook& workbook, std::vector<std::string>& notes) {
    for (const CDefinedName& name : workbook.DefinedNames()) {
        const std::string qualified = QualifiedName(name);
        const auto before = name.hidden ? LibraryNames(output) : std::unordered_set<const lxw_defined_name*>{};
        if (workbook_define_name(output, qualified.c_str(), name.formula.c_str()) != LXW_NO_ERROR) {
            notes.push_back("defined name " + qualified + " left out: the file cannot hold it");
        } else if (name.hidden) {
            HideAddedName(output, before);
        }
    }
}
