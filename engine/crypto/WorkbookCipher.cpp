#include "crypto/WorkbookCipher.h"

#include <nettle/arcfour.h>
#include <nettle/nettle-meta.h>
#include <algorithm>

#include "common/ByteOrder.h"

namespace {

// The tables of the XOR method's key derivation, as the format publishes them.
constexpr uint16_t XOR_INITIAL_CODE[15] = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E,
                                           0x1872, 0xE139, 0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
constexpr uint16_t XOR_MATRIX[105] = {
    0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7,
    0x9DCF, 0x2BBF, 0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4,
    0x1BA8, 0x3750, 0x6EA0, 0xDD40, 0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45,
    0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A, 0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC,
    0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0, 0xB861, 0x60E3, 0xC1C6, 0x93AD,
    0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10, 0xAA51, 0x4483,
    0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C,
    0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373,
    0x06E6, 0x0DCC, 0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};
constexpr uint8_t XOR_PAD[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                 0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

/// Each method's names, for programs and for people.
struct MethodNames {
    CipherMethod method;
    const char* name;
    const char* title;
};
constexpr MethodNames METHOD_NAMES[] = {
    {CipherMethod::Xor, "xor", "XOR obfuscation"},
    {CipherMethod::Rc4, "rc4", "RC4"},
    {CipherMethod::Rc4CryptoApi, "rc4-cryptoapi", "RC4 CryptoAPI"},
};

const MethodNames& NamesOf(CipherMethod method) {
    return *std::find_if(std::begin(METHOD_NAMES), std::end(METHOD_NAMES),
                         [method](const MethodNames& m) { return m.method == method; });
}

/// RC4 rekeys every this many bytes of the stream.
constexpr uint32_t RC4_BLOCK = 1024;

uint8_t RotateRight(uint8_t b, unsigned n) {
    return uint8_t(b >> n | b << (8 - n));
}

/// The UTF-16 code units of UTF-8 text; a byte that starts no UTF-8 character counts as
/// the Latin-1 character of its value.
std::u16string Utf16Units(std::string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = uint8_t(text[i]);
        const size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
        bool valid = lead < 0x80 || (lead >= 0xC2 && lead < 0xF5 && i + length <= text.size());
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (uint8_t(text[i + k]) & 0xC0) == 0x80;
            cp = cp << 6 | (uint8_t(text[i + k]) & 0x3F);
        }
        if (!valid) cp = lead;
        i += valid ? length : 1;
        if (cp >= 0x10000) {
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            cp = 0xDC00 + ((cp - 0x10000) & 0x3FF);
        }
        out += char16_t(cp);
    }
    return out;
}

/// The password as UTF-16LE bytes, as the RC4 methods hash it.
std::vector<uint8_t> Utf16LeBytes(std::string_view password) {
    std::vector<uint8_t> out;
    for (const char16_t unit : Utf16Units(password)) {
        out.push_back(uint8_t(unit));
        out.push_back(uint8_t(unit >> 8));
    }
    return out;
}

/// The password as the XOR method takes it: one byte a character (the low byte, else the
/// high one when the low is 0), at most 15.
std::vector<uint8_t> XorPasswordBytes(std::string_view password) {
    std::vector<uint8_t> out;
    for (const char16_t unit : Utf16Units(password)) {
        if (out.size() == 15) break;
        out.push_back((unit & 0xFF) != 0 ? uint8_t(unit) : uint8_t(unit >> 8));
    }
    return out;
}

uint16_t XorKey(std::span<const uint8_t> pw) {
    uint16_t key = XOR_INITIAL_CODE[pw.size() - 1];
    size_t element = std::size(XOR_MATRIX) - 1;
    for (auto it = pw.rbegin(); it != pw.rend(); ++it) {
        uint8_t ch = *it;
        for (int bit = 0; bit < 7; ++bit, --element, ch = uint8_t(ch << 1)) {
            if ((ch & 0x40) != 0) key ^= XOR_MATRIX[element];
        }
    }
    return key;
}

uint16_t XorVerifier(std::span<const uint8_t> pw) {
    uint16_t v = 0;
    const auto step = [&v](uint8_t b) { v = uint16_t(((v >> 14) & 1) | ((v << 1) & 0x7FFF)) ^ b; };
    for (auto it = pw.rbegin(); it != pw.rend(); ++it) step(*it);
    step(uint8_t(pw.size()));
    return v ^ 0xCE4B;
}

/// The XOR method: each byte is XORed with one of 16 key bytes, chosen by its offset plus
/// its record's length, and rotated.
class CXorCipher final : public CStreamCipher {
  public:
    CXorCipher(std::span<const uint8_t> pw, uint16_t key) {
        for (size_t i = 0; i < m_array.size(); ++i) {
            const uint8_t source = i < pw.size() ? pw[i] : XOR_PAD[i - pw.size()];
            const uint8_t keyByte = (i % 2 == 0) ? uint8_t(key) : uint8_t(key >> 8);
            m_array[i] = RotateRight(source ^ keyByte, 1);
        }
    }
    void Decrypt(std::span<uint8_t> bytes, uint32_t offset, uint16_t recordLength) override {
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = RotateRight(bytes[i] ^ m_array[(offset + i + recordLength) % 16], 5);
    }
    bool DependsOnBlock() const override { return false; }

