// Ping of one host and SNMP trap emission for outside programs.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "discovery_trace.h"
#include "icmp_check.h"
#include "qavsnmplib/network_monitor.h"
#include "records.h"
#include "standalone_engine.h"
#include "xdpudp/addresses.h"
#include "xdpudp/snmp_name_files.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace {

RAS1_EPB ping_trace = {"QAVS_Ping", __FILE__, "QAVS", 0, 0};
RAS1_EPB trap_trace = {"QAVS_TrapEmit", __FILE__, "QAVS", 0, 0};

constexpr int kPingTries = 3;
constexpr size_t kActionTextSize = 1600;

// The IPv4 address of a numeric address or a resolvable name.
bool Resolve(const char* text, uint32_t* address) {
  in_addr numeric{};
  if (inet_pton(AF_INET, text, &numeric) == 1) {
    *address = numeric.s_addr;
    return true;
  }
  sockaddr_storage resolved{};
  if (QAV0_ConvertNameToAddr(text, AF_INET, 0, reinterpret_cast<sockaddr*>(&resolved)) != 1 ||
      resolved.ss_family != AF_INET)
    return false;
  *address = reinterpret_cast<sockaddr_in*>(&resolved)->sin_addr.s_addr;
  return true;
}

// A destination list's first host, without its "[port]".
bool ResolveDestination(const char* destination) {
  std::string host(destination);
  host = host.substr(0, host.find_first_of(",["));
  host.erase(0, host.find_first_not_of(' '));
  uint32_t address = 0;
  return !host.empty() && Resolve(host.c_str(), &address);
}

bool HasParenthesis(const char* text) { return strpbrk(text, "()") != nullptr; }

int HandToEmitter(const std::string& action) {
  qavsnmplib::StandaloneEngine* anchor = qavsnmplib::Anchor();
  if (anchor == nullptr) {
    QAVS_ERROR(
        trap_trace,
        "***** Failed to allocate DP_Anchor control block. Trap emit operation impossible\n");
    return 1;
  }
  if (action.size() >= kActionTextSize) {
    QAVS_ERROR(trap_trace, "***Error: trap text of %d bytes does not fit, not sent\n",
               static_cast<int>(action.size()));
    return 1;
  }
  anchor->EmitSNMPtrap(action);
  return 0;
}

}  // namespace

extern "C" {

int QAVS_Ping(const char* address, int waitMs) {
  if (address == nullptr || *address == '\0') return 0;
  uint32_t host = 0;
  if (!Resolve(address, &host)) {
    QAVS_DETAIL(ping_trace, "Ping address <%s> is unresolved. Bypassed\n", address);
    return 0;
  }
  auto* entry = qavsnmp::NewRecord<NetworkEntry>();
  if (entry == nullptr) {
    QAVS_ERROR(ping_trace,
               "Unable to create NetworkEntry object for address <%s>, ping attempt bypassed\n",
               address);
    return 0;
  }
  entry->NetworkAddr = host;
  entry->NetMask = static_cast<int32_t>(0xFFFFFF00u);
  entry->ManagedRange = 0;
  entry->PollInterval = 300;
  if (qavsnmplib::Anchor() != nullptr) {
    std::string name = qavsnmplib::Anchor()->LocateSNMPnetworkSymbolicName(host);
    if (!name.empty()) entry->NetworkName = qavsnmp::CopyRowValue(name.c_str(), 256);
  }
  int answered = 0;
  for (int attempt = 0; attempt < kPingTries && answered == 0; ++attempt)
    answered = QAVS_CheckActiveNode(host, 0, 0, entry, nullptr, waitMs, 0) != 0 ? 1 : 0;
  QAV0_FreeStorage(&entry->NetworkName);
  qavsnmp::DeleteRecord(entry);
  return answered;
}

int QAVS_TrapEmit(const char* destination, const char* severity, const char* category,
                  const char* message) {
  if (destination == nullptr || severity == nullptr || category == nullptr || message == nullptr) {
    QAVS_ERROR(trap_trace,
               "***Error: Not all required parameters were provided to emit SNMP trap\n");
    return 1;
  }
  // A parenthesis would end a value early and let the rest read as more keywords.
  for (const char* text : {destination, severity, category, message}) {
    if (HasParenthesis(text)) {
      QAVS_ERROR(trap_trace, "***Error: trap parameter <%s> holds a parenthesis, not sent\n", text);
      return 1;
    }
  }
  if (!ResolveDestination(destination)) {
    QAVS_ERROR(trap_trace, "Trap destination address <%s> is unresolved. Bypassed\n", destination);
    return 1;
  }
  char stamp[32] = {};
  QAV0_GetQuendalTime(stamp);
  std::string action = std::string("DEST(") + destination + ") TIME(" + stamp + ") SEV(" +
                       severity + ") CAT(" + category + ") LIST(" + message + ")";
  return HandToEmitter(action);
}

int QAVS_RapidTrapEmit(const char* destination, const char* actionParm) {
  if (actionParm == nullptr) {
    QAVS_ERROR(trap_trace,
               "***Error: Missing 'actionParm' parameter;  required to emit SNMP trap\n");
    return 1;
  }
  if (destination == nullptr || !ResolveDestination(destination)) {
    QAVS_ERROR(trap_trace, "Trap destination address <%s> is unresolved. Bypassed\n",
               destination != nullptr ? destination : "");
    return 1;
  }
  return HandToEmitter(actionParm);
}

}  // extern "C"
