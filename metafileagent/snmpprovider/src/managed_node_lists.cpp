// The chain of managed node lists, their arrays, the configuration file of list files,
// the rewrites of list files, the filter check of discovered nodes and the queues of the
// SNMP library's servers.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config_records.h"
#include "lock_hold.h"
#include "node_list_records.h"
#include "qfn/file_replace.h"
#include "qfn/regular_file.h"
#include "snmp_trace.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/files.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/snmp_node_lists.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB lists_trace = {"managed_node_lists", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr int kHotlistIndex = 19;   // SNMP_HOTLIST_TO_LOAD
constexpr int kListFileIndex = 26;  // SNMPLIST_FILE_NAME
constexpr int kMissingListMessage = 115;
// A list file read for a rewrite is at most this long; a longer one is left as it is.
constexpr size_t kListFileCap = 4 << 20;
// How often a stop looks whether the list server let the list go.
constexpr auto kListReleasePoll = std::chrono::milliseconds(10);

// Lock order here is lock first, then an entry's ListLock, the anchor's ManagedNodeListServerLock
// or rewriteLock. Code in this file that holds one of those three does not take lock afterwards,
// and that must stay so, because a load queues its list and the filter check rewrites a list file
// while lock is held.
struct NodeLists {
  // Guards the chain, the creation and removal of entries and the configuration file.
  std::mutex lock;
  std::once_flag pathOnce;
  std::string configPath;
  ManagedNodeListEntry* head = nullptr;
  // Serialises the read and replacement of list files.
  std::mutex rewriteLock;
};

// A function-local static is built on the first call, even when several threads arrive together,
// so the routines below need no start-up order.
NodeLists& Lists() {
  static NodeLists lists;
  return lists;
}

bool SameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A fully qualified name stays as it is; any other is qualified against the work directory.
std::string Qualified(const char* name) {
  if (name[0] == '/') return name;
  char* path = QAV0_ConstructFullyQualifiedName(nullptr, name);
  std::string qualified = path != nullptr ? path : name;
  QAV0_FreeStorage(&path);
  return qualified;
}

// Set-up on first use; false without a configuration file path.
bool SetUp() {
  // The path is looked up once per process. If the product value is empty at that first call,
  // configPath stays empty for good and later calls return false without asking again.
  NodeLists& lists = Lists();
  std::call_once(lists.pathOnce, [&lists] {
    const char* name = QAV0_QueryProductSpec(kListFileIndex);
    if (name != nullptr && *name != '\0') lists.configPath = Qualified(name);
  });
  return !lists.configPath.empty();
}

// The caller holds lists.lock. Both links are cleared at the end, so the entry can be stopped and
// freed without leading back into the chain. The entry itself stays allocated and now belongs to
// the caller.
void Unlink(NodeLists& lists, ManagedNodeListEntry* list) {
  if (list->pPrev != nullptr) list->pPrev->pNext = list->pNext;
  if (list->pNext != nullptr) list->pNext->pPrev = list->pPrev;
  if (lists.head == list) lists.head = list->pNext;
  list->pNext = list->pPrev = nullptr;
}

// The caller holds lists.lock. Lists go to the end, so the chain, and with it the configuration
// file written from it, keeps load order; a reloaded list moves to the last place. The entry's
// pNext must be null on entry, since it is not set here.
void Append(NodeLists& lists, ManagedNodeListEntry* list) {
  ManagedNodeListEntry** at = &lists.head;
  ManagedNodeListEntry* previous = nullptr;
  while (*at != nullptr) {
    previous = *at;
    at = &(*at)->pNext;
  }
  list->pPrev = previous;
  *at = list;
}

void WriteConfigFileLocked(NodeLists& lists) {
  // With an empty chain the file on disk is left as it was, so the names from the last write
  // survive the removal of the last list.
  if (lists.configPath.empty() || lists.head == nullptr) {
    SNMP_ERROR(lists_trace, "***** No managed node list to write to the configuration file\n");
    return;
  }
  // The whole text is built first and handed over as one replacement, one InputFileName per line
  // in chain order. The names are written as they were given to the load, not in their qualified
  // form.
  std::string text;
  for (ManagedNodeListEntry* list = lists.head; list != nullptr; list = list->pNext)
    text += list->InputFileName + "\n";
  int rc = qfn::ReplaceFile(lists.configPath, text, 0644);
  if (rc != 0)
    SNMP_ERROR(lists_trace, "***** Unable to write Managed Node List file %s, ErrorText <%s>\n",
               lists.configPath.c_str(), strerror(rc));
}

