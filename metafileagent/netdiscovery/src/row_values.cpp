// Texts from outside (reverse look-ups, SNMP agents, the engine's name list) as values
// of ";"-delimited rows.
#include <arpa/inet.h>

#include <cstring>

#include "records.h"

namespace qavsnmp {

char* CopyRowValue(const char* text, size_t limit) {
  if (text == nullptr) return nullptr;
  size_t length = strnlen(text, limit);
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(length + 1)));
  if (copy == nullptr) return nullptr;
  for (size_t i = 0; i < length; ++i) copy[i] = text[i] == ';' ? ',' : text[i];
  return copy;
}

void DottedAddress(uint32_t address, char* out, size_t size) {
  in_addr value{};
  value.s_addr = address;
  if (inet_ntop(AF_INET, &value, out, static_cast<socklen_t>(size)) == nullptr && size > 0)
    out[0] = '\0';
}

}  // namespace qavsnmp
