// The destinations of traps: "host[port]" entries separated by commas, each resolved into
// a 28-byte socket address; the provider's default list from its setting, built once.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "qfn/ras1.h"
#include "qfn/settings.h"
#include "xdpudp/addresses.h"
#include "xdpudp/snmp_trap.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

// Turns a text list of trap destinations into an array of socket addresses with one slot per
// entry. QAVP_ConstructTrapDestinationArray counts the entries, zeroes the slots and hands each
// non-blank entry to Resolve, which takes the port off through TakePort and looks the name up. An
// entry that is blank or does not resolve keeps its all-zero slot and still counts, so the trap
// sender has to pass over such slots. QAVP_DefaultTrapDestinations runs the same path once per
// process and shares the result.
RAS1_EPB destinations_trace = {"trap_destinations", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr qfn::TextSetting kTrapDestination{
    "QAVP_TRAP_DESTINATION", "",
    "default trap destinations: host[port] entries separated by commas"};

// The port of an entry's "[...]" (the entry is cut at "["), 162 with a warning when it is
// empty or outside 1 to 65535.
int TakePort(std::string& entry, const std::string& whole) {
  const size_t open = entry.find('[');
  const size_t close = entry.find(']');
  // With either bracket missing there is no warning and no cut, so a lone bracket stays in the
  // name that is looked up.
  if (open == std::string::npos || close == std::string::npos) return QAVP_TRAP_DEFAULT_PORT;
  const std::string digits = close > open ? entry.substr(open + 1, close - open - 1) : "";
  entry.resize(open);
  if (digits.empty()) {
    RAS1_Printf(&destinations_trace, __LINE__,
                "Warning: Ignoring empty port number parameter in trap destination <%s>\n",
                whole.c_str());
    return QAVP_TRAP_DEFAULT_PORT;
  }
  char* rest = nullptr;
  const long port = strtol(digits.c_str(), &rest, 10);
  // Text left after the digits also refuses the port: "162x" stops at "x" and gives the default.
  if (*rest != 0 || port < 1 || port > 65535) {
    RAS1_Printf(&destinations_trace, __LINE__,
                "Warning: Ignoring invalid port number parameter in trap destination <%s>\n",
                whole.c_str());
    return QAVP_TRAP_DEFAULT_PORT;
  }
  return static_cast<int>(port);
}

void Resolve(std::string entry, sockaddr_in6* out) {
  // TakePort cuts the entry, so the warnings need this full copy.
  const std::string whole = entry;
  const int port = TakePort(entry, whole);
  while (!entry.empty() && entry.back() == ' ') entry.pop_back();
  if (entry.empty()) return;
  const int family = entry.find(':') != std::string::npos && QAV0_IsIPv6Available()
                         ? AF_INET6
                         : QAV0_UseDefaultIPfamily();
  if (QAV0_ConvertNameToAddr(entry.c_str(), family, port, reinterpret_cast<sockaddr*>(out)) != 1) {
    // A failed lookup may have written part of the address; zeroing it gives the slot family 0,
    // which the sender skips.
    memset(out, 0, sizeof *out);
    RAS1_Printf(&destinations_trace, __LINE__, "Trap destination <%s> does not resolve\n",
                whole.c_str());
  }
}

}  // namespace

sockaddr_in6* QAVP_ConstructTrapDestinationArray(const char* text, int* count) {
  *count = 0;
  if (text == nullptr) return nullptr;
  while (*text == ' ') ++text;
  const std::string all = text;
  if (all.empty()) return nullptr;
  int entries = 1;
  for (char c : all) entries += c == ',' ? 1 : 0;
  // A comma at the very end opens no further entry: "a,b," has two commas, counts 3 and comes down
  // to 2, while "a,,b" keeps 3 with a zero slot in the middle.
  if (all.back() == ',') --entries;
  auto* array = static_cast<sockaddr_in6*>(
      QAV0_GetStorage(static_cast<int32_t>(entries * sizeof(sockaddr_in6))));
  if (array == nullptr) return nullptr;
  memset(array, 0, entries * sizeof(sockaddr_in6));
  size_t start = 0;
  for (int i = 0; i < entries; ++i) {
    size_t comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    size_t first = start;
    while (first < comma && all[first] == ' ') ++first;
    if (first < comma) Resolve(all.substr(first, comma - first), &array[i]);
    start = comma + 1;
  }
  *count = entries;
  // The caller owns the array and gives it back with QAV0_FreeStorage.
  return array;
}

// The array belongs to the process and callers must not free it. Without a usable setting the
// result is null with a count of 0.
const sockaddr_in6* QAVP_DefaultTrapDestinations(int* count) {
  static std::once_flag once;
  static sockaddr_in6* array = nullptr;
  static int entries = 0;
  std::call_once(once, [] {
    const char* text =
        qfn::ReadSetting(kTrapDestination, QAV0_GetEnv(kTrapDestination.name, nullptr));
    if (text != nullptr && *text != 0) array = QAVP_ConstructTrapDestinationArray(text, &entries);
  });
  *count = entries;
  return array;
}