// The address of a numeric address text (IPv4 or IPv6) with family, else false.
bool AddressOfText(const char* text, sockaddr_in6* address) {
  *address = {};
  // The IPv6 structure is large enough for both families, so an IPv4 address is laid over its
  // start. Readers must check the family field before choosing which view to use. For text in
  // neither form the family stays 0, which the filter check takes as no address.
  auto* v4 = reinterpret_cast<sockaddr_in*>(address);
  if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    return true;
  }
  if (inet_pton(AF_INET6, text, &address->sin6_addr) == 1) {
    address->sin6_family = AF_INET6;
    return true;
  }
  return false;
}

// The port takes no part, so the same host given with two different ports counts as one node. A
// removed entry has family 0 and so differs from any resolved address, which lets a removed node
// be added again in a new slot.
bool SameAddress(const ManagedNodeArray& entry, const sockaddr_in6& address) {
  if (entry.sin6_family != address.sin6_family) return false;
  if (entry.sin6_family == AF_INET6)
    return memcmp(&entry.sin6_addr, &address.sin6_addr, sizeof(in6_addr)) == 0;
  return reinterpret_cast<const sockaddr_in&>(entry).sin_addr.s_addr ==
         reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr;
}

// The filter check's comparison: the array entry's family decides, removed entries
// compare as IPv4.
bool MonitoredAt(const ManagedNodeArray& entry, const sockaddr_in6& address) {
  if (entry.sin6_family == AF_INET6)
    return address.sin6_family == AF_INET6 &&
           memcmp(&entry.sin6_addr, &address.sin6_addr, sizeof(in6_addr)) == 0;
  return address.sin6_family == AF_INET &&
         reinterpret_cast<const sockaddr_in&>(entry).sin_addr.s_addr ==
             reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr;
}

bool Resolve(const char* node, uint16_t port, sockaddr_in6* out) {
  // The default family is tried first and the other one only when that fails. With AF_INET as
  // default, a host that has only an IPv6 address fails the first pass and is resolved by the
  // second. The output is cleared before each try, so nothing of a failed attempt remains.
  int first = QAV0_UseDefaultIPfamily();
  int other = first == AF_INET6 ? AF_INET : AF_INET6;
  for (int family : {first, other}) {
    *out = {};
    if (QAV0_InitializeSocketAddress(node, family, port, IPPROTO_UDP, SOCK_DGRAM, 0, 0,
                                     reinterpret_cast<sockaddr*>(out)) != 0)
      return true;
  }
  return false;
}

// The array grown by a step when full; false without storage.
bool Grow(ManagedNodeListEntry* list) {
  if (list->NodeCount < list->NodeCapacity) return true;
  // The array grows by a fixed step and only when NodeCount has reached NodeCapacity. The new
  // slots are zeroed and the old entries keep their indexes, but the array moves, so a pointer or
  // reference into pNodes must not be kept across an add. When storage runs out the old array
  // stays in place.
  int32_t capacity = list->NodeCapacity + QAVP_MNL_ARRAY_STEP;
  std::unique_ptr<ManagedNodeArray[]> grown(new (std::nothrow) ManagedNodeArray[capacity]());
  if (grown == nullptr) return false;
  if (list->pNodes != nullptr)
    memcpy(grown.get(), list->pNodes.get(), sizeof(ManagedNodeArray) * list->NodeCount);
  list->pNodes = std::move(grown);
  list->NodeCapacity = capacity;
  return true;
}

