#include "host_address.h"

#include <cstdint>

#include "qbs_trace.h"
#include "qrp/qrp.h"

using qbs::kTraceError;
using qbs::kTraceFlow;

namespace qbs {

std::string host_network_address() {
  uint16_t families[10] = {};
  uint32_t count = sizeof families / sizeof families[0];
  status__t st = 0;
  socket__valid_families(&count, families, &st);
  if (st != 0 || count == 0) {
    QBS_TRACE(kTraceError, "Call to socket__valid_families() failed, error <%x>", static_cast<unsigned>(st));
    return {};
  }
  QBS_TRACE(kTraceFlow, "Found %d valid families", static_cast<int>(count));
  // Only the first family is asked.
  uint8_t netaddr[102] = {};
  uint32_t netaddr_length = sizeof netaddr;
  socket__inq_my_netaddr(families[0], netaddr, &netaddr_length, &st);
  if (st != 0) {
    QBS_TRACE(kTraceError, "Call to socket__inq_my_netaddr() failed, error <%x>", static_cast<unsigned>(st));
    return {};
  }
  // A socket address of the family to put the network address into.
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  socket__from_name(families[0], "", 0, 0, address, &length, &st);
  if (st == 0) socket__set_netaddr(address, &length, netaddr, netaddr_length, &st);
  if (st != 0) {
    QBS_TRACE(kTraceError, "Call to socket__set_netaddr() failed, error <%x>", static_cast<unsigned>(st));
    return {};
  }
  char name[101] = {};
  uint32_t name_length = 100;
  uint32_t port = 0;
  socket__to_numeric_name(address, length, name, &name_length, &port, &st);
  if (st != 0) {
    QBS_TRACE(kTraceError, "Call to socket__to_name() failed, error <%x>", static_cast<unsigned>(st));
    return {};
  }
  std::string text(name, name_length < 100 ? name_length : 100);
  QBS_TRACE(kTraceFlow, "Derived <%s> as the network address.", text.c_str());
  return text;
}

}  // namespace qbs
