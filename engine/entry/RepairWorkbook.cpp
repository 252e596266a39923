/*
 * Exports the C entry point, which runs one repair with the default run services.
 */
#include "ruvex.h"

#include "entry/RepairRun.h"

extern "C" int32_t RepairWorkbook(const RuvexCallBlock* scrambledBlock) {
    return RepairFromBlock(scrambledBlock);
}
