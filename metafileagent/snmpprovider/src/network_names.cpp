// The network symbolic name file: "address name" records in file order.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent_text.h"
#include "config_records.h"
#include "qfn/regular_file.h"
#include "snmp_decoders.h"
#include "snmp_trace.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/files.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/snmp_name_files.h"
#include "xdpudp/snmp_networks.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB names_trace = {"network_names", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr int kNameFileIndex = 27;  // SNMPNAME_FILE_NAME

struct NetworkNameEntry {
  std::string AddressText;
  std::string SymbolicName;
  sockaddr_in6 SocketAddress{};
};

struct NetworkNameList {
  std::mutex lock;
  std::once_flag pathOnce;
  std::string path;
  std::vector<NetworkNameEntry> entries;  // file order
};

NetworkNameList& Names() {
  static NetworkNameList list;
  return list;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The network address of a record completed to four parts, or "" when it is none.
std::string CompleteAddress(const std::string& text) {
  std::string address = text;
  int kind = QAV0_IsThisAddressString(text.c_str());
  if (AllDigits(text))
    address += ".0.0.0";
  else if (kind == QAV_TWO_PARTS)
    address += ".0.0";
  else if (kind == QAV_THREE_PARTS)
    address += ".0";
  else if (kind != QAV_IPV4_ADDRESS && kind != QAV_IPV6_ADDRESS)
    return "";
  uint8_t bytes[16];
  bool v6 = kind == QAV_IPV6_ADDRESS;
  if (inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), bytes) != 1) return "";
  return address;
}

bool SameAddress(const sockaddr_in6& a, const sockaddr_in6& b) {
  if (a.sin6_family == AF_INET6 || b.sin6_family == AF_INET6)
    return a.sin6_family == b.sin6_family &&
           memcmp(&a.sin6_addr, &b.sin6_addr, sizeof(in6_addr)) == 0;
  return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
         reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
}

void ReadRecords(FILE* file, std::vector<NetworkNameEntry>* entries) {
  std::string record;
  for (int got; (got = xdpudp::snmp::ReadConfigRecord(file, &record)) != 0;) {
    if (got < 0) {
      SNMP_ERROR(names_trace, "***** network name record over %d bytes, ignored\n",
                 QAVP_SNMP_FILE_RECORD_SIZE);
      continue;
    }
    NetworkNameEntry entry;
    if (!xdpudp::snmp::ParseNetworkNameRecord(record, &entry.AddressText, &entry.SymbolicName))
      continue;
    QAV0_StringToAddress(entry.AddressText.c_str(),
                         reinterpret_cast<sockaddr*>(&entry.SocketAddress));
    entries->push_back(std::move(entry));
  }
}

}  // namespace

namespace xdpudp::snmp {

bool ParseNetworkNameRecord(const std::string& record, std::string* address, std::string* name) {
  if (SkippedRecord(record)) return false;
  size_t blank = record.find(' ');
  if (blank == std::string::npos || blank + 1 >= record.size() || record[blank + 1] == ' ')
    return false;
  *address = CompleteAddress(record.substr(0, blank));
  if (address->empty()) {
    SNMP_ERROR(names_trace, "***** input <%s> is not a recognized IP address, ignored\n",
               record.substr(0, blank).c_str());
    return false;
  }
  *name = std::string(UpTo(std::string_view(record).substr(blank + 1), " "));
  return true;
}

}  // namespace xdpudp::snmp

int QAVP_LoadSNMPNetworkName() {
  NetworkNameList& list = Names();
  std::call_once(list.pathOnce, [&list] {
    const char* name = QAV0_QueryProductSpec(kNameFileIndex);
    if (name == nullptr) return;
    char* path = QAV0_ConstructFullyQualifiedName(nullptr, name);
    if (path != nullptr) list.path = path;
    QAV0_FreeStorage(&path);
  });
  if (list.path.empty()) {
    SNMP_ERROR(names_trace, "Network symbolic file name not defined\n");
    return 0;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(qfn::OpenRegularStream(list.path), fclose);
  std::lock_guard<std::mutex> hold(list.lock);
  if (file == nullptr) {
    SNMP_DETAIL(names_trace, "Network symbolic name file %s cannot be opened\n", list.path.c_str());
    return list.entries.empty() ? 0 : 1;
  }
  list.entries.clear();
  ReadRecords(file.get(), &list.entries);
  SNMP_DETAIL(names_trace, "%d network symbolic names loaded from %s\n",
              static_cast<int>(list.entries.size()), list.path.c_str());
  return list.entries.empty() ? 0 : 1;
}

void QAVP_FreeSNMPNetworkNameList() {
  NetworkNameList& list = Names();
  std::lock_guard<std::mutex> hold(list.lock);
  list.entries.clear();
  list.entries.shrink_to_fit();
}

char* QAVP_LocateSNMPnetworkSymbolicName(sockaddr_in6 address) {
  NetworkNameList& list = Names();
  std::lock_guard<std::mutex> hold(list.lock);
  for (const NetworkNameEntry& entry : list.entries)
    if (SameAddress(entry.SocketAddress, address))
      return xdpudp::snmp::CopyText(entry.SymbolicName);
  return nullptr;
}

char* QAVP_LocateNetworkBySymbolicName(const char* name) {
  if (name == nullptr) return nullptr;
  NetworkNameList& list = Names();
  std::lock_guard<std::mutex> hold(list.lock);
  for (const NetworkNameEntry& entry : list.entries)
    if (entry.SymbolicName == name) return xdpudp::snmp::CopyText(entry.AddressText);
  return nullptr;
}

void QAVP_UpdateMonitorNetworkSymbolicName(DP_Anchor* anchor) {
  SNMPDiscoveredNetworkList* networks = anchor != nullptr ? anchor->pDiscoveredNetworks : nullptr;
  if (networks == nullptr) return;
  std::lock_guard<std::mutex> hold(networks->ListLock);
  for (SNMPDiscoveredNetwork* network = networks->pFirst; network != nullptr;
       network = network->pNext) {
    sockaddr_in6 address{};
    address.sin6_family = static_cast<sa_family_t>(network->Family);
    if (network->Family == AF_INET6)
      memcpy(&address.sin6_addr, network->Address, sizeof(in6_addr));
    else
      memcpy(&reinterpret_cast<sockaddr_in&>(address).sin_addr, network->Address, 4);
    QAV0_FreeStorage(&network->SymbolicName);
    network->SymbolicName = QAVP_LocateSNMPnetworkSymbolicName(address);
  }
}
