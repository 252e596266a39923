#pragma once

#include <cstdint>
#include <string>

/// A recovered value on its way into a cell: a number, text (UTF-8), a boolean, an error
/// value holding its BIFF error code, or nothing (a blank cell).
struct CCellValue {
    enum Kind : uint8_t { VT_EMPTY, VT_R8, VT_BSTR, VT_BOOL, VT_ERROR };

    Kind kind = VT_EMPTY;
    double number = 0;
    bool boolean = false;
    uint8_t error = 0;
    std::string text;

    static CCellValue Empty() { return {}; }
    static CCellValue Number(double v) { return {VT_R8, v, false, 0, {}}; }
    static CCellValue Boolean(bool v) { return {VT_BOOL, 0, v, 0, {}}; }
    static CCellValue Error(uint8_t code) { return {VT_ERROR, 0, false, code, {}}; }
    static CCellValue Text(std::string v) { return {VT_BSTR, 0, false, 0, std::move(v)}; }
    bool operator==(const CCellValue&) const = default;
};