  private:
    std::array<uint8_t, 16> m_array{};
};

std::unique_ptr<CStreamCipher> OpenXor(const CFilePass& pass, std::string_view password) {
    const std::vector<uint8_t> pw = XorPasswordBytes(password);
    if (pw.empty() || XorKey(pw) != pass.xorKey || XorVerifier(pw) != pass.xorVerifier) return nullptr;
    return std::make_unique<CXorCipher>(pw, pass.xorKey);
}

/// The RC4 methods: the key stream restarts every 1024 bytes of the stream with a key made
/// from the block's number, so a byte's key stream depends on its offset alone.
class CRc4Cipher : public CStreamCipher {
  public:
    void Decrypt(std::span<uint8_t> bytes, uint32_t offset, uint16_t) override {
        while (!bytes.empty()) {
            const uint32_t block = offset / RC4_BLOCK, at = offset % RC4_BLOCK;
            // The key stream runs forward: going back within a block starts it again.
            if (block != m_block || at < m_at) StartBlock(block);
            arcfour_crypt(&m_rc4, at - m_at, m_passedOver.data(), m_passedOver.data());
            const size_t count = std::min<size_t>(bytes.size(), RC4_BLOCK - at);
            arcfour_crypt(&m_rc4, count, bytes.data(), bytes.data());
            m_at = at + uint32_t(count);
            bytes = bytes.subspan(count);
            offset += uint32_t(count);
        }
    }
    bool DependsOnBlock() const override { return true; }
    /// True when the verifier of the record decrypts to the hash it comes with.
    bool Verifies(const CFilePass& pass) {
        arcfour_ctx rc4{};
        const std::vector<uint8_t> key = BlockKey(0);
        arcfour_set_key(&rc4, key.size(), key.data());
        std::array<uint8_t, 16> verifier{};
        std::vector<uint8_t> hash(pass.encryptedVerifierHash.size());
        arcfour_crypt(&rc4, verifier.size(), verifier.data(), pass.encryptedVerifier.data());
        arcfour_crypt(&rc4, hash.size(), hash.data(), pass.encryptedVerifierHash.data());
        return HashOf(verifier) == hash;
    }

  protected:
    /// The RC4 key of block number block.
    virtual std::vector<uint8_t> BlockKey(uint32_t block) const = 0;
    /// The digest the verifier's hash is.
    virtual std::vector<uint8_t> HashOf(std::span<const uint8_t> bytes) const = 0;

  private:
    void StartBlock(uint32_t block) {
        const std::vector<uint8_t> key = BlockKey(block);
        arcfour_set_key(&m_rc4, key.size(), key.data());
        m_block = block;
        m_at = 0;
    }

    arcfour_ctx m_rc4{};
    uint32_t m_block = UINT32_MAX;
    uint32_t m_at = 0;  // the offset in the block that the key stream has reached
    // Where the key stream of bytes passed over (record headers, clear fields) goes.
    std::array<uint8_t, RC4_BLOCK> m_passedOver{};
};

/// The digest by hash (Nettle's MD5 or SHA-1) of a followed by b.
std::vector<uint8_t> Digest(const nettle_hash& hash, std::span<const uint8_t> a,
                            std::span<const uint8_t> b = {}) {
    // Heap storage is aligned for any context.
    std::vector<uint8_t> context(hash.context_size);
    hash.init(context.data());
    hash.update(context.data(), a.size(), a.data());
    hash.update(context.data(), b.size(), b.data());
    std::vector<uint8_t> digest(hash.digest_size);
    hash.digest(context.data(), digest.size(), digest.data());
    return digest;
}

std::vector<uint8_t> Md5(std::span<const uint8_t> a, std::span<const uint8_t> b = {}) {
    return Digest(nettle_md5, a, b);
}

std::vector<uint8_t> Sha1(std::span<const uint8_t> a, std::span<const uint8_t> b = {}) {
    return Digest(nettle_sha1, a, b);
}

std::array<uint8_t, 4> BlockNumber(uint32_t block) {
    std::array<uint8_t, 4> bytes{};
    StoreU32(bytes, block);
    return bytes;
}

/// RC4 with MD5 keys: the password's hash is mixed with the salt sixteen times.
class CMd5Rc4Cipher final : public CRc4Cipher {
  public:
    CMd5Rc4Cipher(std::string_view password, std::span<const uint8_t, 16> salt) {
        const std::vector<uint8_t> h0 = Md5(Utf16LeBytes(password));
        std::vector<uint8_t> mixed;
        for (int i = 0; i < 16; ++i) {
            mixed.insert(mixed.end(), h0.begin(), h0.begin() + 5);
            mixed.insert(mixed.end(), salt.begin(), salt.end());
        }
        const std::vector<uint8_t> h1 = Md5(mixed);
        m_base.assign(h1.begin(), h1.begin() + 5);
    }

