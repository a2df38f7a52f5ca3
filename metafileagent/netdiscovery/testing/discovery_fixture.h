// A provider block over a recording engine for tests: the product profile initialised
// (with discovery data updates on unless asked otherwise), router names from a table
// instead of the resolver, and the block released again at the end.
#pragma once

#include <arpa/inet.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "qavsnmp/discovery.h"
#include "recording_engine.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/storage.h"

namespace qavsnmp::testing {

inline uint32_t Ip(const char* text) {
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address.s_addr;
}

inline int32_t Mask(const char* text) { return static_cast<int32_t>(ntohl(Ip(text))); }

inline sockaddr_in Socket(const char* text) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = Ip(text);
  return address;
}

// Router names the tests give; an address without one has no name.
class NameTable {
 public:
  static NameTable& Get() {
    static NameTable table;
    return table;
  }
  void Set(const char* address, const std::string& name) {
    std::lock_guard<std::mutex> hold(mutex_);
    names_[Ip(address)] = name;
  }
  static char* Lookup(uint32_t address) {
    NameTable& table = Get();
    std::lock_guard<std::mutex> hold(table.mutex_);
    auto found = table.names_.find(address);
    if (found == table.names_.end()) return nullptr;
    auto* text =
        static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(found->second.size() + 1)));
    memcpy(text, found->second.data(), found->second.size());
    return text;
  }

 private:
  std::mutex mutex_;
  std::map<uint32_t, std::string> names_;
};

class DiscoveryFixture {
 public:
  explicit DiscoveryFixture(bool dataUpdates = true) {
    QAV0_InitializeProductSpec("", 1);
    QAV0_UpdateProductSpec(kDiscoveryDataUpdateKeyword, dataUpdates ? "Y" : nullptr);
    QAV0_UpdateProductSpec(kNetworkFileKeyword, nullptr);
    QAV0_UpdateProductSpec(kRouterFileKeyword, nullptr);
    QAVS_InitializeNCB(&engine);
    block = QAVS_GetNCB();
    if (block != nullptr) block->NameLookup = &NameTable::Lookup;
  }
  ~DiscoveryFixture() { QAVS_ReleaseNCB(); }
  DiscoveryFixture(const DiscoveryFixture&) = delete;
  DiscoveryFixture& operator=(const DiscoveryFixture&) = delete;

  NetworkEntry* AddNetwork(const char* address, const char* mask, int report = 0) {
    uint32_t addr = Ip(address);
    return QAVS_UpdateNetworkListEntry(&addr, mask == nullptr ? 0 : Mask(mask), report);
  }
  RouterEntry* AddRouter(const char* address, int32_t status) {
    sockaddr_in record = Socket(address);
    return QAVS_UpdateDiscoveredRouter(&record, status);
  }

  static constexpr int kDiscoveryDataUpdateKeyword = 13;
  static constexpr int kNetworkFileKeyword = 28;
  static constexpr int kRouterFileKeyword = 29;

  RecordingEngine engine;
  NetworkConfigurationBlock* block = nullptr;
};

}  // namespace qavsnmp::testing
