#pragma once

#include <cstdint>

// Token ids of BIFF formulas, as the renderer reads them and the compiler writes them.
// Operand and function tokens come in three classes: their PTG_ name is the id of the
// reference class (0x20-0x3F), and InClass gives the value (+0x20) or array (+0x40) id.

constexpr uint8_t PTG_EXP = 0x01;  // the cell belongs to a shared or array formula
constexpr uint8_t PTG_TBL = 0x02;  // the cell belongs to a data table
constexpr uint8_t PTG_ADD = 0x03;
constexpr uint8_t PTG_SUB = 0x04;
constexpr uint8_t PTG_MUL = 0x05;
constexpr uint8_t PTG_DIV = 0x06;
constexpr uint8_t PTG_POWER = 0x07;
constexpr uint8_t PTG_CONCAT = 0x08;
constexpr uint8_t PTG_LT = 0x09;
constexpr uint8_t PTG_LE = 0x0A;
constexpr uint8_t PTG_EQ = 0x0B;
constexpr uint8_t PTG_GE = 0x0C;
constexpr uint8_t PTG_GT = 0x0D;
constexpr uint8_t PTG_NE = 0x0E;
constexpr uint8_t PTG_ISECT = 0x0F;
constexpr uint8_t PTG_UNION = 0x10;
constexpr uint8_t PTG_RANGE = 0x11;
constexpr uint8_t PTG_UPLUS = 0x12;
constexpr uint8_t PTG_UMINUS = 0x13;
constexpr uint8_t PTG_PERCENT = 0x14;
constexpr uint8_t PTG_PAREN = 0x15;
constexpr uint8_t PTG_MISSARG = 0x16;
constexpr uint8_t PTG_STR = 0x17;
constexpr uint8_t PTG_EXTENDED = 0x18;
constexpr uint8_t PTG_ATTR = 0x19;
constexpr uint8_t PTG_ERR = 0x1C;
constexpr uint8_t PTG_BOOL = 0x1D;
constexpr uint8_t PTG_INT = 0x1E;
constexpr uint8_t PTG_NUM = 0x1F;

// Classed tokens, by their reference-class id.
constexpr uint8_t PTG_ARRAY = 0x20;
constexpr uint8_t PTG_FUNC = 0x21;
constexpr uint8_t PTG_FUNCVAR = 0x22;
constexpr uint8_t PTG_NAME = 0x23;
constexpr uint8_t PTG_REF = 0x24;
constexpr uint8_t PTG_AREA = 0x25;
constexpr uint8_t PTG_MEMAREA = 0x26;
constexpr uint8_t PTG_MEMERR = 0x27;
constexpr uint8_t PTG_MEMNOMEM = 0x28;
constexpr uint8_t PTG_MEMFUNC = 0x29;
constexpr uint8_t PTG_REFERR = 0x2A;
constexpr uint8_t PTG_AREAERR = 0x2B;
constexpr uint8_t PTG_REFN = 0x2C;
constexpr uint8_t PTG_AREAN = 0x2D;
constexpr uint8_t PTG_MEMAREAN = 0x2E;
constexpr uint8_t PTG_MEMNOMEMN = 0x2F;
constexpr uint8_t PTG_NAMEX = 0x39;
constexpr uint8_t PTG_REF3D = 0x3A;
constexpr uint8_t PTG_AREA3D = 0x3B;
constexpr uint8_t PTG_REFERR3D = 0x3C;
constexpr uint8_t PTG_AREAERR3D = 0x3D;

// Token classes; CLASS_NONE is the bits of a token that has none.
constexpr uint8_t CLASS_NONE = 0x00;
constexpr uint8_t CLASS_REF = 0x20;
constexpr uint8_t CLASS_VAL = 0x40;
constexpr uint8_t CLASS_ARR = 0x60;
constexpr uint8_t CLASS_MASK = 0x60;

/// The id of a token in the given class: a classed PTG_ name with its class bits replaced.
constexpr uint8_t InClass(uint8_t ptg, uint8_t tokenClass) {
    return uint8_t((ptg & ~CLASS_MASK) | tokenClass);
}

// tAttr kinds, and the kinds of white space a tAttrSpace keeps (each line-break kind is
// the space kind plus one).
constexpr uint8_t ATTR_VOLATILE = 0x01;
constexpr uint8_t ATTR_IF = 0x02;
constexpr uint8_t ATTR_CHOOSE = 0x04;
constexpr uint8_t ATTR_GOTO = 0x08;
constexpr uint8_t ATTR_SUM = 0x10;
constexpr uint8_t ATTR_SPACE = 0x40;
constexpr uint8_t SPACE_BEFORE = 0x00;
constexpr uint8_t SPACE_OPEN = 0x02;
constexpr uint8_t SPACE_CLOSE = 0x04;

// Array constant value types in the extra data.
constexpr uint8_t ARRAY_NUMBER = 0x01;
constexpr uint8_t ARRAY_STRING = 0x02;
constexpr uint8_t ARRAY_BOOL = 0x04;
constexpr uint8_t ARRAY_ERROR = 0x10;