  protected:
    std::vector<uint8_t> BlockKey(uint32_t block) const override { return Md5(m_base, BlockNumber(block)); }
    std::vector<uint8_t> HashOf(std::span<const uint8_t> bytes) const override { return Md5(bytes); }

  private:
    std::vector<uint8_t> m_base;
};

/// RC4 CryptoAPI: SHA-1 keys of keyBits bits; a 40-bit key is padded to 128 bits with zeros.
class CCryptoApiRc4Cipher final : public CRc4Cipher {
  public:
    CCryptoApiRc4Cipher(std::string_view password, std::span<const uint8_t, 16> salt, uint32_t keyBits)
        : m_base(Sha1(salt, Utf16LeBytes(password))), m_keyBytes(keyBits / 8) {}

  protected:
    std::vector<uint8_t> BlockKey(uint32_t block) const override {
        std::vector<uint8_t> key = Sha1(m_base, BlockNumber(block));
        key.resize(m_keyBytes);
        if (m_keyBytes == 5) key.resize(16, 0);
        return key;
    }
    std::vector<uint8_t> HashOf(std::span<const uint8_t> bytes) const override { return Sha1(bytes); }

  private:
    std::vector<uint8_t> m_base;
    size_t m_keyBytes;
};

/// The cipher when the verifier accepts it, else null.
std::unique_ptr<CStreamCipher> Verified(std::unique_ptr<CRc4Cipher> cipher, const CFilePass& pass) {
    return cipher->Verifies(pass) ? std::move(cipher) : nullptr;
}

std::optional<CFilePass> ParseXor(std::span<const uint8_t> fields) {
    CFilePass pass;
    pass.xorKey = LoadU16At(fields, 0);
    pass.xorVerifier = LoadU16At(fields, 2);
    return pass;
}

std::optional<CFilePass> ParseRc4(std::span<const uint8_t> info) {
    if (info.size() != 48) return std::nullopt;
    CFilePass pass;
    pass.method = CipherMethod::Rc4;
    std::copy_n(info.begin(), 16, pass.salt.begin());
    std::copy_n(info.begin() + 16, 16, pass.encryptedVerifier.begin());
    pass.encryptedVerifierHash.assign(info.begin() + 32, info.end());
    return pass;
}

/// CryptoAPI header: flags, header size, the header (whose fifth field is the key size in
/// bits, 0 meaning 40), then the verifier: salt size, salt, verifier, hash size, hash.
std::optional<CFilePass> ParseCryptoApi(std::span<const uint8_t> info) {
    if (info.size() < 8) return std::nullopt;
    const uint32_t headerSize = LoadU32At(info, 4);
    if (headerSize < 20 || headerSize > info.size() - 8) return std::nullopt;
    uint32_t keyBits = LoadU32At(info, 8 + 16);
    if (keyBits == 0) keyBits = 40;
    const std::span<const uint8_t> verifier = info.subspan(8 + headerSize);
    if (keyBits < 40 || keyBits > 128 || keyBits % 8 != 0 || verifier.size() < 4 + 16 + 16 + 4 + 20)
        return std::nullopt;
    if (LoadU32At(verifier, 0) != 16 || LoadU32At(verifier, 36) != 20) return std::nullopt;
    CFilePass pass;
    pass.method = CipherMethod::Rc4CryptoApi;
    pass.keyBits = keyBits;
    std::copy_n(verifier.begin() + 4, 16, pass.salt.begin());
    std::copy_n(verifier.begin() + 20, 16, pass.encryptedVerifier.begin());
    pass.encryptedVerifierHash.assign(verifier.begin() + 40, verifier.begin() + 60);
    return pass;
}

}  // namespace

std::optional<CFilePass> ParseFilePass(std::span<const uint8_t> data) {
    if (data.size() == 4) return ParseXor(data);
    if (data.size() < 6) return std::nullopt;
    const uint16_t type = LoadU16At(data, 0);
    if (type == 0) return data.size() == 6 ? ParseXor(data.subspan(2)) : std::nullopt;
    if (type != 1) return std::nullopt;
    const uint16_t major = LoadU16At(data, 2), minor = LoadU16At(data, 4);
    if (major == 1 && minor == 1) return ParseRc4(data.subspan(6));
    if (major >= 2 && major <= 4 && minor == 2) return ParseCryptoApi(data.subspan(6));
    return std::nullopt;
}

const char* CipherMethodName(CipherMethod method) {
    return NamesOf(method).name;
}

const char* CipherMethodTitle(CipherMethod method) {
    return NamesOf(method).title;
}

std::unique_ptr<CStreamCipher> OpenStreamCipher(const CFilePass& pass, std::string_view password) {
    switch (pass.method) {
        case CipherMethod::Xor:
            return OpenXor(pass, password);
        case CipherMethod::Rc4:
            return Verified(std::make_unique<CMd5Rc4Cipher>(password, pass.salt), pass);
        case CipherMethod::Rc4CryptoApi:
            return Verified(std::make_unique<CCryptoApiRc4Cipher>(password, pass.salt, pass.keyBits), pass);
    }
    return nullptr;
}