// The caller holds the list's ListLock. The result is 1 when the list was changed or marked as
// changed, and 0 for a lack of storage, an unresolved name or a duplicate, so a caller cannot tell
// these three apart.
int AddNodeLocked(ManagedNodeListEntry* list, const char* node, uint16_t port) {
  if (!Grow(list)) return 0;
  // A name with a leading '-' is never resolved or stored; it only raises ChangeFlag and reports
  // success. Callers that count real nodes must test for the '-' themselves, as ReadListFile does.
  if (node[0] == '-') {
    list->ChangeFlag = 1;
    return 1;
  }
  sockaddr_in6 address{};
  if (!Resolve(node, port, &address)) {
    SNMP_ERROR(lists_trace,
               "***** Input node name <%s> family <%d> errno <%d> in file %s is unresolved. "
               "Bypassed\n",
               node, QAV0_UseDefaultIPfamily(), errno, list->InputFileName.c_str());
    return 0;
  }
  // Duplicates are found by resolved address and not by name, so two host names that resolve to
  // the same address take one slot.
  for (int32_t i = 0; i < list->NodeCount; ++i) {
    if (SameAddress(list->pNodes[i], address)) {
      SNMP_NOTE(lists_trace, "Add bypassed. Node <%s> is already being monitored\n", node);
      return 0;
    }
  }
  // The entry is written before ChangeFlag is raised, both under ListLock, so a reader that takes
  // the same lock sees the flag together with the new node.
  list->pNodes[list->NodeCount++] = address;
  list->ChangeFlag = 1;
  return 1;
}

// Reads the list file's records into the entry; false when the file cannot be opened.
bool ReadListFile(ManagedNodeListEntry* list, bool* named, bool* anyNode) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(qfn::OpenRegularStream(list->FilePath.c_str()),
                                             fclose);
  if (file == nullptr) return false;
  int listNames = 0;
  int filters = 0;
  std::string record;
  // A result of 0 ends the loop, -1 means an overlong record that is reported and passed over, and
  // 1 is classified. One bad record therefore does not stop the rest of the file from loading.
  for (int got; (got = xdpudp::snmp::ReadConfigRecord(file.get(), &record)) != 0;) {
    if (got < 0) {
      SNMP_ERROR(lists_trace, "***** Managed Node List record over %d bytes in %s, ignored\n",
                 QAVP_MNL_RECORD_SIZE, list->InputFileName.c_str());
      continue;
    }
    switch (xdpudp::snmp::ClassifyListRecord(record)) {
      case xdpudp::snmp::ListRecordKind::kSkipped:
        break;
      case xdpudp::snmp::ListRecordKind::kListName:
        // Each LISTNAME overwrites the one before it, and the count serves the warning and the
        // named result. With two statements, A and then B, the list is called B and one warning is
        // written.
        list->ListName = xdpudp::snmp::ListNameOfRecord(record);
        if (++listNames > 1)
          SNMP_ERROR(lists_trace,
                     "Warning: More than one LISTNAME statement found in input file %s.  Only "
                     "the last LISTNAME will be used: %s\n",
                     list->InputFileName.c_str(), list->ListName.c_str());
        break;
      case xdpudp::snmp::ListRecordKind::kFilter: {
        xdpudp::snmp::ListFilter filter = xdpudp::snmp::FilterOfRecord(record);
        list->FilterMode = filter.mode;
        list->FilterValue = filter.value;
        if (++filters > 1)
          SNMP_ERROR(lists_trace,
                     "Warning: More than one FILTER statement found in input file %s.  Only the "
                     "last FILTER will be used: %s %s\n",
                     list->InputFileName.c_str(), filter.typeWord.c_str(), filter.value.c_str());
        break;
      }
      case xdpudp::snmp::ListRecordKind::kNodes:
        // One record can carry several nodes, and each is added on its own, so an unresolved name
        // does not hold back those after it. anyNode becomes true only for a node that was really
        // stored.
        for (const xdpudp::snmp::ListNode& node : xdpudp::snmp::NodesOfRecord(record))
          if (AddNodeLocked(list, node.name.c_str(), node.port) != 0 && node.name[0] != '-')
            *anyNode = true;
        break;
    }
  }
  *named = listNames > 0;
  return true;
}

// Unlinks the list from the server's queue when it is there.
void UnqueueLocked(ManagedNodeListServerBlock* server, ManagedNodeListEntry* list) {
  // The caller also holds the anchor's ManagedNodeListServerLock, which keeps the server block in
  // place; QueueLock guards only the links. The walk goes over the addresses of the links, so the
  // first entry needs no special case. A list that is not in the queue just has its own fields
  // cleared.
  std::lock_guard<std::mutex> hold(server->QueueLock);
  for (ManagedNodeListEntry** at = &server->pQueue; *at != nullptr; at = &(*at)->pNextQueued)
    if (*at == list) {
      *at = list->pNextQueued;
      break;
    }
  list->pNextQueued = nullptr;
  list->pQueuedOn.store(nullptr);
}

