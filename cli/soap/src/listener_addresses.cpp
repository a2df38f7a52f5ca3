/*
 * Asks the RPC runtime for its address families, then for each family's server address, and joins
 * the numeric forms into one string. A family that fails either call is skipped, so a single bad
 * one does not empty the list.
 */
#include "listener_addresses.h"

#include <cstdint>
#include <cstring>

#include "qfn/ras1.h"
#include "qrp/qrp.h"

namespace wsql {

namespace {

constexpr uint32_t kMaxFamilies = 128;
constexpr size_t kAddressSize = 104;
constexpr size_t kNameSize = 100;

}  // namespace

std::string ListenerAddresses() {
  RAS1_DECLARE("QOP");
  uint16_t families[kMaxFamilies] = {};
  uint32_t count = kMaxFamilies;
  status__t status = 0;
  socket__valid_families(&count, families, &status);
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "No address families: status %x", status);
    return {};
  }
  std::string list;
  for (uint32_t i = 0; i < count && i < kMaxFamilies; ++i) {
    uint8_t address[kAddressSize] = {};
    uint32_t length = sizeof address;
    rpc__use_family(families[i], address, &length, &status);
    if (status != 0) continue;
    char name[kNameSize + 1] = {};
    uint32_t nameLength = kNameSize;
    uint32_t port = 0;
    socket__to_numeric_name(address, length, name, &nameLength, &port, &status);
    if (status != 0) continue;
    // The buffer is one byte longer than the length offered and starts zeroed; strnlen stops at
    // the terminator or at the smaller of the two lengths.
    list += std::string(name, strnlen(name, nameLength < kNameSize ? nameLength : kNameSize)) +
            "[" + std::to_string(port) + "];";
  }
  RAS1_TRACE(RAS1_DETAIL, "Listener addresses <%s>", list.c_str());
  return list;
}

}  // namespace wsql
