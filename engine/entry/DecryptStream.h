#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "crypto/WorkbookCipher.h"
#include "storage/FileEx.h"
#include "storage/OutputFile.h"

/// The FILEPASS record of the workbook stream in reader (length bytes long), or nullopt when
/// it has none. It stands among the first records of the globals: one in an intact chain of
/// headers within the first bytes counts, so that a lost first record does not hide it and
/// bytes of record data that look like one do not make a workbook encrypted.
/// rawScan: reader holds a raw scan's file, in which the stream may start anywhere.
std::optional<CFilePass> FindFilePass(CFileEx& reader, uint32_t length, bool rawScan = false);

/// Writes the workbook stream in reader (length bytes long), decrypted with cipher, to out.
/// Record headers, the records that stay in the clear (BOF, FILEPASS, INTERFACEHDR and the
/// shared-workbook records) and BOUNDSHEET's stream position are copied as they are. Each
/// byte is decrypted by its offset in the stream within the record the chain of headers
/// puts it in, so damage costs only the records it hits: bytes that no chain of headers
/// covers (zeroed sectors, garbage) are copied unchanged. False when out fails.
bool DecryptStream(CFileEx& reader, uint32_t length, CStreamCipher& cipher, COutputFile& out);

/// Writes a raw scan's file in reader (the source, or its copy without container sectors),
/// decrypted, to out as DecryptStream does. Such a file holds the stream's sectors at
/// 512-byte boundaries, but not at their offsets in the stream: where each block stands in
/// the stream is found from its cell records, whose column and XF index decrypt to small
/// numbers only at the right offset. False when out fails.
bool DecryptRawScanFile(CFileEx& reader, uint32_t length, CStreamCipher& cipher, COutputFile& out);
