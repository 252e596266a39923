// The formula renderer on arbitrary token bytes. Input: one byte choosing the token layout
// (bits 0-1: BIFF3, 4, 5 or 8) and the byte code page (bit 2: Windows-1252 or Shift_JIS),
// the base row and column of relative references (two 16-bit values), then the formula
// from its cce field on. A rendering must be formula text the writer's parser can take
// or refuse with the engine's own error.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.h"
#include "common/ByteOrder.h"
#include "common/EngineError.h"
#include "recovery/FormulaRender.h"
#include "recovery/RecordReader.h"
#include "recovery/TextCodec.h"
#include "storage/FileEx.h"
#include "writer/formula/FormulaCompiler.h"
#include "writer/formula/FormulaParser.h"

namespace {

constexpr uint8_t VERSIONS[] = {30, 40, 50, 80};
constexpr size_t PREFIX = 5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < PREFIX) return 0;
    CFileEx rd(4096, MemoryOpener({data, size}));
    if (!rd.Open("memory")) return 0;
    rd.Seek(PREFIX, CFileEx::SEEK_FROM_START);

    CTextCodec codec;
    codec.SelectCodePage((data[0] & 4) != 0 ? 932 : CTextCodec::CODEPAGE_WINDOWS_1252);
    RenderedFormula rendered;
    CRecordReader formula(rd, {REC_FORMULA, uint16_t(std::min<size_t>(size - PREFIX, UINT16_MAX))});
    if (!RenderFormula(formula, VERSIONS[data[0] & 3], rendered, LoadU16At({data, size}, 1),
                       LoadU16At({data, size}, 3), codec))
        return 0;
    if (rendered.text.empty() || rendered.text[0] != '=') {
        std::fprintf(stderr, "rendering without '=': %s\n", rendered.text.c_str());
        std::abort();
    }
    try {
        CompileFormula(CFormulaParser::Parse(rendered.text));
    } catch (const CEngineException&) {
    }
    return 0;
}
