// The network monitor worker: checks each host of its network with SNMP, then ICMP, keeps
// the host's record, reports hosts that came online or went offline, and sends node rows.
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "discovery_trace.h"
#include "engine_services.h"
#include "icmp_check.h"
#include "network_monitor.h"
#include "qfn/ber.h"
#include "records.h"
#include "row_text.h"
#include "xdpudp/addresses.h"
#include "xdpudp/ber.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/storage.h"

namespace {

RAS1_EPB worker_trace = {"QAVS_NetworkMonitorWorkerTask", __FILE__, "QAVS", 0, 0};

constexpr int kMessageSize = 1024;
constexpr int kDataSize = 1600;
constexpr const char* kSysDescr = "1.3.6.1.2.1.1.1.0";
constexpr const char* kSysObjectID = "1.3.6.1.2.1.1.2.0";
constexpr const char* kSysName = "1.3.6.1.2.1.1.5.0";
constexpr const char* kSysLocation = "1.3.6.1.2.1.1.6.0";
constexpr const char* kSysServices = "1.3.6.1.2.1.1.7.0";
constexpr int kRefreshAfterChecks = 100;
constexpr int kIcmpTries = 3;
constexpr int kIcmpWaitMs = 2000;
constexpr int kMissesBeforeOffline = 2;  // offline once the count is above this
constexpr size_t kTextLimit = 1023;
constexpr int kDiscoveryDataUpdateKeyword = 13;

class UdpSocket {
 public:
  UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~UdpSocket() {
    if (fd_ >= 0) close(fd_);
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct WorkerContext {
  NetworkMonitorTaskBlock* block;
  qavsnmp::EngineServices* engine;
  int socket;
  char* data;  // kDataSize bytes
  uint32_t requestNumber = 0;
};

bool Ending(const NetworkMonitorTaskBlock* block) {
  return block->State.load(std::memory_order_acquire) == QAVS_WORKER_END;
}

bool Managed(const NetworkEntry* network) {
  return network->ManagementState.load(std::memory_order_acquire) == QAVS_NET_MANAGED;
}

qavsnmp::MibValue Get(WorkerContext& context, const ManagedNodeEntry* node, const char* oid) {
  if (context.engine == nullptr) return {};
  return context.engine->RetrieveOneMIBvariable(context.socket, ++context.requestNumber,
                                                node->Address.sin_addr.s_addr, "", oid);
}

void Replace(char** field, const std::string& text) {
  char* copy = qavsnmp::CopyRowValue(text.c_str(), kTextLimit);
  if (copy == nullptr) return;
  QAV0_FreeStorage(field);
  *field = copy;
}

// An OBJECT IDENTIFIER's contents as dotted text.
void DottedObjectId(const std::string& contents, char* out, size_t size) {
  uint32_t arcs[128];
  size_t count = 0;
  if (!qfn::ber::ReadObjectIdentifier(reinterpret_cast<const uint8_t*>(contents.data()),
                                      contents.size(), arcs, std::size(arcs), &count))
    return;
  qavsnmp::RowText text(out, static_cast<int>(size));
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text.Append(".");
    text.Format("%u", arcs[i]);
  }
}

void NameByAddress(ManagedNodeEntry* node) {
  if (node->HostName != nullptr) return;
  char* name = nullptr;
  if (QAV0_ConvertAddrToName(reinterpret_cast<const sockaddr*>(&node->Address), &name, 0) == 1 &&
      name != nullptr)
    node->HostName = qavsnmp::CopyRowValue(name, kTextLimit);
  QAV0_FreeStorage(&name);
}

// The SNMP part of a check: false when the host gave no INTEGER sysServices.
bool CheckBySnmp(WorkerContext& context, ManagedNodeEntry* node) {
  qavsnmp::MibValue services = Get(context, node, kSysServices);
  if (services.type != qfn::ber::kInteger) return false;
  node->SNMPflag = 1;
  int64_t value = 0;
  if (services.value.size() <= 4 &&
      qfn::ber::ReadSigned(reinterpret_cast<const uint8_t*>(services.value.data()),
                           services.value.size(), &value) &&
      static_cast<uint32_t>(value) != node->SysServices) {
    node->SysServices = static_cast<uint32_t>(value);
    char* type = QAV0_DetermineNodeServiceType(static_cast<int>(value));
    if (type != nullptr) {
      QAV0_FreeStorage(&node->NodeType);
      node->NodeType = type;
    }
  }
  NameByAddress(node);
  if (node->HostName != nullptr) node->CheckCount += 1;
  bool refresh = node->CheckCount > kRefreshAfterChecks;
  if (node->HostName == nullptr || refresh) {
    qavsnmp::MibValue name = Get(context, node, kSysName);
    if (name.type == qfn::ber::kOctetString && !name.value.empty() &&
        name.value.find(' ') == std::string::npos)
      Replace(&node->HostName, name.value);
  }
  if (node->SysDescription == nullptr || refresh) {
    qavsnmp::MibValue text = Get(context, node, kSysDescr);
    if (text.type == qfn::ber::kOctetString) Replace(&node->SysDescription, text.value);
  }
  if (node->SysLocation == nullptr || refresh) {
    qavsnmp::MibValue text = Get(context, node, kSysLocation);
    if (text.type == qfn::ber::kOctetString) Replace(&node->SysLocation, text.value);
  }
  if (node->SysObjectID[0] == '\0' || refresh) {
    qavsnmp::MibValue oid = Get(context, node, kSysObjectID);
    if (oid.type == qfn::ber::kObjectIdentifier)
      DottedObjectId(oid.value, node->SysObjectID, sizeof(node->SysObjectID));
  }
  if (refresh) node->CheckCount = 0;
  if (node->HostName == nullptr) node->HostName = qavsnmp::CopyRowValue(node->AddressText, 16);
  return true;
}

char NodeStatus(NetworkEntry* network, int32_t host) {
  std::lock_guard<std::mutex> hold(network->EntryLock);
  return network->NodeStat != nullptr ? network->NodeStat[host] : '0';
}

void SetNodeStatus(NetworkEntry* network, int32_t host, char status) {
  std::lock_guard<std::mutex> hold(network->EntryLock);
  if (network->NodeStat != nullptr) network->NodeStat[host] = status;
}

void Report(WorkerContext& context, ManagedNodeEntry* node, bool online, bool standalone) {
  char message[kMessageSize];
  snprintf(message, sizeof(message), online ? "Node %s(%s) Online" : "Node %s(%s) Offline",
           node->HostName != nullptr ? node->HostName : node->AddressText, node->AddressText);
  const char* severity = online ? "Status" : "Warning";
  NetworkMonitorTaskBlock* block = context.block;
  if (standalone) {
    if (block->NotifyHook == nullptr) return;
    CPStatusRecord* record = QAVS_FormatCPnotifyStatus(online ? 'A' : 'I', node);
    if (record != nullptr) block->NotifyHook(block->HookBlock, severity, record);
    return;
  }
  if (context.engine == nullptr) return;
  context.engine->ConsoleMessage(message, "NetworkStatus", severity);
  if (online && context.engine->CheckManagedNodeFilters(node->Address.sin_addr.s_addr) != 2)
    context.engine->AutoStartMIBcollection(node->Address.sin_addr.s_addr);
}

void SendNodeRow(WorkerContext& context, const NetworkManageEntry* work, ManagedNodeEntry* node) {
  if (context.engine == nullptr || work->SourceEntry == 0 || node->AddressText[0] == '\0' ||
      QAV0_QueryProductSpec(kDiscoveryDataUpdateKeyword) == nullptr)
    return;
  char status = NodeStatus(node->pNE, node->HostNumber);
  qavsnmp::RowText row(context.data, kDataSize);
  auto field = [&row](const char* text) {
    row.Append(text);
    row.Append(";");
  };
  field(node->HostName != nullptr ? node->HostName : "");
  field(node->AddressText);
  field(status == 'A' ? "On-line" : status == 'I' ? "Inactive" : "Unknown");
  field(node->NodeType != nullptr ? node->NodeType : status == 'A' ? "IP Node" : "Unknown");
  field(node->SNMPflag != 0 ? "Yes" : "No");
  field(node->SysLocation != nullptr ? node->SysLocation : "Unavailable");
  field(node->SysDescription != nullptr ? node->SysDescription : "Unavailable");
  if (Managed(node->pNE) && !Ending(context.block))
    context.engine->MoveNetworkNodeRow(work->SourceEntry, context.data, row.length());
}

void CheckNode(WorkerContext& context, const NetworkManageEntry* work, ManagedNodeEntry* node,
               NetworkEntry* second, bool standalone) {
  NetworkEntry* network = node->pNE;
  char old = NodeStatus(network, node->HostNumber);
  NetworkMonitorTaskBlock* block = context.block;
  if (CheckBySnmp(context, node)) {
    SetNodeStatus(network, node->HostNumber, 'A');
    node->OfflineCount = 0;
    if (old != 'A') Report(context, node, true, standalone);
  } else {
    bool answered = false;
    for (int attempt = 0; attempt < kIcmpTries && !answered && !Ending(block); ++attempt)
      answered = qavsnmp::CheckActiveNode(node->Address.sin_addr.s_addr, 0, 0, network, second,
                                          kIcmpWaitMs, 1, [block] { return Ending(block); }) != 0;
    // The end cut the check short: no miss, no report and no row for what was not seen.
    if (!answered && Ending(block)) {
      if (old != '\0') SetNodeStatus(network, node->HostNumber, old);
      return;
    }
    node->SNMPflag = 0;
    if (answered) {
      NameByAddress(node);
      if (node->HostName == nullptr) node->HostName = qavsnmp::CopyRowValue(node->AddressText, 16);
      SetNodeStatus(network, node->HostNumber, 'A');
      node->OfflineCount = 0;
      if (old != 'A') Report(context, node, true, standalone);
    } else {
      node->OfflineCount += 1;
      if (node->OfflineCount > kMissesBeforeOffline) {
        SetNodeStatus(network, node->HostNumber, old == 'A' ? 'I' : '0');
        if (old == 'A') Report(context, node, false, standalone);
      } else if (old != '\0') {
        SetNodeStatus(network, node->HostNumber, old);  // the ICMP check may have marked it
      }
    }
  }
  if (!standalone) SendNodeRow(context, work, node);
}

bool DueOnPass(int32_t pass, char status) {
  return pass == 0 || status == 'A' || (pass == 1 && status == 'I') || (pass == 2 && status == '0');
}

int32_t HostRange(const NetworkEntry* network) {
  uint32_t hosts = ~static_cast<uint32_t>(network->NetMask);
  return static_cast<int32_t>(
      std::min<uint32_t>(hosts, static_cast<uint32_t>(network->ManagedRange)));
}

// One record per host number 1 .. range - 1, built at the network's first work item.
void BuildNodes(NetworkEntry* network) {
  if (network->pMonitoredNodes != nullptr) return;
  ManagedNodeEntry* head = nullptr;
  ManagedNodeEntry** tail = &head;
  uint32_t base = ntohl(network->NetworkAddr);
  for (int32_t host = 1; host < HostRange(network); ++host) {
    auto* node = qavsnmp::NewRecord<ManagedNodeEntry>();
    if (node == nullptr) break;
    node->pNE = network;
    node->HostNumber = host;
    node->Address.sin_family = AF_INET;
    node->Address.sin_port = htons(161);
    node->Address.sin_addr.s_addr = htonl(base + static_cast<uint32_t>(host));
    qavsnmp::DottedAddress(node->Address.sin_addr.s_addr, node->AddressText,
                           sizeof(node->AddressText));
    *tail = node;
    tail = &node->pNext;
  }
  network->pMonitoredNodes = head;
}

// One pass over the network's hosts; its length in seconds.
int64_t RunCycle(WorkerContext& context, const NetworkManageEntry* work, bool standalone) {
  NetworkEntry* network = work->pNE;
  NetworkEntry* second = QAVS_LocateBaseNetworkEntry(network);
  auto start = std::chrono::steady_clock::now();
  NetworkMonitorTaskBlock* block = context.block;
  for (auto* node = static_cast<ManagedNodeEntry*>(network->pMonitoredNodes); node != nullptr;
       node = node->pNext) {
    if (!Managed(network) || network->NodeStat == nullptr || Ending(block)) break;
    if (DueOnPass(block->Pass, NodeStatus(network, node->HostNumber)))
      CheckNode(context, work, node, second, standalone);
  }
  block->Pass = block->Pass == 0 ? 1 : block->Pass == 1 ? 2 : 1;
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
          .count();
  char address[16];
  qavsnmp::DottedAddress(network->NetworkAddr, address, sizeof(address));
  QAVS_NETWORK_DETAIL(
      worker_trace, ">>>>>Network Monitor work task completed managing network %s, Cycle Time %d\n",
      address, static_cast<int>(seconds));
  return seconds;
}

// Sleeps for what is left of the cycle interval, waking early when told to end.
void SleepRestOfCycle(NetworkMonitorTaskBlock* block, int64_t cycleSeconds) {
  int64_t rest = static_cast<int64_t>(block->CycleInterval) - cycleSeconds;
  if (rest <= 0) return;
  std::unique_lock<std::mutex> hold(block->Mutex);
  block->Condition.wait_for(hold, std::chrono::seconds(rest), [block] { return Ending(block); });
}

void FreeEntry(NetworkManageEntry* entry) { delete entry; }

// The end of a provider work item: ready again, or freed when no longer managed. A ready
// entry stays queued, so the server frees it should it stop now.
void FinishWorkItem(WorkerContext& context, NetworkManageEntry* work) {
  NetworkEntry* network = work->pNE;
  if (Managed(network)) {
    work->Action.store(QAVS_QUEUED_READY, std::memory_order_release);
  } else {
    if (work->pServer != nullptr) QAVS_RemoveNetworkManageEntryFromQueue(work->pServer, work);
    if (context.engine != nullptr)
      context.engine->ChangeNetworkSourceState(work->SourceEntry, qavsnmp::kSourceInactive);
    FreeEntry(work);
  }
  QAVS_UpdateNetworkInfoToDCH(context.block->pNCB, network);
}

uint64_t ThreadIdOfCaller() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

void LeaveList(NetworkMonitorTaskBlock* block) {
  NetworkMonitorTaskList* list = block->pList;
  if (list == nullptr) return;
  std::lock_guard<std::mutex> hold(list->Lock);
  for (NetworkMonitorTaskBlock** link = &list->pHead; *link != nullptr; link = &(*link)->pNext) {
    if (*link == block) {
      *link = block->pNext;
      break;
    }
  }
}

}  // namespace

void QAVS_NetworkMonitorWorkerTask(NetworkMonitorTaskBlock* block) {
  std::unique_ptr<char[]> data(new (std::nothrow) char[kDataSize]);
  UdpSocket socket;
  NetworkMonitorTaskList* counted = block->pList;
  NetworkManageEntry* held = nullptr;
  {
    std::lock_guard<std::mutex> hold(block->Mutex);
    block->ThreadId.store(ThreadIdOfCaller(), std::memory_order_release);
    if (data == nullptr) {
      QAVS_ERROR(worker_trace,
                 "*****unable to allocate %d bytes for data buffer. Node management impossible\n",
                 kDataSize);
      block->State.store(QAVS_WORKER_END, std::memory_order_release);
    } else if (socket.fd() < 0) {
      QAVS_ERROR(worker_trace,
                 "*****unable to open node monitoring socket. Node management impossible\n");
      block->State.store(QAVS_WORKER_END, std::memory_order_release);
    } else {
      int32_t starting = QAVS_WORKER_STARTING;  // a stop may have come first
      block->State.compare_exchange_strong(starting, QAVS_WORKER_IDLE);
    }
  }
  // Listed while the block lives: the worker's end wakes an SNMP wait on the socket.
  std::optional<qavsnmp::WaitingSockets::Scope> listed;
  listed.emplace(block->Waits, socket.fd());
  WorkerContext context{block, block->pNCB != nullptr ? block->pNCB->pDPAB : nullptr, socket.fd(),
                        data.get()};
  while (!Ending(block)) {
    NetworkManageEntry* work = nullptr;
    {
      std::unique_lock<std::mutex> hold(block->Mutex);
      block->Condition.wait(hold, [block] { return block->pNME != nullptr || Ending(block); });
      if (Ending(block)) break;
      work = block->pNME;
    }
    held = work;
    work->Action.store(QAVS_QUEUED_HELD, std::memory_order_release);
    bool standalone = work->pServer == nullptr;
    BuildNodes(work->pNE);
    for (;;) {
      int64_t seconds = RunCycle(context, work, standalone);
      if (Ending(block) || !standalone) break;
      if (block->CycleHook != nullptr) block->CycleHook(block->HookBlock, 3, 1);
      SleepRestOfCycle(block, seconds);
      if (Ending(block)) break;
    }
    if (Ending(block) || standalone) break;
    FinishWorkItem(context, work);
    held = nullptr;
    std::lock_guard<std::mutex> hold(block->Mutex);
    block->pNME = nullptr;
    if (!Ending(block)) block->State.store(QAVS_WORKER_IDLE, std::memory_order_release);
  }
  // A standalone entry told to end before it was taken belongs to no queue.
  if (held == nullptr && block->pNME != nullptr && block->pNME->pServer == nullptr)
    held = block->pNME;
  // An entry still held at the end is the worker's to free: the server left it alone.
  if (held != nullptr) {
    if (held->pServer != nullptr) QAVS_RemoveNetworkManageEntryFromQueue(held->pServer, held);
    if (context.engine != nullptr && held->SourceEntry != 0)
      context.engine->ChangeNetworkSourceState(held->SourceEntry, qavsnmp::kSourceInactive);
    FreeEntry(held);
  }
  listed.reset();
  LeaveList(block);
  delete block;
  if (counted != nullptr) {
    std::lock_guard<std::mutex> hold(counted->Lock);
    counted->LiveWorkers -= 1;
    counted->Ended.notify_all();
  }
}

namespace qavsnmp {

void EndMonitorWorker(NetworkMonitorTaskBlock* worker) {
  {
    std::lock_guard<std::mutex> own(worker->Mutex);
    worker->State.store(QAVS_WORKER_END, std::memory_order_release);
  }
  worker->Condition.notify_all();
  worker->Waits.EndWaits();
}

}  // namespace qavsnmp

void QAVS_FreeMonitoredNodes(NetworkEntry* entry) {
  auto* node = static_cast<ManagedNodeEntry*>(entry->pMonitoredNodes);
  entry->pMonitoredNodes = nullptr;
  while (node != nullptr) {
    ManagedNodeEntry* next = node->pNext;
    QAV0_FreeStorage(&node->HostName);
    QAV0_FreeStorage(&node->SysDescription);
    QAV0_FreeStorage(&node->SysLocation);
    QAV0_FreeStorage(&node->NodeType);
    qavsnmp::DeleteRecord(node);
    node = next;
  }
}