// Takes the list off the list server's queue when it is still waiting there, so the
// queue never holds a freed entry. Under the anchor's lock the server cannot withdraw: its
// block is there, or the withdrawal has already taken the list over.
void Dequeue(ManagedNodeListEntry* list) {
  DP_Anchor* anchor = list->pQueuedOn.load();
  if (anchor == nullptr) return;
  xdpudp::snmp::Hold hold(&anchor->ManagedNodeListServerLock);
  // The first read of pQueuedOn was made without the lock, only to learn which anchor's lock to
  // take. The list may have left that queue or moved to another before the lock was granted, so
  // the value is checked again.
  if (list->pQueuedOn.load() != anchor) return;
  if (auto* server = static_cast<ManagedNodeListServerBlock*>(anchor->pManagedNodeListServer))
    UnqueueLocked(server, list);
}

void FreeList(ManagedNodeListEntry* list) {
  Dequeue(list);
  delete list;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  // Only a regular file: a FIFO or a device at the path would hold the reader.
  text->clear();
  return qfn::ReadRegularFile(path, kListFileCap, text) == 0;
}

using TextEdit = std::string (*)(std::string_view, std::string_view, bool*);

void RewriteListFile(const char* inputFileName, const char* node, TextEdit edit,
                     const char* openFailure) {
  if (inputFileName == nullptr || node == nullptr || *node == '\0') return;
  std::string path = Qualified(inputFileName);
  // The lock covers the span from reading to replacing. Without it two edits could start from the
  // same text and the later replacement would drop the earlier one's node. One lock serves all
  // list files, so edits of different files also wait for each other.
  std::lock_guard<std::mutex> hold(Lists().rewriteLock);
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    SNMP_ERROR(lists_trace, openFailure, path.c_str(), strerror(errno));
    return;
  }
  bool changed = false;
  std::string next = edit(text, node, &changed);
  // An edit that reports no change leaves the file untouched, including its modification time.
  if (!changed) return;
  struct stat info {};
  // The replacement is given the permission bits of the present file, so a list file with mode
  // 0600 keeps 0600. 0644 is used only when the file's status cannot be read.
  mode_t mode = stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
  int rc = qfn::ReplaceFile(path, next, mode);
  if (rc != 0)
    SNMP_ERROR(lists_trace, "***** Rename failed for Managed Node List file %s, ErrorText <%s>\n",
               path.c_str(), strerror(rc));
}

// Name, type and description comparisons are case-sensitive. The caller holds ListLock, which
// keeps the filter value and mode steady.
bool FilterMatches(const ManagedNodeListEntry* list, const ManagedNodeEntry* node) {
  const std::string& value = list->FilterValue;
  const std::string& name = node->NodeName;
  switch (list->FilterMode) {
    case QAVP_MNL_FILTER_NAME_BEGINS:
      // A name shorter than the value compares unequal, so no length check is needed here. The
      // value "rtr" accepts "rtr01" and refuses "rt".
      return name.compare(0, value.size(), value) == 0;
    case QAVP_MNL_FILTER_NAME_ENDS:
      return name.size() >= value.size() &&
             name.compare(name.size() - value.size(), value.size(), value) == 0;
    case QAVP_MNL_FILTER_NAME_CONTAINS:
      return name.find(value) != std::string::npos;
    case QAVP_MNL_FILTER_TYPE: {
      if (node->ManagedNodeTypeText.empty()) return false;
      std::istringstream words(value);
      // Every blank-separated word must occur somewhere in the type text, in any order. The value
      // "Router IP" accepts "IP Host Router" and refuses "IP Host", where "Router" is missing.
      for (std::string word; words >> word;)
        if (node->ManagedNodeTypeText.find(word) == std::string::npos) return false;
      return true;
    }
    case QAVP_MNL_FILTER_DESC:
      return !node->ManagedNodeDesc.empty() &&
             node->ManagedNodeDesc.find(value) != std::string::npos;
    case QAVP_MNL_FILTER_EOID:
      // The object identifier is compared as text for the length of the value, so the value
      // "1.3.6.1.4.1" accepts "1.3.6.1.4.1.9.1".
      return node->ManagedNodeOID[0] != '\0' &&
             strncmp(node->ManagedNodeOID, value.c_str(), value.size()) == 0;
    default:
      return false;
  }
}

