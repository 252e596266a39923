#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

/// Option bits of a NAME record.
constexpr uint16_t NAME_HIDDEN = 0x0001;
/// Function, command and macro names: they stand for code, not for cells.
constexpr uint16_t NAME_CODE = 0x000E;
constexpr uint16_t NAME_FUNCTION = 0x0002;
/// The code of a function name is a procedure, as a later version's function's is taken to be.
constexpr uint16_t NAME_PROCEDURE = 0x0008;
constexpr uint16_t NAME_BUILT_IN = 0x0020;
/// BIFF2 keeps a single option byte, whose function flag is the one bit of it readers use.
constexpr uint8_t NAME_FUNCTION_B2 = 0x02;

/// The built-in names by the one-character code a NAME record keeps in their place.
constexpr std::array<std::string_view, 14> BUILT_IN_NAMES = {
    "Consolidate_Area", "Auto_Open",     "Auto_Close",      "Extract",     "Database",
    "Criteria",         "Print_Area",    "Print_Titles",    "Recorder",    "Data_Form",
    "Auto_Activate",    "Auto_Deactivate", "Sheet_Title",   "_FilterDatabase"};

/// The code of a built-in name, as spelt in BUILT_IN_NAMES; none for any other name.
constexpr std::optional<uint8_t> BuiltInNameCode(std::string_view name) {
    for (size_t code = 0; code < BUILT_IN_NAMES.size(); ++code) {
        if (BUILT_IN_NAMES[code] == name) return uint8_t(code);
    }
    return std::nullopt;
}
