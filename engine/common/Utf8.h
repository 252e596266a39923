#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// True when text is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text);
/// True when UTF-8 text holds U+FFFE or U+FFFF at byte at: XML cannot hold them, and a
/// damaged UTF-16 text easily holds 0xFFFF.
bool IsNonCharacterAt(std::string_view text, size_t at);
/// True when UTF-8 text holds U+FFFE or U+FFFF anywhere.
bool HoldsNonCharacter(std::string_view text);
/// Number of characters of UTF-8 text.
size_t CountCharacters(std::string_view text);
/// The first count characters of UTF-8 text, never cut inside a character.
std::string_view FirstCharacters(std::string_view text, size_t count);
/// True when two UTF-8 texts are equal without regard to letter case (ASCII, Latin-1,
/// Latin Extended-A, Greek and Cyrillic letters).
bool EqualIgnoringCase(std::string_view a, std::string_view b);