// These overloads give Enqueue one name for the link field of both item types. An item type with
// no overload here does not compile with the template.
ManagedNodeListEntry*& Link(ManagedNodeListEntry& list) { return list.pNextQueued; }
NetManageRequest*& Link(NetManageRequest& request) { return request.pNext; }

template <typename Block, typename Item>
int Enqueue(Block* block, Item* item) {
  {
    std::lock_guard<std::mutex> hold(block->QueueLock);
    Item** at = &block->pQueue;
    while (*at != nullptr) at = &Link(**at);
    // The item's link is cleared before the item is hung in, because a value left from earlier
    // queueing would join other entries to this queue. The caller's anchor lock keeps the block
    // alive throughout.
    Link(*item) = nullptr;
    *at = item;
  }
  // The wake comes after the item is in the queue and QueueLock has been given back, so a woken
  // server finds the item and does not run into a lock still held here.
  std::lock_guard<std::mutex> wake(block->WakeMutex);
  block->Wake.notify_all();
  return 1;
}

}  // namespace

int QAVP_LoadSNMPManagedNodeList(DP_Anchor* anchor, const char* inputFileName) {
  NodeLists& lists = Lists();
  if (!SetUp()) {
    SNMP_ERROR(lists_trace, "***** Managed Node List file name not defined\n");
    return 0;
  }
  if (inputFileName == nullptr || *inputFileName == '\0') {
    SNMP_ERROR(lists_trace, "***** No input managed node list file name\n");
    return 0;
  }
  ManagedNodeListEntry* previous = nullptr;
  {
    std::lock_guard<std::mutex> hold(lists.lock);
    for (ManagedNodeListEntry* list = lists.head; list != nullptr; list = list->pNext)
      if (SameText(list->InputFileName, inputFileName)) {
        previous = list;
        break;
      }
    // The old entry leaves the chain before the new file is read, so a failed reload does not
    // bring it back. From here this call is the entry's only owner in the chain's place and must
    // stop and free it.
    if (previous != nullptr) Unlink(lists, previous);
  }
  // Stopping waits for the list server, so it runs outside the lock.
  if (previous != nullptr) QAVP_StopSNMPManagedNodeListTask(previous);

  auto list = std::make_unique<ManagedNodeListEntry>();
  list->InputFileName = inputFileName;
  list->FilePath = Qualified(inputFileName);
  std::lock_guard<std::mutex> hold(lists.lock);
  bool named = false;
  bool anyNode = false;
  {
    // The entry is still private to this call, but Grow and AddNodeLocked expect ListLock to be
    // held, so it is taken for the read and given back before the list is published.
    std::lock_guard<std::mutex> arrayHold(list->ListLock);
    Grow(list.get());
    if (!ReadListFile(list.get(), &named, &anyNode)) {
      SNMP_ERROR(lists_trace, "***** Input managed node list file %s does not exist\n",
                 inputFileName);
      if (anchor != nullptr)
        QAVP_SendDPlogMessage(anchor, kMissingListMessage, inputFileName, nullptr, nullptr, nullptr,
                              nullptr);
      // The old entry is already unlinked, so this write drops the missing file's name from the
      // configuration file, provided another list is left in the chain.
      WriteConfigFileLocked(lists);
      return 0;
    }
  }
  // A shared LISTNAME is only warned about and both lists stay loaded. A search by list name then
  // finds the one nearer to the head of the chain.
  if (named)
    for (ManagedNodeListEntry* other = lists.head; other != nullptr; other = other->pNext)
      if (strcasecmp(other->ListName.c_str(), list->ListName.c_str()) == 0)
        SNMP_ERROR(lists_trace, "Warning: Same LISTNAME <%s> appears in more than one input file\n",
                   list->ListName.c_str());
  // A list with neither a filter nor a stored node is not kept: the unique_ptr frees it, the
  // configuration file is written without it, and the call still returns 1. A filter alone is
  // enough, because the filter check can add nodes later.
  if (list->FilterMode != QAVP_MNL_FILTER_NONE || anyNode) {
    if (!named) {
      std::string base = inputFileName;
      // Without a LISTNAME the name comes from the file name up to its first dot and is then cut
      // to the size limit: "routers.lst" gives "routers".
      base = base.substr(0, base.find('.')).substr(0, QAVP_MNL_LISTNAME_SIZE);
      list->ListName = base;
    }
    list->ChangeFlag = 1;
    ManagedNodeListEntry* kept = list.release();
    Append(lists, kept);
    // The list is in the chain before it is queued, and lists.lock is still held, so no other
    // thread can unlink and free it in between. The result is not used: with no active server the
    // list stays loaded but unqueued.
    QAVP_EnqueueManagedNodeListToServer(anchor, kept);
  }
  WriteConfigFileLocked(lists);
  return 1;
}

