#pragma once

#include <cstdint>
#include <span>
#include <string_view>

/// Operand class of a function's result or argument, as BIFF8 token classes name them:
/// 'R' reference, 'V' value, 'A' array, ' ' not known (the function is not a worksheet
/// function).
using ValueClass = char;

/// One BIFF built-in function number.
/// count: the number of arguments a fixed-form token (tFunc) carries (0 or more), -1 for a
/// variable number, -2 for a number that names no function, -3 for a function that is never
/// written in fixed-argument form. A count with minArgs below maxArgs marks a function read
/// in both forms and compiled in the variable one (GETPIVOTDATA).
/// worksheet: usable in a worksheet cell formula; minArgs, maxArgs and the classes are
/// meaningful only then. argClasses holds one class per argument; arguments past its end
/// take its last class.
struct FunctionEntry {
    uint16_t id;
    const char* name;
    int8_t count;
    bool worksheet;
    uint8_t minArgs;
    uint8_t maxArgs;
    ValueClass returnClass;
    const char* argClasses;
};

/// The number of a call of a function outside the table (add-ins, macros): its first
/// argument names the function.
constexpr uint16_t FUNC_EXTERNAL_CALL = 255;

/// The function with the given BIFF number; numbers above the table give an entry with an
/// empty name and count -2.
const FunctionEntry& LookupFunction(uint16_t number);

/// The prefix of the functions of later versions ("_xlfn.NETWORKDAYS.INTL").
constexpr const char* FUTURE_FUNCTION_PREFIX = "_xlfn.";

/// The worksheet function with the given name, letter case ignored; null when none has it.
/// The analysis add-in's functions are among them, with the number FUNC_EXTERNAL_CALL, and so
/// is every function of a later version, as one entry whose calls keep their own names.
const FunctionEntry* FindWorksheetFunction(std::string_view name);

/// True for a later version's function name: the prefix, then a letter, letters, digits,
/// "." and "_".
bool IsFutureFunctionName(std::string_view name);
/// True for the entry FindWorksheetFunction gives every later version's function.
bool IsFutureFunction(const FunctionEntry& entry);

/// Every entry, ordered by number.
std::span<const FunctionEntry> FunctionTable();

/// The class of argument index (0-based) of a worksheet function.
ValueClass ArgumentClass(const FunctionEntry& entry, size_t index);
