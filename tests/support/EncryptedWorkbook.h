#pragma once

#include <string_view>

#include "crypto/WorkbookCipher.h"
#include "support/BiffBuilder.h"

// Encrypted workbook streams built by hand: a plain stream of whole records is encrypted
// as a spreadsheet program encrypts it, so that tests know every byte's plain value.

/// FILEPASS data of BIFF5's XOR method for the password "password".
ByteList XorFilePassData();
/// FILEPASS data of BIFF8's RC4 method for the password "password1".
ByteList Rc4FilePassData();

/// plain with the data of its records encrypted by pass and password, each byte by its
/// offset; headers, BOF, FILEPASS, INTERFACEHDR and BOUNDSHEET's stream position stay clear.
/// plain must be a chain of whole records.
ByteList EncryptStream(const ByteList& plain, const CFilePass& pass, std::string_view password);