void QAVP_ReadSNMPManagedNodeListConfigFile(DP_Anchor* anchor) {
  if (!SetUp()) return;
  NodeLists& lists = Lists();
  const char* packaged = QAV0_QueryProductSpec(kHotlistIndex);
  std::vector<std::string> names;
  if (packaged != nullptr && *packaged != '\0') {
    std::string_view all = packaged;
    // With the value "a.lst, b.lst,,c.lst" the passes yield "a.lst", "b.lst" after its leading
    // blank is removed, an empty piece that is dropped, and "c.lst". The last pass sets the
    // position beyond the end, which stops the loop.
    for (size_t at = 0; at <= all.size();) {
      size_t comma = all.find(',', at);
      if (comma == std::string_view::npos) comma = all.size();
      std::string name(all.substr(at, comma - at));
      name.erase(0, name.find_first_not_of(' '));
      if (!name.empty()) names.push_back(name);
      at = comma + 1;
    }
    std::vector<std::string> fresh;
    {
      // The names are only compared under the lock and loaded after it is released, since the load
      // takes the same non-recursive mutex. Packaged lists that are already loaded are skipped, so
      // they are not stopped and read again.
      std::lock_guard<std::mutex> hold(lists.lock);
      for (const std::string& name : names) {
        bool loaded = false;
        for (ManagedNodeListEntry* list = lists.head; list != nullptr; list = list->pNext)
          loaded = loaded || SameText(list->InputFileName, name.c_str());
        if (!loaded) fresh.push_back(name);
      }
    }
    names = fresh;
  } else {
    std::string text;
    if (!ReadWholeFile(lists.configPath, &text)) {
      SNMP_NOTE(lists_trace, "Managed Node List configuration file %s not read\n",
                lists.configPath.c_str());
      return;
    }
    // All names are gathered before the first load, because each load rewrites this same file from
    // the chain. With A and B in the file, loading A can leave only A on disk while B is still
    // waiting in this vector.
    names = xdpudp::snmp::NamesOfConfigText(text);
  }
  for (const std::string& name : names) QAVP_LoadSNMPManagedNodeList(anchor, name.c_str());
}

void QAVP_WriteSNMPManagedNodeListConfigFile() {
  // The result can be ignored, because the write itself checks for an empty path and reports it.
  SetUp();
  NodeLists& lists = Lists();
  std::lock_guard<std::mutex> hold(lists.lock);
  WriteConfigFileLocked(lists);
}

// The list must be out of the chain before this call, which does not unlink it and frees it at the
// end. The call can block until the server clears TaskStopIndicator, so it must not be made while
// holding a lock the server needs to get there.
void QAVP_StopSNMPManagedNodeListTask(ManagedNodeListEntry* list) {
  if (list == nullptr) return;
  // Off the queue first: a list the server has taken already has its stop flag published.
  Dequeue(list);
  int32_t* stop = list->TaskStopIndicator;
  if (stop != nullptr) {
    std::atomic_ref<int32_t>(*stop).store(1);
    // Looked at often, so that a stop of the provider, which waits so for each of its
    // lists, is not held a second per list after the server let it go.
    while (list->TaskStopIndicator.load() != nullptr) std::this_thread::sleep_for(kListReleasePoll);
  }
  FreeList(list);
}

