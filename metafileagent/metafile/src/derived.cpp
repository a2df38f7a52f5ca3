// The table of derived-attribute functions and the tests on formula operands.
#include "xdpudp/derived.h"

#include <cctype>
#include <cstring>

#include "model_support.h"

namespace {

// Held once, in an array of its own (a text literal could be merged with an equal one
// elsewhere): an operand that names a function points at one of these texts.
constexpr char kFunctions[QAVP_DERIVE_FUNCTIONS][18] = {
    "QUENDALTIMESTAMP", "IPADDRESSTONAME", "NETWARETIMETOTEXT", "UTCTOLOCALTIME",
    "UTCTOGMT",         "GETENVVALUE",     "SARVIKTIMESTAMP",   "SARVIKLOGTIME"};

}  // namespace

const char* QAVP_DeriveFunction(int index) {
  return index >= 0 && index < QAVP_DERIVE_FUNCTIONS ? kFunctions[index] : nullptr;
}

int QAVP_CheckDeriveFunctionSpec(const char* name, const char** function) {
  if (name == nullptr) return 0;
  for (const char* entry : kFunctions) {
    if (xdpudp::EqualNoCase(name, entry)) {
      if (function != nullptr) *function = entry;
      return 1;
    }
  }
  return 0;
}

int QAVP_IsDeriveFunction(const void* operand) {
  if (operand == nullptr) return 0;
  for (const char* entry : kFunctions)
    if (operand == entry) return 1;
  return 0;
}

int QAVP_IsNumericOperand(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (isdigit(static_cast<unsigned char>(*c)) != 0) continue;
    if (*c == '.' && isdigit(static_cast<unsigned char>(c[1])) != 0) continue;
    return 0;
  }
  return 1;
}
