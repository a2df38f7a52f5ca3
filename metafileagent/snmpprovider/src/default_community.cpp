// The default community of the SNMP requests, read once per process.
#include <string>

#include "snmp_settings.h"
#include "xdpudp/snmp_agents.h"

const char* QAVP_SNMPdefaultCommunity() {
  static const std::string community = [] {
    const char* value = xdpudp::snmp::Read(xdpudp::snmp::kNetCommunity);
    return std::string(value != nullptr ? value : "");
  }();
  return community.c_str();
}