void QAVP_ShutdownSNMPManagedNodeListTask(DP_Anchor* anchor) {
  NodeLists& lists = Lists();
  ManagedNodeListEntry* chain = nullptr;
  {
    // The whole chain is detached in one step, so searches find nothing from here on and the waits
    // below run without the lock. The configuration file is not rewritten, which keeps its names
    // for the next start.
    std::lock_guard<std::mutex> hold(lists.lock);
    chain = lists.head;
    lists.head = nullptr;
  }
  while (chain != nullptr) {
    // The next link is read first, because the stop frees the entry.
    ManagedNodeListEntry* next = chain->pNext;
    QAVP_StopSNMPManagedNodeListTask(chain);
    chain = next;
  }
  if (anchor == nullptr) return;
  xdpudp::snmp::Hold hold(&anchor->ManagedNodeListServerLock);
  if (auto* server = static_cast<ManagedNodeListServerBlock*>(anchor->pManagedNodeListServer)) {
    // The server is told to stop only after all lists have been released, since those waits need
    // it to be running. The flag is set before the wake, so the woken server sees it.
    server->StopFlag = 1;
    std::lock_guard<std::mutex> wake(server->WakeMutex);
    server->Wake.notify_all();
  }
}

ManagedNodeListEntry* QAVP_LocateManagedNodeListFromInputFileName(const char* inputFileName) {
  if (inputFileName == nullptr) return nullptr;
  NodeLists& lists = Lists();
  std::lock_guard<std::mutex> hold(lists.lock);
  for (ManagedNodeListEntry* list = lists.head; list != nullptr; list = list->pNext)
    if (list->InputFileName == inputFileName) return list;
  return nullptr;
}

ManagedNodeListEntry* QAVP_LocateManagedNodeListFromListName(const char* listName) {
  if (listName == nullptr) return nullptr;
  std::string name = listName;
  // Only the first word counts: "  CORE extra" is searched as "CORE", without regard to case.
  name.erase(0, name.find_first_not_of(' '));
  name = name.substr(0, name.find(' '));
  NodeLists& lists = Lists();
  std::lock_guard<std::mutex> hold(lists.lock);
  for (ManagedNodeListEntry* list = lists.head; list != nullptr; list = list->pNext)
    if (SameText(list->ListName, name.c_str())) return list;
  return nullptr;
}

int QAVP_AddNodeToManagedNodeArray(ManagedNodeListEntry* list, const char* node, uint16_t port) {
  if (list == nullptr || node == nullptr || *node == '\0') return 0;
  std::lock_guard<std::mutex> hold(list->ListLock);
  return AddNodeLocked(list, node, port);
}

int QAVP_RemoveNodeFromManagedNodeArray(ManagedNodeListEntry* list, const sockaddr_in6* address) {
  if (list == nullptr || address == nullptr) return 0;
  std::lock_guard<std::mutex> hold(list->ListLock);
  for (int32_t i = 0; i < list->NodeCount; ++i) {
    ManagedNodeArray& entry = list->pNodes[i];
    // Entries with family 0 were removed earlier and are passed over, so an address without a
    // family cannot match one of them.
    if ((entry.sin6_family == AF_INET || entry.sin6_family == AF_INET6) &&
        SameAddress(entry, *address)) {
      // Removal only clears the family. NodeCount and the positions of the other entries stay as
      // they are, so readers of the array must skip such slots.
      entry.sin6_family = 0;
      list->ChangeFlag = 1;
      return 1;
    }
  }
  return 0;
}

void QAVP_AddManagedNodeListFile(const char* inputFileName, const char* node) {
  RewriteListFile(inputFileName, node, xdpudp::snmp::AddNodeToListText,
                  "***** Unable to open Managed Node List file %s, ErrorText <%s>\n");
}

void QAVP_RemoveManagedNodeListFile(const char* inputFileName, const char* node) {
  RewriteListFile(inputFileName, node, xdpudp::snmp::RemoveNodeFromListText,
                  "***** Unable to open file %s, ErrorText <%s>\n");
}

