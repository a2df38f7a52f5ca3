// Inside the engine: the owners of the target address and parameters rows, the lists for
// the target MIB handler, and the row copies the set phases keep for undo.
#pragma once

#include <memory>
#include <vector>

#include "gnxhost/snmp_targets.h"

namespace gnxhost {

// The complete states of the rows' flags: every required column present.
constexpr uint8_t kAddrComplete = 16 | 32 | 64;
constexpr uint8_t kParamsComplete = 16 | 32 | 64 | 128;

struct AddrDeleter {
  void operator()(snmpTargetAddr* r) const;
};
struct ParamsDeleter {
  void operator()(snmpTargetParams* r) const;
};
struct CommunityDeleter {
  void operator()(snmpCommunityRow* r) const;
};
using OwnedCommunity = std::unique_ptr<snmpCommunityRow, CommunityDeleter>;

// A community row is ready once its community name (16) and security name (32) are set.
constexpr uint8_t kCommunityNameSet = 16;
constexpr uint8_t kCommunitySecurityNameSet = 32;
constexpr uint8_t kCommunityReady = kCommunityNameSet | kCommunitySecurityNameSet;
using OwnedAddr = std::unique_ptr<snmpTargetAddr, AddrDeleter>;
using OwnedParams = std::unique_ptr<snmpTargetParams, ParamsDeleter>;

std::vector<snmpTargetAddr*> TargetAddrRows();
std::vector<snmpTargetParams*> TargetParamsRows();
bool RemoveTargetRow(const snmpTargetAddr* row);
bool RemoveTargetRow(const snmpTargetParams* row);
OwnedAddr CloneTargetRow(const snmpTargetAddr& row);
OwnedParams CloneTargetRow(const snmpTargetParams& row);
int32_t InsertTargetRow(OwnedAddr row);
int32_t InsertTargetRow(OwnedParams row);

std::vector<snmpCommunityRow*> CommunityRows();
bool RemoveCommunityRow(const snmpCommunityRow* row);
OwnedCommunity CloneCommunityRow(const snmpCommunityRow& row);
int32_t InsertCommunityRow(OwnedCommunity row);

// Whether an address row's transport address is the given one: a UDP-family domain
// (UDP and UDP over IPv4 alike; an IPv4-mapped IPv6 address counts as IPv4), and the
// address and port equal, under the row's TMask when `masked` and the row has one.
bool TargetAddressMatches(const snmpTargetAddr& row, const snmpTDomainAddress& address,
                          bool masked);

}  // namespace gnxhost
