#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

/// How a workbook stream is encrypted, as its FILEPASS record says.
enum class CipherMethod : uint8_t { Xor, Rc4, Rc4CryptoApi };

/// What a FILEPASS record holds: the method and what tells a right password from a wrong one.
struct CFilePass {
    CipherMethod method = CipherMethod::Xor;
    uint16_t xorKey = 0;       // XOR: the key the password makes
    uint16_t xorVerifier = 0;  // XOR: the password's hash
    std::array<uint8_t, 16> salt{};
    std::array<uint8_t, 16> encryptedVerifier{};
    std::vector<uint8_t> encryptedVerifierHash;  // 16 bytes (MD5) for RC4, 20 (SHA-1) for CryptoAPI
    uint32_t keyBits = 128;                      // CryptoAPI: 40 to 128
};

/// The FILEPASS record whose data is given, or nullopt when it names no method known here
/// or its fields do not fit. A 4-byte record is BIFF5's, which holds XOR fields alone.
std::optional<CFilePass> ParseFilePass(std::span<const uint8_t> data);

/// The method's name for programs: "xor", "rc4" or "rc4-cryptoapi".
const char* CipherMethodName(CipherMethod method);
/// The method's name for people: "XOR obfuscation", "RC4" or "RC4 CryptoAPI".
const char* CipherMethodTitle(CipherMethod method);

/// The password spreadsheet programs encrypt with when the user gave none (a workbook whose
/// structure is protected, or that recommends opening it read-only).
constexpr std::string_view DEFAULT_PASSWORD = "VelvetSweatshop";

/// Decrypts the bytes of a workbook stream by their offsets in it, so that a byte decrypts
/// the same whatever happened to the bytes before it.
class CStreamCipher {
  public:
    virtual ~CStreamCipher() = default;
    /// Decrypts bytes in place: they stand at offset in the stream, within the data of a
    /// record recordLength bytes long (the XOR method's position depends on it).
    virtual void Decrypt(std::span<uint8_t> bytes, uint32_t offset, uint16_t recordLength) = 0;
    /// True when a byte's decryption depends on more of its offset than the offset modulo 16.
    virtual bool DependsOnBlock() const = 0;
};

/// The cipher that password (UTF-8) opens the stream with, or null when the password is wrong.
std::unique_ptr<CStreamCipher> OpenStreamCipher(const CFilePass& pass, std::string_view password);