int QAVP_CheckManagedNodeFilters(ManagedNodeEntry* node) {
  if (node == nullptr) return 0;
  sockaddr_in6 address{};
  AddressOfText(node->AddressText, &address);
  bool lastMonitored = false;
  bool lastMatched = false;
  NodeLists& lists = Lists();
  std::lock_guard<std::mutex> hold(lists.lock);
  for (ManagedNodeListEntry* list = lists.head; list != nullptr; list = list->pNext) {
    // The added name is kept here so that the list file is rewritten after ListLock has been
    // released; file input and output then does not hold up users of the array.
    std::string added;
    {
      std::lock_guard<std::mutex> arrayHold(list->ListLock);
      bool monitored = false;
      for (int32_t i = 0; i < list->NodeCount && !monitored; ++i)
        monitored = address.sin6_family != 0 && MonitoredAt(list->pNodes[i], address);
      lastMonitored = monitored;
      // Once a node has been through the filters, a list that already monitors it is passed over
      // without matching again. On the first check the filter is still evaluated, for the sake of
      // the result.
      if (monitored && node->FiltersChecked != 0) continue;
      bool matched = FilterMatches(list, node);
      if (list->FilterMode != QAVP_MNL_FILTER_NONE) lastMatched = matched;
      if (!matched || monitored) continue;
      // The name is tried first and the address text only if that adds nothing. When the address
      // is the one stored, it also becomes NodeName, so the array, the list file and the node
      // agree on one text.
      if (!node->NodeName.empty() && AddNodeLocked(list, node->NodeName.c_str(), 0) != 0) {
        added = node->NodeName;
      } else if (node->AddressText[0] != '\0' && AddNodeLocked(list, node->AddressText, 0) != 0) {
        node->NodeName = node->AddressText;
        added = node->NodeName;
      } else {
        SNMP_ERROR(lists_trace, "***** Discovered node not added, NodeName->%s, NodeAddr->%s\n",
                   node->NodeName.c_str(), node->AddressText);
      }
    }
    if (!added.empty()) QAVP_AddManagedNodeListFile(list->InputFileName.c_str(), added.c_str());
  }
  node->FiltersChecked = 1;
  // Monitoring outranks a filter match. lastMonitored speaks for the last list in the chain and
  // lastMatched for the last evaluated list that has a filter, so neither sums up all lists.
  if (lastMonitored) return 2;
  return lastMatched ? 1 : 0;
}

int QAVP_EnqueueManagedNodeListToServer(DP_Anchor* anchor, ManagedNodeListEntry* list) {
  if (list == nullptr) return 0;
  if (anchor != nullptr) {
    // Off another anchor's queue first: one anchor's lock is held at a time.
    DP_Anchor* previous = list->pQueuedOn.load();
    if (previous != nullptr && previous != anchor) Dequeue(list);
    // The server's withdrawal takes the same lock: a list queued under it is either taken
    // by the server's loop or handed over by the withdrawal. A list still waiting on this
    // server moves to the queue's end; with the server gone, its queueing was handed over.
    xdpudp::snmp::Hold hold(&anchor->ManagedNodeListServerLock);
    if (auto* server = static_cast<ManagedNodeListServerBlock*>(anchor->pManagedNodeListServer)) {
      // Taking the list off first keeps it from being linked twice, which would damage the queue.
      // It also clears pQueuedOn, so the anchor is stored after it and before the list becomes
      // visible to the server.
      UnqueueLocked(server, list);
      list->pQueuedOn = anchor;
      return Enqueue(server, list);
    }
  }
  SNMP_ERROR(lists_trace, "Managed Node List Server is inactive. Request not performed.\n");
  return 0;
}

int QAVP_EnqueueNetManageToServer(DP_Anchor* anchor, NetManageRequest* request) {
  if (request == nullptr) return 0;
  if (anchor != nullptr) {
    // The server's withdrawal takes the same lock: its block stays while the request goes on.
    xdpudp::snmp::Hold hold(&anchor->NetManageServerLock);
    if (auto* server = static_cast<NetManageServerBlock*>(anchor->pNetManageServer)) {
      // The anchor is filled in before queueing, because the server may pick the request up at
      // once. On a result of 0 the request has been neither changed nor queued and stays with the
      // caller.
      request->pDPAB = anchor;
      return Enqueue(server, request);
    }
  }
  SNMP_ERROR(lists_trace, "Network Monitoring Server is inactive. Request not performed.\n");
  return 0;
}

void AddManagedNodeListRoutines(QAVP_RuntimeServices& table) {
  table.LoadSNMPManagedNodeList = &QAVP_LoadSNMPManagedNodeList;
}
