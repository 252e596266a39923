// The writer's formula text parser and compiler on arbitrary text. Text the parser takes
// must print back to text that parses to the same print, and must compile or be refused
// with the engine's own error.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "FuzzSupport.h"
#include "common/EngineError.h"
#include "writer/formula/FormulaCompiler.h"
#include "writer/formula/FormulaParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CFormula formula;
    try {
        formula = CFormulaParser::Parse(text);
    } catch (const CEngineException&) {
        return 0;
    }
    const std::string printed = PrintFormula(formula);
    try {
        if (PrintFormula(CFormulaParser::Parse(printed)) != printed) {
            std::fprintf(stderr, "print of the print differs: %s\n", printed.c_str());
            std::abort();
        }
    } catch (const CEngineException& e) {
        std::fprintf(stderr, "printed formula refused: %s: %s\n", printed.c_str(), e.what());
        std::abort();
    }
    for (const FormulaKind kind : {FormulaKind::Cell, FormulaKind::Array}) {
        try {
            CompileFormula(formula, kind);
        } catch (const CEngineException&) {
        }
    }
    return 0;
}
