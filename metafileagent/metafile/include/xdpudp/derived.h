// Derived attributes: the table of functions a formula may apply to an operand.
#pragma once

#include "xdpudp/model.h"

// The function names, held once: an operand that names a function points at its entry.
enum {
  QAVP_FN_QUENDALTIMESTAMP = 0,
  QAVP_FN_IPADDRESSTONAME = 1,
  QAVP_FN_NETWARETIMETOTEXT = 2,
  QAVP_FN_UTCTOLOCALTIME = 3,
  QAVP_FN_UTCTOGMT = 4,
  QAVP_FN_GETENVVALUE = 5,
  QAVP_FN_SARVIKTIMESTAMP = 6,
  QAVP_FN_SARVIKLOGTIME = 7,
  QAVP_DERIVE_FUNCTIONS = 8,
};
// The table entry of a function (its name text).
const char* QAVP_DeriveFunction(int index);

// 1 and *function the table entry when the name, upper-cased, is a function's name.
int QAVP_CheckDeriveFunctionSpec(const char* name, const char** function);
// 1 when operand is one of the table's entries (by address, not by text).
int QAVP_IsDeriveFunction(const void* operand);
// 1 when text is not empty and holds only digits and "." each followed by a digit.
int QAVP_IsNumericOperand(const char* text);

// Applies the function AttrOper1 names to its input (the value of the operand attribute
// AttrOper2, or for GETENVVALUE the variable name AttrOper2 holds) and stores the result,
// cut to the value area, as the attribute's current value. A setting whose name marks a
// secret gives the mask, never its value.
void QAVP_PerformDeriveAttrFunction(DP_Anchor* anchor, AttributeEntry* attribute,
                                    SourceEntry* source);
