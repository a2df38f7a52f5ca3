// Fuzz entry of the connection dialogs' port list check: the first byte picks the protocol,
// silent mode and the pool warning's caption, the rest is the typed text. An accepted
// list must come back accepted and unchanged when checked again, hold only single blanks
// between its words, and each of its ports and bounds must lie in 1 to 65535.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "svccomponents/port_list.h"

namespace {

using svccomponents::PortKind;

bool InRange(const std::string& bound) {
  if (bound.empty() || bound.size() > 5) return false;
  unsigned long value = std::strtoul(bound.c_str(), nullptr, 10);
  return bound.find_first_not_of("0123456789") == std::string::npos && value >= 1 && value <= 65535;
}

void CheckAccepted(const std::string& list) {
  if (list.find("  ") != std::string::npos || (!list.empty() && list.front() == ' ') ||
      (!list.empty() && list.back() == ' '))
    std::abort();
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(' ', at);
    if (end == std::string::npos) end = list.size();
    std::string word = list.substr(at, end - at);
    size_t dash = word.find('-');
    if (dash == std::string::npos) {
      if (!InRange(word)) std::abort();
    } else if (!InRange(word.substr(0, dash)) || !InRange(word.substr(dash + 1)) ||
               std::stoul(word.substr(0, dash)) > std::stoul(word.substr(dash + 1))) {
      std::abort();
    }
    at = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const PortKind kinds[] = {PortKind::kIpUdp, PortKind::kIpPipe, PortKind::kIpSpipe};
  const PortKind kind = kinds[data[0] % 3];
  const bool silent = (data[0] & 0x10) != 0;
  const auto caption = (data[0] & 0x20) != 0
                           ? svccomponents::PoolWarningCaption::kInvalidPortPool
                           : svccomponents::PoolWarningCaption::kInvalidPortNumber;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  svccomponents::PortListCheck check = svccomponents::CheckPortList(kind, text, silent, caption);
  if (!check.accepted) return 0;
  CheckAccepted(check.normalised);
  svccomponents::PortListCheck again =
      svccomponents::CheckPortList(kind, check.normalised, silent, caption);
  if (!again.accepted || again.normalised != check.normalised) std::abort();
  return 0;
}
