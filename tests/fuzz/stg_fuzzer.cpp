// The compound file reader on arbitrary bytes: open, then extract the workbook streams
// under both of their names, exactly and in any letter case.

#include <string_view>

#include "FuzzSupport.h"
#include "storage/OutputFile.h"
#include "storage/StgFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CStgFile stg(MemoryOpener({data, size}));
    if (!stg.Open("memory")) return 0;
    const std::string sink = ScratchDirectory() + "/stream";
    for (const std::string_view name : {"Workbook", "Book"}) {
        for (const bool ignoreCase : {false, true}) {
            if (!stg.HasStream(name) && !ignoreCase) continue;
            COutputFile out;
            if (!out.Open(sink)) return 0;
            stg.ExtractStream(name, out, ignoreCase);
            out.Close();
        }
    }
    return 0;
}
