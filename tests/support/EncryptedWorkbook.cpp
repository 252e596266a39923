#include "support/EncryptedWorkbook.h"

#include <gtest/gtest.h>

namespace {

/// The clear bytes at the start of a record's data, as the format lists them.
size_t ClearBytes(uint16_t type, size_t length) {
    if (type == 0x0809 || type == 0x002F || type == 0x00E1) return length;
    return type == 0x0085 ? 4 : 0;
}

uint8_t RotateLeft(uint8_t b, unsigned n) {
    return uint8_t(b << n | b >> (8 - n));
}

}  // namespace

ByteList XorFilePassData() {
    return Join(U16(0x147A), U16(0x83AF));
}

ByteList Rc4FilePassData() {
    // A published example of the method's fields for "password1".
    const uint8_t fields[48] = {0xe8, 0x77, 0x2c, 0x1d, 0x91, 0xc5, 0x6a, 0x37, 0x96, 0x47, 0x61, 0xb2,
                                0x80, 0x18, 0x32, 0x17, 0xc9, 0xe9, 0x97, 0xd4, 0x54, 0x97, 0x3d, 0x31,
                                0x0b, 0xb1, 0xba, 0x70, 0x14, 0x26, 0x83, 0x7e, 0xb1, 0xde, 0x17, 0x8f,
                                0x07, 0xe9, 0x89, 0xc4, 0x4d, 0xae, 0x5e, 0x4c, 0xf9, 0x6a, 0xc4, 0x07};
    return Join(U16(1), U16(1), U16(1), ByteList(std::begin(fields), std::end(fields)));
}

ByteList EncryptStream(const ByteList& plain, const CFilePass& pass, std::string_view password) {
    const std::unique_ptr<CStreamCipher> cipher = OpenStreamCipher(pass, password);
    EXPECT_TRUE(cipher) << "the fixture's password does not open its FILEPASS";
    ByteList out = plain;
    for (size_t pos = 0; cipher && pos + 4 <= plain.size();) {
        const auto type = uint16_t(plain[pos] | plain[pos + 1] << 8);
        const auto length = uint16_t(plain[pos + 2] | plain[pos + 3] << 8);
        for (size_t i = pos + 4 + ClearBytes(type, length); i < pos + 4 + length; ++i) {
            // The decryption of a zero byte is what the cipher mixes into a byte there.
            uint8_t mix = 0;
            cipher->Decrypt(std::span(&mix, 1), uint32_t(i), length);
            out[i] = pass.method == CipherMethod::Xor ? RotateLeft(plain[i] ^ mix, 5) : plain[i] ^ mix;
        }
        pos += 4 + length;
    }
    return out;
}
