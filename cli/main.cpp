// celdrake-cli: repairs damaged workbooks from the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ruvex.h"

namespace {

/// book.xls -> book_fixed.xls in the same folder; a name without extension gets "_fixed".
std::string FixedFileName(const std::string& source) {
    const size_t slash = source.rfind('/');
    const size_t dot = source.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return source + "_fixed";
    return source.substr(0, dot) + "_fixed" + source.substr(dot);
}

int32_t PrintLogLines(int32_t code, const void* payload, void*) {
    if (code == MSG_LOG_LINE || code == MSG_CANNOT_START) std::printf("%s\n", static_cast<const char*>(payload));
    return 0;
}

void PrintUsage() {
    std::fprintf(stderr,
                 "usage: celdrake-cli [--empty-cells] [--no-array-formulas] [--no-shared-formulas] "
                 "[-o OUTPUT] SOURCE...\n");
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t options = OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS;
    std::string output;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--empty-cells") options |= OPT_EMPTY_CELLS;
        else if (arg == "--array-formulas") options |= OPT_ARRAY_FORMULAS;
        else if (arg == "--shared-formulas") options |= OPT_SHARED_FORMULAS;
        else if (arg == "--no-array-formulas") options &= ~uint32_t(OPT_ARRAY_FORMULAS);
        else if (arg == "--no-shared-formulas") options &= ~uint32_t(OPT_SHARED_FORMULAS);
        else if (arg == "-o" && i + 1 < argc) output = argv[++i];
        else if (!arg.empty() && arg[0] == '-') {
            PrintUsage();
            return 2;
        } else sources.push_back(arg);
    }
    if (sources.empty() || (!output.empty() && sources.size() != 1)) {
        PrintUsage();
        return 2;
    }
    int status = 0;
    for (const std::string& source : sources) {
        const std::string destination = output.empty() ? FixedFileName(source) : output;
        RuvexCallBlock block{source.c_str(), 0, options, destination.c_str(), &PrintLogLines, nullptr};
        RuvexScrambleBlock(&block);
        if (RepairWorkbook(&block) == 0) {
            std::fprintf(stderr, "%s: no cell could be recovered\n", source.c_str());
            status = 1;
        }
    }
    return status;
}
