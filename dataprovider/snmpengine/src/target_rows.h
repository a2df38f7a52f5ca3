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

}  // namespace gnxhost
