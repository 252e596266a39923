/* The repair engine's public interface: one entry point, one call block, one host callback.
 * Includable from C and C++. */
#ifndef RUVEX_H
#define RUVEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every byte of the call block is XORed with this byte by the caller and restored by the
 * engine. It is a protocol constant shared by both sides, not a secret. */
#define RUVEX_KEY_BYTE 0xA7u

/* The files a run makes start with these names, followed by the id of the process and '-':
 * work files in $TMPDIR (else /tmp), and the file a workbook is saved into beside its
 * destination before it is renamed into place. A host ended abruptly can remove those of
 * its own process. */
#define RUVEX_WORK_FILE_PREFIX "QZT"
#define RUVEX_SAVE_FILE_PREFIX ".QZS"

/* Messages sent through the host callback. */
enum {
    MSG_PROGRESS = 0,             /* payload: const uint8_t*, percentage 0..100 */
    MSG_CANNOT_START = 1,         /* payload: const char*, the path that stopped the run */
    MSG_FRAMEWORK_EXCEPTION = 9,  /* payload: const char*, the reason (from the run), or null */
    MSG_UNKNOWN_EXCEPTION = 10,   /* payload: null */
    MSG_BEGIN_FILE = 11,          /* payload: const char*, the source path */
    MSG_LOG_LINE = 44,            /* payload: const char*, one log line */
    MSG_QUERY_ABORT = 51,         /* payload: null; a nonzero answer stops the scan pass */
    MSG_SHEET_STARTED = 53,       /* payload: const char*, the new sheet's name */
    MSG_CELL_WRITTEN = 54,        /* payload: const RuvexCellReport* */
    MSG_UNREADABLE_BYTES = 55,    /* payload: const RuvexByteRange*, bytes of the source it could not read */
    MSG_ENCRYPTED = 56,           /* payload: const char*, the workbook's encryption: "xor", "rc4" or "rc4-cryptoapi";
                                     sent before any cell */
    MSG_QUERY_PASSWORD = 57,      /* payload: RuvexPasswordRequest*; the host answers nonzero once it wrote a
                                     password into the request, 0 when it has none */
    MSG_WRONG_PASSWORD = 58       /* payload: null; no password opened the encrypted workbook: nothing is recovered */
};

/* Recovery switches of the call block's options field; other bits are ignored. */
enum {
    OPT_EMPTY_CELLS = 1,
    OPT_ARRAY_FORMULAS = 2,
    OPT_SHARED_FORMULAS = 4,
    OPT_FORMATTING = 8            /* number formats, fonts, fills, borders, widths, merges, panes */
};

/* The host's callback. The engine reads the answer only for MSG_QUERY_ABORT and MSG_QUERY_PASSWORD. A payload is
 * valid only during the call. */
typedef int32_t (*HostCallback)(int32_t code, const void* payload, void* context);

/* Payload of MSG_CELL_WRITTEN: 1-based row and column, and a preview of at most six
 * characters (UTF-8, zero-terminated). */
typedef struct RuvexCellReport {
    uint32_t row;
    uint32_t column;
    const char* preview;
} RuvexCellReport;

/* Payload of MSG_UNREADABLE_BYTES: a range of the source that could not be read, sent once
 * after the scan however often it was read; the repair took its bytes as zeros, or as lost
 * when the source got shorter during the run. A log line names it too. */
typedef struct RuvexByteRange {
    uint64_t offset;
    uint64_t size;
} RuvexByteRange;

/* Payload of MSG_QUERY_PASSWORD, asked at most once a run, after the password spreadsheet
 * programs use by default failed. The host writes the password as zero-terminated UTF-8
 * into buffer, at most capacity bytes with the zero. The engine wipes the buffer after use
 * and never writes a password to the log. */
typedef struct RuvexPasswordRequest {
    const char* method; /* as MSG_ENCRYPTED names it */
    char* buffer;
    uint32_t capacity;
} RuvexPasswordRequest;

/* The call block: six pointer-wide little-endian fields, scrambled with RUVEX_KEY_BYTE. */
typedef struct RuvexCallBlock {
    const char* sourcePath;      /* UTF-8 path of the damaged workbook */
    uintptr_t reserved;          /* always 0; never read */
    uintptr_t options;           /* OPT_* bits */
    const char* destinationPath; /* UTF-8 path of the new workbook */
    HostCallback callback;       /* may be null: the run is then silent and cannot be stopped */
    void* context;               /* handed back as the callback's third argument */
} RuvexCallBlock;

/* XORs every byte of the block with the key byte; the same call scrambles and restores. */
static inline void RuvexScrambleBlock(RuvexCallBlock* block) {
    unsigned char* bytes = (unsigned char*)block;
    for (unsigned i = 0; i < sizeof(RuvexCallBlock); ++i) bytes[i] ^= (unsigned char)RUVEX_KEY_BYTE;
}

/* Repairs one workbook as the scrambled block says. Returns 1 when at least one cell was
 * written into the new workbook, else 0. Synchronous; every callback call happens on the
 * calling thread before it returns. */
__attribute__((visibility("default"))) int32_t RepairWorkbook(const RuvexCallBlock* scrambledBlock);

#ifdef __cplusplus
}
#endif

#endif /* RUVEX_H */
