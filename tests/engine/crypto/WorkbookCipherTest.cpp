/*
 * Tests the decryption layer in the order a reader uses it. ParseFilePass turns a FILEPASS
 * record's bytes into a CFilePass for one of three methods. OpenStreamCipher checks a password
 * against that CFilePass and returns a cipher only when the password matches. That cipher's
 * Decrypt then works on any slice of the stream, given the slice's offset. Every input is
 * assembled field by field with the builder helpers, so each field of each layout can be set right
 * or broken on purpose.
 */
#include "crypto/WorkbookCipher.h"

#include <gtest/gtest.h>

#include "support/BiffBuilder.h"

namespace {

// Reads two hex digits per byte, and a trailing odd digit is dropped. Each pair goes through
// std::stoi in base 16, so a pair that is not hex throws.
ByteList HexBytes(std::string_view hex) {
    ByteList out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// A published RC4 example: password "password1" with this salt gives this verifier and hash.
const ByteList RC4_SALT = HexBytes("e8772c1d91c56a37964761b280183217");
const ByteList RC4_VERIFIER = HexBytes("c9e997d454973d310bb1ba701426837e");
const ByteList RC4_HASH = HexBytes("b1de178f07e989c44dae5e4cf96ac407");

/// CryptoAPI encryption information: version, flags, header (key size keyBits), verifier.
ByteList CryptoApiInfo(uint32_t keyBits, uint32_t saltSize = 16, uint32_t hashSize = 20) {
    // The header's fields are laid out in order, with the key size in bits as the fifth field.
    // They end in a one-letter provider name in UTF-16 followed by a zero terminator.
    const ByteList header = Join(U32(0x04), U32(0), U32(0x6801), U32(0x8004), U32(keyBits), U32(1), U32(0),
                                 U32(0), Utf16(u"P"), U16(0));
    // The header size comes before the header so that a parser can step over it. After the header
    // come the salt size, a 16-byte salt, a 16-byte verifier, the hash size and a 20-byte hash.
    // saltSize and hashSize change only the size fields, not the bytes that follow, so a test can
    // claim sizes the parser must refuse.
    return Join(U16(1), U16(2), U16(2), U32(0x04), U32(uint32_t(header.size())), header, U32(saltSize),
                Fill(16, 0x11), Fill(16, 0x22), U32(hashSize), Fill(20, 0x33));
}

// The XOR fields "password" gives, as a spreadsheet program wrote them into a BIFF7 workbook.
const ByteList XOR_PASSWORD_FIELDS = Join(U16(0x147A), U16(0x83AF));

}  // namespace

TEST(ParseFilePass, ReadsTheFieldsOfEachMethod) {
    const struct {
        const char* name;
        ByteList data;
        CipherMethod method;
        uint32_t keyBits;
    } CASES[] = {
        {"BIFF5 XOR, fields alone", XOR_PASSWORD_FIELDS, CipherMethod::Xor, 128},
        {"BIFF8 XOR, with its type", Join(U16(0), XOR_PASSWORD_FIELDS), CipherMethod::Xor, 128},
        {"RC4", Join(U16(1), U16(1), U16(1), RC4_SALT, RC4_VERIFIER, RC4_HASH), CipherMethod::Rc4, 128},
        {"CryptoAPI, 128-bit key", CryptoApiInfo(128), CipherMethod::Rc4CryptoApi, 128},
        {"CryptoAPI, key size 0 means 40 bits", CryptoApiInfo(0), CipherMethod::Rc4CryptoApi, 40},
    };
    // Both XOR layouts must yield the same key and verifier, taken from the first and second
    // 16-bit fields after any type field.
    for (const auto& c : CASES) {
        const std::optional<CFilePass> pass = ParseFilePass(c.data);
        ASSERT_TRUE(pass) << c.name;
        EXPECT_EQ(pass->method, c.method) << c.name;
        EXPECT_EQ(pass->keyBits, c.keyBits) << c.name;
        if (c.method == CipherMethod::Xor) {
            EXPECT_EQ(pass->xorKey, 0x147A) << c.name;
            EXPECT_EQ(pass->xorVerifier, 0x83AF) << c.name;
        }
    }
    // The distinct fill bytes 0x11, 0x22 and 0x33 show that salt, verifier and hash are each read
    // from their own place after the variable-size header.
    const std::optional<CFilePass> rc4 =
        ParseFilePass(Join(U16(1), U16(1), U16(1), RC4_SALT, RC4_VERIFIER, RC4_HASH));
    EXPECT_EQ(ByteList(rc4->salt.begin(), rc4->salt.end()), RC4_SALT);
    EXPECT_EQ(rc4->encryptedVerifierHash, RC4_HASH);
    const std::optional<CFilePass> api = ParseFilePass(CryptoApiInfo(128));
    EXPECT_EQ(api->salt[0], 0x11);
    EXPECT_EQ(api->encryptedVerifier[0], 0x22);
    EXPECT_EQ(api->encryptedVerifierHash, Fill(20, 0x33));
}

TEST(ParseFilePass, RefusesWhatNoMethodWrites) {
    // cutVerifier is copied before the size field is altered, so it differs from a valid record
    // only by its missing last byte.
    ByteList headerPastEnd = CryptoApiInfo(128);
    const ByteList cutVerifier(headerPastEnd.begin(), headerPastEnd.end() - 1);
    // Offset 10 is the low byte of the header size, after three 16-bit version fields and the
    // 32-bit flags. 0xFF there makes the header claim more bytes than the record holds.
    headerPastEnd[10] = 0xFF;  // the header size
    const struct {
        const char* name;
        ByteList data;
    } CASES[] = {
        {"empty", {}},
        {"too short for any method", Fill(5, 0)},
        {"XOR with a byte too many", Join(U16(0), XOR_PASSWORD_FIELDS, U8(0))},
        {"unknown type", Join(U16(2), Fill(52, 0))},
        {"RC4 of an unknown version", Join(U16(1), U16(1), U16(2), RC4_SALT, RC4_VERIFIER, RC4_HASH)},
        {"RC4 cut short", Join(U16(1), U16(1), U16(1), RC4_SALT, RC4_VERIFIER, Fill(15, 0))},
        {"CryptoAPI header past the end", headerPastEnd},
        {"CryptoAPI salt of 8 bytes", CryptoApiInfo(128, 8)},
        {"CryptoAPI MD5-sized hash", CryptoApiInfo(128, 16, 16)},
        {"CryptoAPI key over 128 bits", CryptoApiInfo(136)},
        {"CryptoAPI key of odd bits", CryptoApiInfo(44)},
        {"CryptoAPI cut inside the verifier", cutVerifier},
    };
    // Each case breaks one rule: a length no layout fits, an unknown type or version, a salt or
    // hash of the wrong size, a key size of 136 or 44 bits, or data that ends early.
    for (const auto& c : CASES) EXPECT_FALSE(ParseFilePass(c.data)) << c.name;
}

TEST(OpenStreamCipher, OnlyTheRightPasswordOpens) {
    const CFilePass xorPass = *ParseFilePass(XOR_PASSWORD_FIELDS);
    const CFilePass rc4Pass = *ParseFilePass(Join(U16(1), U16(1), U16(1), RC4_SALT, RC4_VERIFIER, RC4_HASH));
    const struct {
        const CFilePass& pass;
        const char* password;
        bool opens;
    } CASES[] = {
        {xorPass, "password", true}, {xorPass, "Password", false},        {xorPass, "", false},
        {xorPass, "passwor", false}, {rc4Pass, "password1", true},        {rc4Pass, "password2", false},
        {rc4Pass, "", false},        {rc4Pass, "VelvetSweatshop", false},
    };
    // Only the exact password opens: case matters for XOR, and a shortened password fails. For
    // RC4, the empty password and VelvetSweatshop are refused like any other wrong one.
    for (const auto& c : CASES)
        EXPECT_EQ(OpenStreamCipher(c.pass, c.password) != nullptr, c.opens)
            << CipherMethodName(c.pass.method) << " " << c.password;
}

// A byte decrypts by its offset alone (and, for XOR, its record's length): decrypting the
// stream in pieces of any size, starting anywhere, gives what one pass from the start gives.
TEST(OpenStreamCipher, DecryptionDependsOnOffsetNotOnWhatCameBefore) {
    // Each method is paired by index with its password in the array below.
    const CFilePass passes[] = {
        *ParseFilePass(XOR_PASSWORD_FIELDS),
        *ParseFilePass(Join(U16(1), U16(1), U16(1), RC4_SALT, RC4_VERIFIER, RC4_HASH))};
    const char* passwords[] = {"password", "password1"};
    for (size_t m = 0; m < 2; ++m) {
        ByteList whole(5000);
        for (size_t i = 0; i < whole.size(); ++i) whole[i] = uint8_t(i * 7);
        const ByteList encrypted = whole;
        ByteList pieces = whole;
        // The reference is one pass from offset 0. The third argument, 300, is the same in both
        // passes, so only the slicing and the order differ.
        OpenStreamCipher(passes[m], passwords[m])->Decrypt(whole, 0, 300);
        // Backwards and across the 1024-byte blocks, each piece with a fresh cipher or not.
        auto cipher = OpenStreamCipher(passes[m], passwords[m]);
        // Walks from the end in 777-byte slices, so the slices straddle the 1024-byte blocks and
        // arrive in reverse. With 5000 bytes the first slice is [4223,5000) and the last is
        // [0,338).
        for (uint32_t end = uint32_t(pieces.size()); end > 0;) {
            const uint32_t start = end > 777 ? end - 777 : 0;
            cipher->Decrypt(std::span(pieces).subspan(start, end - start), start, 300);
            end = start;
        }
        EXPECT_EQ(pieces, whole) << passwords[m];
        // Guards against a Decrypt that changes nothing, which would make both results equal
        // without testing anything.
        EXPECT_NE(whole, encrypted) << "nothing was decrypted";
    }
}
