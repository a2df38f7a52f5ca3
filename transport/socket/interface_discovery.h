// Discovery of the host's interfaces per IP family, and the choice of the
// interfaces a transport offers.
#pragma once

#include "socket_anchor.h"

namespace qtrb {

// Fills the family's interface list from the settings named (list variable,
// "="-joined host-name chain), the host name, the system's address list and
// loopback.
void discover_interfaces(QTRB_anchor_t& anchor, QTRB_ipfb_t& family, const char* list_variable,
                         const char* host_variable);
// Decides whether IPv4 and IPv6 can share port numbers; disables or
// restricts IPv6 when they cannot.
void settle_coexistence(QTRB_anchor_t& anchor);
// Reads an interface list ("!host", "-host", "+host", "*local", "*loopback", ...)
// into the family's selection and interfaces; host names go through the resolver.
void read_interface_list(QTRB_anchor_t& anchor, QTRB_ipfb_t& family, const char* list);
// Registers one address; returns the primary record it became or joined, or
// null when it was ignored.
QTRB_interface_t* register_address(QTRB_ipfb_t& family, const void* native, uint32_t flags,
                                   const char* label);

}  // namespace qtrb
