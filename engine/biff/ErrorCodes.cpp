/*
 * Maps the seven BIFF error codes to their texts by a linear search. Any other byte gives an empty
 * text, which IsErrorValueCode tests for.
 */
#include "biff/ErrorCodes.h"

namespace {

struct ErrorName {
    uint8_t code;
    const char* text;
};
constexpr ErrorName ERROR_NAMES[] = {{0x00, "#NULL!"}, {0x07, "#DIV/0!"}, {0x0F, "#VALUE!"}, {0x17, "#REF!"},
                                     {0x1D, "#NAME?"}, {0x24, "#NUM!"},   {0x2A, "#N/A"}};

}  // namespace

const char* ErrorValueText(uint8_t code) {
    for (const auto& e : ERROR_NAMES) {
        if (e.code == code) return e.text;
    }
    return "";
}

bool IsErrorValueCode(uint8_t code) {
    return *ErrorValueText(code) != '\0';
}
