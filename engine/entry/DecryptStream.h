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
std::optional<CFilePass> FindFilePass(CFileEx& reader, uint32_t length);

/// Writes the workbook stream in reader (length bytes long), decrypted with cipher, to out.
/// Record headers, the records that stay in the clear (BOF, FILEPASS, INTERFACEHDR and the
/// shared-workbook records) and BOUNDSHEET's stream position are copied as they are. Each
/// byte is decrypted by its offset in the stream within the record the chain of headers
/// puts it in, so damage costs only the records it hits: bytes that no chain of headers
/// covers (zeroed sectors, garbage) are copied unchanged. False when out fails.
bool DecryptStream(CFileEx& reader, uint32_t length, CStreamCipher& cipher, COutputFile& out);
