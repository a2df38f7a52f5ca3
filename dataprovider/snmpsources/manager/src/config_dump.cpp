// Readable text of a configuration entry; secrets show only as a mask.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "call_trace.h"
#include "gnxhost/snmp_mgr_config.h"

namespace gnxhost {
namespace {

constexpr const char* kMask = "********";

void Append(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void Append(char* buffer, size_t size, const char* format, ...) {
  const size_t used = strnlen(buffer, size);
  if (used + 1 >= size) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer + used, size - used, format, arguments);
  va_end(arguments);
}

// A field full to its width has no terminator.
template <size_t N>
std::string Field(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

}  // namespace

void dumpConfigEntry(const snmpConfigEntry* entry, char* buffer, size_t size) {
  CallTrace trace("dumpConfigEntry");
  if (!entry || !buffer || size == 0) return;
  const char* version = entry->version == 1 ? "SnmpV1" : entry->version == 2 ? "SnmpV2C" : "SnmpV3";
  const bool v3 = entry->version == 3;
  const snmpTransportAddress& target = v3 ? entry->v3.target : entry->v1v2.target;
  const int port = v3 ? entry->v3.port : entry->v1v2.port;
  Append(buffer, size, "ConfigEntry version:    %s\n", version);
  Append(buffer, size, "Target Address Family:  %s\n",
         target.family == SNMP_FAMILY_IPV6 ? "IPv6" : "IPv4");
  Append(buffer, size, "Target Address:         %s\n", snmp_address_to_string(&target));
  Append(buffer, size, "Target Port Number:     %d\n", port);
  if (!v3) {
    Append(buffer, size, "Community Name:         %s\n", kMask);
    return;
  }
  Append(buffer, size, "User Name:              %s\n", Field(entry->v3.userName).c_str());
  Append(buffer, size, "Auth Password:          %s\n", kMask);
  Append(buffer, size, "Privacy Password:       %s\n", kMask);
  Append(buffer, size, "Security Level:         %d\n", entry->v3.securityLevel);
  Append(buffer, size, "Auth Protocol:          %d\n", entry->v3.authProtocol);
  Append(buffer, size, "Auth Key:               %s\n", kMask);
  Append(buffer, size, "Privacy Protocol:       %d\n", entry->v3.privProtocol);
  Append(buffer, size, "Privacy Key:            %s\n", kMask);
}

}  // namespace gnxhost
