// The node community file: "node community" records, kept in ascending IPv4 address
// order (records of one address in file order).
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "agent_text.h"
#include "config_records.h"
#include "qfn/regular_file.h"
#include "qfn/safety.h"
#include "snmp_decoders.h"
#include "snmp_trace.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/files.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_name_files.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB communities_trace = {"node_communities", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr int kCommunityFileIndex = 25;  // SNMPCOMM_FILE_NAME
constexpr int kProductCodeIndex = 1;

struct NodeCommunityNameEntry {
  std::string Community;
  sockaddr_in6 SocketAddress{};
};

struct CommunityList {
  std::mutex lock;
  std::once_flag pathOnce;
  std::string path;
  std::list<NodeCommunityNameEntry> entries;  // ascending SortValue
};

CommunityList& Communities() {
  static CommunityList list;
  return list;
}

// The four bytes at the IPv4 address's place read as a big-endian number; for an IPv6
// address the same place holds its flow information.
uint32_t SortValue(const sockaddr* address) {
  uint32_t value = 0;
  memcpy(&value, reinterpret_cast<const uint8_t*>(address) + offsetof(sockaddr_in, sin_addr),
         sizeof value);
  return ntohl(value);
}

bool SameNode(const sockaddr* a, const sockaddr* b) {
  if (a->sa_family == AF_INET6 || b->sa_family == AF_INET6)
    return a->sa_family == b->sa_family &&
           memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                  &reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr, sizeof(in6_addr)) == 0;
  return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr ==
         reinterpret_cast<const sockaddr_in*>(b)->sin_addr.s_addr;
}

const sockaddr* Address(const NodeCommunityNameEntry& entry) {
  return reinterpret_cast<const sockaddr*>(&entry.SocketAddress);
}

void ReadRecords(FILE* file, const std::string& path, std::list<NodeCommunityNameEntry>* entries) {
  std::string record;
  for (int got; (got = xdpudp::snmp::ReadConfigRecord(file, &record)) != 0;) {
    if (got < 0) {
      SNMP_ERROR(communities_trace, "***** community record over %d bytes in %s, ignored\n",
                 QAVP_SNMP_FILE_RECORD_SIZE, path.c_str());
      continue;
    }
    std::string node;
    std::string community;
    if (!xdpudp::snmp::ParseCommunityRecord(record, &node, &community)) continue;
    NodeCommunityNameEntry entry;
    entry.Community = community;
    if (QAV0_ConvertNameToAddr(node.c_str(), AF_INET, 0,
                               reinterpret_cast<sockaddr*>(&entry.SocketAddress)) == 0) {
      SNMP_ERROR(communities_trace,
                 "Node %s in community file %s cannot be resolved to address, ignored\n",
                 node.c_str(), path.c_str());
      continue;
    }
    SNMP_DETAIL(communities_trace, "Node %s community %s\n", node.c_str(),
                qfn::MaskSecret(community).c_str());
    uint32_t value = SortValue(Address(entry));
    auto at = entries->begin();
    while (at != entries->end() && SortValue(Address(*at)) <= value) ++at;
    entries->insert(at, std::move(entry));
  }
}

}  // namespace

namespace xdpudp::snmp {

bool ParseCommunityRecord(const std::string& record, std::string* node, std::string* community) {
  if (SkippedRecord(record)) return false;
  std::string_view text = record;
  *node = std::string(UpTo(text, " "));
  std::string_view rest = text.substr(node->size());
  size_t start = rest.find_first_not_of(' ');
  if (node->empty() || start == std::string_view::npos) return false;
  *community = std::string(UpTo(rest.substr(start), " "));
  return true;
}

}  // namespace xdpudp::snmp

int QAVP_LoadSNMPcommunityName() {
  CommunityList& list = Communities();
  const char* name = QAV0_QueryProductSpec(kCommunityFileIndex);
  if (name == nullptr && list.path.empty()) {
    SNMP_ERROR(communities_trace,
               "Node community file name not defined. Load community name bypassed\n");
    return 0;
  }
  std::call_once(list.pathOnce, [&list, name] {
    char* path = QAV0_ConstructFullyQualifiedName(nullptr, name);
    if (path != nullptr) list.path = path;
    QAV0_FreeStorage(&path);
  });
  std::unique_ptr<FILE, int (*)(FILE*)> file(qfn::OpenRegularStream(list.path), fclose);
  std::lock_guard<std::mutex> hold(list.lock);
  if (file == nullptr) {
    const char* product = QAV0_QueryProductSpec(kProductCodeIndex);
    bool custom = product != nullptr && strcmp(product, "VQ") != 0;
    if (custom)
      SNMP_NOTE(communities_trace, "Node community file %s cannot be opened\n", list.path.c_str());
    else
      SNMP_ERROR(communities_trace, "Warning: node community file %s cannot be opened\n",
                 list.path.c_str());
    return list.entries.empty() ? 0 : 1;
  }
  list.entries.clear();
  ReadRecords(file.get(), list.path, &list.entries);
  return list.entries.empty() ? 0 : 1;
}

void QAVP_FreeSNMPcommunityNameList() {
  CommunityList& list = Communities();
  std::lock_guard<std::mutex> hold(list.lock);
  list.entries.clear();
}

const char* QAVP_LocateSNMPnodeCommunityName(const sockaddr* address) {
  if (address == nullptr) return nullptr;
  CommunityList& list = Communities();
  std::lock_guard<std::mutex> hold(list.lock);
  const uint32_t value = SortValue(address);
  for (const NodeCommunityNameEntry& entry : list.entries) {
    if (SortValue(Address(entry)) > value) break;
    if (SameNode(Address(entry), address)) return entry.Community.c_str();
  }
  return nullptr;
}

void QAVP_UpdateMonitorNodeCommunity(DP_Anchor* anchor) {
  if (anchor == nullptr) return;
  BSS1_GetLock(&anchor->GlobalNodeInterestLock);
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  for (ActionWorkerTaskEntry* worker = anchor->pAW; worker != nullptr; worker = worker->pNext) {
    SNMPWorkerTaskExtension* extension = worker->pWorkerTaskExtension;
    if (extension == nullptr) continue;
    std::lock_guard<std::mutex> hold(extension->SNMPMonitorNodeLock);
    for (SNMPMonitorNodeEntry* target = extension->pSMNE; target != nullptr;
         target = target->pNext) {
      const char* configured = QAVP_LocateSNMPnodeCommunityName(
          reinterpret_cast<const sockaddr*>(&target->SocketAddress));
      if (configured == nullptr) continue;
      char* copy = xdpudp::snmp::CopyText(configured);
      if (copy == nullptr) continue;
      if (target->CommunityReplaced != 0) QAV0_FreeStorage(&target->Community);
      target->Community = copy;
      target->CommunityReplaced = 1;
      extension->ChangeFlag = 1;
    }
  }
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
  BSS1_ReleaseLock(&anchor->GlobalNodeInterestLock);
}
