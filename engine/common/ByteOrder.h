#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

// Every multi-byte field of the file formats is little-endian; these are the only places
// that put bytes together, so no code depends on the host's byte order.

/// The little-endian 16-bit value at p.
constexpr uint16_t LoadU16(std::span<const uint8_t, 2> p) noexcept { return uint16_t(p[0] | p[1] << 8); }

/// The little-endian 32-bit value at p.
constexpr uint32_t LoadU32(std::span<const uint8_t, 4> p) noexcept {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

/// The little-endian 64-bit value at p.
constexpr uint64_t LoadU64(std::span<const uint8_t, 8> p) noexcept {
    return uint64_t(LoadU32(p.first<4>())) | uint64_t(LoadU32(p.last<4>())) << 32;
}

/// The little-endian IEEE 754 double at p.
inline double LoadF64(std::span<const uint8_t, 8> p) noexcept { return std::bit_cast<double>(LoadU64(p)); }

/// The 16-bit value at byte offset `at` of a buffer the caller has checked to be long enough.
inline uint16_t LoadU16At(std::span<const uint8_t> bytes, size_t at) noexcept {
    return LoadU16(bytes.subspan(at).first<2>());
}

/// The 32-bit value at byte offset `at` of a buffer the caller has checked to be long enough.
inline uint32_t LoadU32At(std::span<const uint8_t> bytes, size_t at) noexcept {
    return LoadU32(bytes.subspan(at).first<4>());
}

/// Writes v little-endian into p.
constexpr void StoreU16(std::span<uint8_t, 2> p, uint16_t v) noexcept {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

/// Writes v little-endian into p.
constexpr void StoreU32(std::span<uint8_t, 4> p, uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

/// The little-endian 32-bit value of the four bytes that follow the first byte of le's
/// four, when b is the byte after them: a 4-byte window moved on by one byte.
constexpr uint32_t ShiftInByte(uint32_t le, uint8_t b) noexcept { return le >> 8 | uint32_t(b) << 24; }
/// Writes v little-endian into p.
constexpr void StoreU64(std::span<uint8_t, 8> p, uint64_t v) noexcept {
    StoreU32(p.first<4>(), uint32_t(v));
    StoreU32(p.last<4>(), uint32_t(v >> 32));
}

/// Writes the IEEE 754 double v little-endian into p.
inline void StoreF64(std::span<uint8_t, 8> p, double v) noexcept { StoreU64(p, std::bit_cast<uint64_t>(v)); }
