// Target agents of a worker extension for tests, made as the agent list makes its entries
// (one allocation for the head, the name and the community), and freed as it frees them.
#pragma once

#include <cstring>
#include <string>

#include "xdpudp/snmp_agents.h"
#include "xdpudp/storage.h"

namespace snmp_test {

// Target agents of an extension, made as the agent list makes them.
class Targets {
 public:
  explicit Targets(SNMPWorkerTaskExtension* extension) : extension_(extension) {}
  ~Targets() { Clear(); }
  Targets(const Targets&) = delete;
  Targets& operator=(const Targets&) = delete;

  void Add(const std::string& name, const std::string& community, uint16_t port = 161,
           bool networkMember = false, const char* alternates = nullptr) {
    const size_t size = sizeof(SNMPMonitorNodeEntry) + name.size() + community.size() + 2;
    auto* entry = static_cast<SNMPMonitorNodeEntry*>(QAV0_GetStorage(static_cast<int32_t>(size)));
    entry->AddressText = static_cast<char*>(QAV0_GetStorage(QAVP_SNMP_ADDRESS_TEXT_SIZE));
    entry->NodeName = reinterpret_cast<char*>(entry + 1);
    memcpy(entry->NodeName, name.c_str(), name.size() + 1);
    entry->Community = entry->NodeName + name.size() + 1;
    memcpy(entry->Community, community.c_str(), community.size() + 1);
    entry->Port = port;
    entry->InterestCount = 1;
    entry->NetworkMember = networkMember ? 1 : 0;
    if (alternates != nullptr)
      entry->pAlternates = QAVP_ConstructAlternateSNMPMonitorNodeEntry(alternates);
    SNMPMonitorNodeEntry** tail = &extension_->pSMNE;
    while (*tail != nullptr) tail = &(*tail)->pNext;
    *tail = entry;
  }
  void Clear() {
    while (SNMPMonitorNodeEntry* entry = extension_->pSMNE) {
      extension_->pSMNE = entry->pNext;
      QAVP_SNMPfreeMonitorNodeEntry(nullptr, nullptr, entry);
    }
  }

 private:
  SNMPWorkerTaskExtension* extension_;
};

}  // namespace snmp_test
