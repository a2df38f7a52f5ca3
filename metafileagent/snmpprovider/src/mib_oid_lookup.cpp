// The attribute of a loaded SNMP application that carries an object identifier, for the
// trap receiver's variable bindings.
#include <cstring>
#include <string_view>

#include "lock_hold.h"
#include "xdpudp/anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/snmp_mib_table.h"

namespace {

bool Matches(const AttributeEntry* attribute, std::string_view oid) {
  std::string_view own = attribute->AttrOIDstring;
  if (attribute->AttrOID != nullptr) return oid == own;
  if (own.size() > 3 && oid.size() > own.size() && oid.substr(0, own.size()) == own &&
      oid[own.size()] == '.')
    return true;
  return oid.size() > 2 && oid.substr(oid.size() - 2) == ".0" &&
         oid.substr(0, oid.size() - 2) == own;
}

}  // namespace

const char* QAVP_LocateAttributeByOID(DP_Anchor* anchor, const char* oid) {
  if (anchor == nullptr || oid == nullptr) return nullptr;
  xdpudp::snmp::Hold hold(&anchor->GlobalApplLock);
  for (ApplicationEntry* application = anchor->pFirstAE; application != nullptr;
       application = application->pNext) {
    if (application->SNMPappl == 0 || application->pEnterpriseOID == nullptr ||
        strstr(oid, application->pEnterpriseOID) == nullptr)
      continue;
    for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
      if (table->pSE == nullptr) continue;
      for (AttributeEntry* a = table->pSE->pATR; a != nullptr; a = a->pNext)
        if (a->AttrOIDstring != nullptr && Matches(a, oid)) return a->AttrName;
    }
  }
  return nullptr;
}
