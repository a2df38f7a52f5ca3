// A small MIB-2 application for the collection tests, built as the metafile compiler
// builds one: the system scalars, the ifTable and ipAddrTable columns, and a table that
// reads another table's output (redirected, never collected).
#pragma once

#include <cstring>
#include <string>

#include "xdpudp/action_entries.h"
#include "xdpudp/ber.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"

namespace snmp_test {

struct MibColumn {
  const char* name;
  const char* type;
  const char* size;
  const char* oid;  // null: a reserved attribute
  bool key;
};

inline AttributeEntry* AddColumn(DP_Anchor* anchor, SourceEntry* source, const MibColumn& c) {
  std::string type = c.type;
  AttributeEntry* a = QAVP_InitializeAttrEntry(anchor, source, c.name, type.data(), c.size,
                                               c.key ? 1 : 0, 0, nullptr, nullptr);
  if (a == nullptr || c.oid == nullptr) return a;
  a->AttrOIDstring = xdpudp::CopyActionText(c.oid);
  const char* last = strrchr(c.oid, '.');
  if (last != nullptr && strcmp(last, ".0") == 0) {
    uint8_t* encoded = nullptr;
    int32_t length = 0;
    if (QAV0_FormatOIDfromString(c.oid, &encoded, &length) == 1) {
      a->AttrOID = reinterpret_cast<char*>(encoded);
      a->AttrOIDsize = length;
    }
  }
  return a;
}

inline TableEntry* AddMibTable(DP_Anchor* anchor, ApplicationEntry* application, const char* name,
                               std::initializer_list<MibColumn> columns) {
  TableEntry* table =
      QAVP_InitializeTableEntry(application, name, "P", "60", nullptr, QAVP_DP_SNMP);
  SourceEntry* source =
      QAVP_InitializeSourceEntry(anchor, table, "SNMP", nullptr, nullptr, nullptr);
  AddColumn(anchor, source, {"Agent_Info", "D", "16", nullptr, false});
  AddColumn(anchor, source, {"Agent_Name", "D", "64", nullptr, false});
  for (const MibColumn& c : columns) AddColumn(anchor, source, c);
  int16_t count = 0;
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) ++count;
  table->AttrCount = count;
  return table;
}

// The application "MIB-2" (enterprise "mib2"): system, ifTable, ipAddrTable and the
// redirected ipRouteText.
struct Mib2 {
  ApplicationEntry* application = nullptr;
  TableEntry* system = nullptr;
  TableEntry* ifTable = nullptr;
  TableEntry* ipAddrTable = nullptr;
  TableEntry* redirected = nullptr;

  explicit Mib2(DP_Anchor* anchor) {
    application = QAVP_InitializeApplicationEntry(anchor, "MIB-2", 1, nullptr);
    application->SNMPappl = 1;
    application->pEnterpriseName = xdpudp::CopyActionText("mib2");
    application->pEnterpriseOID = xdpudp::CopyActionText("1.3.6.1.2.1");
    system = AddMibTable(anchor, application, "system",
                         {{"sysDescr", "D", "128", "1.3.6.1.2.1.1.1.0", false},
                          {"sysObjectID", "D", "64", "1.3.6.1.2.1.1.2.0", false},
                          {"sysUpTime", "D", "16", "1.3.6.1.2.1.1.3.0", false},
                          {"sysContact", "D", "64", "1.3.6.1.2.1.1.4.0", false},
                          {"sysName", "D", "64", "1.3.6.1.2.1.1.5.0", false},
                          {"sysLocation", "D", "64", "1.3.6.1.2.1.1.6.0", false},
                          {"sysServices", "D", "8", "1.3.6.1.2.1.1.7.0", false}});
    ifTable = AddMibTable(anchor, application, "ifTable",
                          {{"ifIndex", "D", "8", "1.3.6.1.2.1.2.2.1.1", true},
                           {"ifDescr", "D", "64", "1.3.6.1.2.1.2.2.1.2", false},
                           {"ifType", "D", "8", "1.3.6.1.2.1.2.2.1.3", false},
                           {"ifMtu", "D", "8", "1.3.6.1.2.1.2.2.1.4", false},
                           {"_ObjectInstance", "D", "32", nullptr, false}});
    ipAddrTable = AddMibTable(anchor, application, "ipAddrTable",
                              {{"ipAdEntAddr", "D", "16", "1.3.6.1.2.1.4.20.1.1", true},
                               {"ipAdEntIfIndex", "D", "8", "1.3.6.1.2.1.4.20.1.2", false},
                               {"ipAdEntNetMask", "D", "16", "1.3.6.1.2.1.4.20.1.3", false}});
    redirected = AddMibTable(anchor, application, "ipRouteText",
                             {{"ipRouteDest", "D", "16", "1.3.6.1.2.1.4.21.1.1", false}});
    redirected->InternalInput = 1;
  }
};

}  // namespace snmp_test
