#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "biff/CellRect.h"

/// A comment attached to one cell: its text and, when the workbook names one, its author.
struct CCellComment {
    uint32_t row = 0;
    uint32_t column = 0;
    std::string text;
    std::string author;
    /// Always on view, rather than only while the pointer rests on its cell.
    bool shown = false;
};

/// A hyperlink over a rectangle of cells. It leads to a web address or to a file (at most one
/// of the two), to a place in the target or in this workbook ("Sheet2!A1"), or both.
struct CHyperlink {
    CellRect range;
    /// A URL with its scheme ("http://...", "mailto:..."); empty when there is none.
    std::string url;
    /// A file's path as the link names it, relative ones with their leading "..\".
    std::string file;
    /// A place in the target, or in this workbook when there is no url or file.
    std::string location;
    /// The text the link shows in place of its target; empty when none was given.
    std::string description;
};

// A hyperlink's record names the kind of its data, and of the moniker that names the
// target, by class ids; the flags say which parts follow.
inline constexpr std::array<uint8_t, 16> HLINK_CLSID_STD = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                                            0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
inline constexpr std::array<uint8_t, 16> HLINK_CLSID_URL_MONIKER = {
    0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11, 0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
inline constexpr std::array<uint8_t, 16> HLINK_CLSID_FILE_MONIKER = {
    0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr uint32_t HLINK_STREAM_VERSION = 2;
constexpr uint32_t HLINK_HAS_MONIKER = 0x0001, HLINK_ABSOLUTE = 0x0002, HLINK_SITE_NAMED = 0x0004,
                   HLINK_HAS_LOCATION = 0x0008, HLINK_HAS_DESCRIPTION = 0x0010, HLINK_HAS_GUID = 0x0020,
                   HLINK_HAS_CREATION_TIME = 0x0040, HLINK_HAS_FRAME = 0x0080, HLINK_MONIKER_AS_TEXT = 0x0100;
/// The version field of a file moniker.
constexpr uint16_t FILE_MONIKER_VERSION = 0xDEAD;
/// What a file moniker puts in front of its Unicode path.
constexpr uint16_t FILE_MONIKER_UNICODE_KEY = 3;
/// The step up one folder that a relative file path starts with, once per level.
inline constexpr char FILE_PATH_UP[] = "..\\";
