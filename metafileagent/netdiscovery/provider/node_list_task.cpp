#include "node_list_task.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "discovery_trace.h"
#include "engine_services.h"
#include "icmp_check.h"
#include "qavsnmp/discovery.h"
#include "qfn/ber.h"
#include "records.h"
#include "stop_wait.h"
#include "xdpudp/addresses.h"
#include "xdpudp/ber.h"
#include "xdpudp/local_host.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace {

RAS1_EPB task_trace = {"QAVS_ManagedNodeListTask", __FILE__, "QAVS", 0, 0};
RAS1_EPB build_trace = {"QAVS_BuildManagedNodeConfiguration", __FILE__, "QAVS", 0, 0};
RAS1_EPB entry_trace = {"QAVS_InitializeManagedNodeNodeEntry", __FILE__, "QAVS", 0, 0};

constexpr const char* kSysServices = "1.3.6.1.2.1.1.7.0";
constexpr const char* kSysDescr = "1.3.6.1.2.1.1.1.0";
constexpr int kDescAgeLimit = 1000;
constexpr int kPingTries = 3;
constexpr int kPingWaitMs = 2000;
// The table's own attribute sizes, in row order, for lengths the engine does not give.
constexpr int kDefaultLengths[] = {128, 32, 8, 24, 64, 256, 4};
constexpr int kAttributeCount = 7;

std::mutex timing_lock;
qavsnmp::NodeListTiming timing_now;

std::string Dotted(uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  qavsnmp::DottedAddress(address, text, sizeof(text));
  return text;
}

// At most limit bytes, never ending inside a UTF-8 character.
std::string Cut(std::string text, int limit) {
  if (limit < 0) limit = 0;
  if (text.size() <= static_cast<size_t>(limit)) return text;
  size_t end = static_cast<size_t>(limit);
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string RowValue(const std::string& text, const std::vector<int>& lengths, int index) {
  std::string value = text;
  std::replace(value.begin(), value.end(), ';', ',');
  int limit = static_cast<size_t>(index) < lengths.size() ? lengths[static_cast<size_t>(index)]
                                                          : kDefaultLengths[index];
  return Cut(value, limit);
}

std::string JoinRow(const std::string (&values)[kAttributeCount], const std::vector<int>& lengths) {
  std::string row;
  for (int i = 0; i < kAttributeCount; ++i) {
    // The response time is a number: its text is never cut by the attribute's byte size.
    row += i == kAttributeCount - 1 ? values[i] : RowValue(values[i], lengths, i);
    row += ';';
  }
  return row;
}

std::string ResolvedName(const sockaddr_in& address) {
  char* name = nullptr;
  std::string text;
  if (QAV0_ConvertAddrToName(reinterpret_cast<const sockaddr*>(&address), &name, 0) == 1 &&
      name != nullptr)
    text = name;
  QAV0_FreeStorage(&name);
  return text;
}

// The private network entry a node check needs: a four-address range around the node.
struct CheckEntry {
  NetworkEntry* entry = nullptr;
  CheckEntry() {
    entry = qavsnmp::NewRecord<NetworkEntry>();
    if (entry == nullptr) return;
    entry->NetMask = static_cast<int32_t>(0xFFFFFFFCu);
    entry->ManagedRange = 4;
    QAVS_AllocateNetStatArray(entry);
  }
  ~CheckEntry() {
    if (entry == nullptr) return;
    QAV0_FreeStorage(&entry->NodeStat);
    QAV0_FreeStorage(&entry->NodeMinTime);
    QAV0_FreeStorage(&entry->NodeCurTime);
    QAV0_FreeStorage(&entry->NodeMaxTime);
    qavsnmp::DeleteRecord(entry);
  }
  CheckEntry(const CheckEntry&) = delete;
  CheckEntry& operator=(const CheckEntry&) = delete;
};

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) close(fd);
  }
};

class ListTask {
 public:
  ListTask(ManagedNodeListEntry* request, NetworkConfigurationBlock* block)
      : request_(request), block_(block), engine_(block->pDPAB) {}

  void Run() {
    stop_ = request_->TaskStopIndicator.load();
    if (stop_ == nullptr) {
      stop_ = &request_->TaskStop;
      std::atomic_ref<int32_t>(*stop_).store(0);
      request_->TaskStopIndicator.store(stop_);
    }
    Work();
    // The engine's stop waits for this: the request is not touched after it.
    request_->TaskStopIndicator.store(nullptr);
  }

 private:
  bool Terminated() {
    return std::atomic_ref<int32_t>(*stop_).load() != 0 ||
           block_->NetworkShutdown.load(std::memory_order_acquire) != 0;
  }

  void Work() {
    int error = 0;
    sockaddr_storage bound{};
    socket_.fd = QAV0_OpenLocalSocket(AF_INET, SOCK_DGRAM, 0, reinterpret_cast<sockaddr*>(&bound),
                                      0, &error, 0);
    if (socket_.fd < 0) {
      QAVS_ERROR(task_trace,
                 "*****unable to open Managed Node List monitoring socket. Node management "
                 "impossible\n");
      return;
    }
    if (check_.entry == nullptr || check_.entry->NodeCurTime == nullptr) {
      QAVS_ERROR(task_trace,
                 "*****unable to allocate NetworkEntry object. Node management impossible\n");
      return;
    }
    {
      std::lock_guard<std::mutex> hold(request_->ListLock);
      request_->ChangeFlag = 1;
      QAVS_BuildManagedNodeConfiguration(0, request_->NodeCount, request_, &nodes_);
    }
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    listNodeName_ = qavsnmp::ListNodeName(request_->ListName, host);
    source_ = engine_->OpenNodeListSource(listNodeName_);
    if (source_ == 0) return;
    lengths_ = engine_->NodeListAttributeLengths();
    while (!Terminated()) {
      auto started = std::chrono::steady_clock::now();
      Cycle();
      if (Terminated()) break;
      if (Rebuilt()) continue;
      int took = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count());
      Pause(qavsnmp::NodeListPause(took, qavsnmp::CurrentNodeListTiming()));
    }
    End();
  }

  bool Rebuilt() {
    std::lock_guard<std::mutex> hold(request_->ListLock);
    if (request_->ChangeFlag.load() == 0) return false;
    QAVS_BuildManagedNodeConfiguration(static_cast<int>(nodes_.size()), request_->NodeCount,
                                       request_, &nodes_);
    return true;
  }

  // Sleeps of sleepMs, each ending early on termination; a change of the list ends the
  // pause after the sleep it came in.
  void Pause(int seconds) {
    using Clock = std::chrono::steady_clock;
    auto until = Clock::now() + std::chrono::seconds(seconds);
    auto sleep = std::chrono::milliseconds(std::max(1, qavsnmp::CurrentNodeListTiming().sleepMs));
    while (!Terminated() && Clock::now() < until) {
      auto sleepEnd = std::min(until, Clock::now() + sleep);
      while (!Terminated() && Clock::now() < sleepEnd)
        std::this_thread::sleep_for(
            std::min<Clock::duration>(sleepEnd - Clock::now(), qavsnmp::kStopSlice));
      if (request_->ChangeFlag.load() != 0) return;
    }
  }

  void Send(const std::string& row, int control) {
    engine_->MoveNodeListRow(source_, control, row.data(), static_cast<int>(row.size()));
  }

  void Console(const ManagedNodeListNodeEntry& node, const char* what, const char* severity) {
    std::string text = "Managed Node List: " + listNodeName_ + " Member Node: " + node.pNodeName +
                       "(" + node.pNodeAddrString + ") " + what;
    engine_->ConsoleMessage(text, "NetworkStatus", severity);
  }

  void Cycle() {
    for (ManagedNodeListNodeEntry& node : nodes_) {
      if (Terminated()) return;
      if (node.NodeState == QAVS_NODE_REMOVED) continue;
      if (node.NodeState == QAVS_NODE_TO_REMOVE) {
        QAVS_DETAIL(task_trace, "Requesting DCH to remove Managed Node %s\n",
                    node.pNodeName.c_str());
        Send(qavsnmp::ManagedNodeDeleteRow(node, lengths_), qavsnmp::kDeleteRow);
        node.NodeState = QAVS_NODE_REMOVED;
        Console(node, "removed from management", "Status");
        continue;
      }
      if (!Poll(node)) return;
      if (node.NodeState != QAVS_NODE_POLLED) continue;
      char stamp[20] = {};
      QAV0_GetQuendalTime(stamp);
      QAVS_DETAIL(task_trace, "Setting current response time as %d milliseconds\n", node.RespTime);
      Send(qavsnmp::ManagedNodeRow(node, node.Changed != 0, stamp, lengths_), qavsnmp::kOneRowSet);
      node.Changed = 0;
    }
  }

  qavsnmp::MibValue Get(const ManagedNodeListNodeEntry& node, const char* oid) {
    return engine_->RetrieveOneMIBvariable(socket_.fd, ++requestNumber_,
                                           node.Address.sin_addr.s_addr, "", oid);
  }

  // Milliseconds since start on the monotonic clock: never negative at a minute's turn.
  static int32_t Since(uint32_t startMs) {
    return static_cast<int32_t>(qavsnmp::MonotonicMs() - startMs);
  }

  enum class SnmpPoll { kAnswered, kSilent, kStopped };

  SnmpPoll PollBySnmp(ManagedNodeListNodeEntry& node) {
    uint32_t started = qavsnmp::MonotonicMs();
    qavsnmp::MibValue services = Get(node, kSysServices);
    if (services.stopped) return SnmpPoll::kStopped;
    int64_t value = 0;
    if (services.type != qfn::ber::kInteger || services.value.size() > 4 ||
        !qfn::ber::ReadSigned(reinterpret_cast<const uint8_t*>(services.value.data()),
                              services.value.size(), &value))
      return SnmpPoll::kSilent;
    uint32_t low = static_cast<uint32_t>(value) & 0xFFFFu;
    if (low != node.Services) {
      node.RespTime = Since(started);
      node.Services = low;
      char* type = QAV0_DetermineNodeServiceType(static_cast<int>(low));
      if (type != nullptr)
        node.pNodeType = type;
      else
        node.pNodeType.reset();
      QAV0_FreeStorage(&type);
      node.pNodeDesc.reset();
      node.Changed = 1;
    }
    node.Online = 1;
    if (!node.pNodeDesc.has_value() || node.DescAge > kDescAgeLimit) {
      started = qavsnmp::MonotonicMs();
      qavsnmp::MibValue description = Get(node, kSysDescr);
      if (description.type == qfn::ber::kOctetString) {
        node.RespTime = Since(started);
        node.pNodeDesc = description.value.substr(0, description.value.find('\0'));
        node.Changed = 1;
      }
      node.DescAge = 0;
    }
    return SnmpPoll::kAnswered;
  }

  // True when the node answered a ping; the task's end ends the pings' waits.
  bool Ping(ManagedNodeListNodeEntry& node) {
    uint32_t address = node.Address.sin_addr.s_addr;
    for (int attempt = 0; attempt < kPingTries && !Terminated(); ++attempt) {
      check_.entry->NetworkAddr = htonl(ntohl(address) - 1);
      if (qavsnmp::CheckActiveNode(address, node.Address.sin_port, 0, check_.entry, nullptr,
                                   kPingWaitMs, 0, [this] { return Terminated(); }) > 0) {
        node.RespTime = check_.entry->NodeCurTime[1];
        return true;
      }
    }
    return false;
  }

  // False when the stop cut the poll short: the node keeps what it had and nothing is
  // reported of it.
  bool Poll(ManagedNodeListNodeEntry& node) {
    int32_t wasOnline = node.Online;
    node.Online = 0;
    SnmpPoll polled = PollBySnmp(node);
    if (polled == SnmpPoll::kStopped) {
      node.Online = wasOnline;
      return false;
    }
    if (polled == SnmpPoll::kSilent) {
      bool answered = Ping(node);
      if (!answered && Terminated()) {
        node.Online = wasOnline;
        return false;
      }
      if (node.pNodeDesc.has_value())
        QAVS_ERROR(task_trace, "*** %s is no longer responding to SNMP Get requests\n",
                   node.pNodeName.c_str());
      node.pNodeType.reset();
      node.pNodeDesc.reset();
      node.Services = 0;
      if (answered) {
        node.Online = 1;
        node.Changed = 1;
      }
    }
    if (node.Online == 0) node.RespTime = 0;
    node.PollCount += 1;
    if (node.Online != wasOnline) {
      if (node.Online != 0)
        Console(node, "Online", "Status");
      else
        Console(node, "Offline", "Warning");
    }
    return true;
  }

  void End() {
    for (const ManagedNodeListNodeEntry& node : nodes_)
      Send(qavsnmp::ManagedNodeDeleteRow(node, lengths_), qavsnmp::kDeleteRow);
    engine_->CloseNodeListSource(source_);
  }

  ManagedNodeListEntry* request_;
  NetworkConfigurationBlock* block_;
  qavsnmp::EngineServices* engine_;
  int32_t* stop_ = nullptr;  // the engine sets it to end the task
  Socket socket_;
  CheckEntry check_;
  std::vector<ManagedNodeListNodeEntry> nodes_;
  std::vector<int> lengths_;
  std::string listNodeName_;
  int source_ = 0;
  uint32_t requestNumber_ = 0;
};

}  // namespace

void QAVS_InitializeManagedNodeNodeEntry(const ManagedNodeArray& definition,
                                         ManagedNodeListNodeEntry* node) {
  *node = ManagedNodeListNodeEntry{};
  const auto& given = reinterpret_cast<const sockaddr_in&>(definition);
  node->Address.sin_family = AF_INET;
  node->Address.sin_port = given.sin_port;
  node->Address.sin_addr = given.sin_addr;
  node->pNodeAddrString = Dotted(given.sin_addr.s_addr);
  std::string resolved = ResolvedName(node->Address);
  if (resolved.empty() || resolved == node->pNodeAddrString) {
    node->pNodeName = node->pNodeAddrString;
  } else {
    if (strncasecmp(resolved.c_str(), "www.", 4) == 0)
      QAVS_DETAIL(entry_trace,
                  "Note: Managed node entry <%s> is for local web site, not removing domain "
                  "name suffix\n",
                  resolved.c_str());
    node->pNodeName = qavsnmp::ShortNodeName(resolved, QAV0_GetLocalDomainName());
  }
  if (definition.sin6_family != 0) {
    node->NodeState = QAVS_NODE_POLLED;
    QAVS_DETAIL(entry_trace, "Node %s address %s added\n", node->pNodeName.c_str(),
                node->pNodeAddrString.c_str());
  } else {
    node->NodeState = QAVS_NODE_TO_REMOVE;
    QAVS_DETAIL(entry_trace, "Removed Node %s address %s added\n", node->pNodeName.c_str(),
                node->pNodeAddrString.c_str());
  }
}

void QAVS_BuildManagedNodeConfiguration(int oldCount, int newCount, ManagedNodeListEntry* request,
                                        std::vector<ManagedNodeListNodeEntry>* nodes) {
  if (request->ChangeFlag.load() == 0) return;
  request->ChangeFlag = 0;
  if (newCount <= 0) return;
  newCount = std::min(newCount, request->NodeCount);
  oldCount = std::min({oldCount, newCount, static_cast<int>(nodes->size())});
  nodes->resize(static_cast<size_t>(newCount));
  for (int i = 0; i < oldCount; ++i) {
    ManagedNodeListNodeEntry& node = (*nodes)[static_cast<size_t>(i)];
    const ManagedNodeArray& definition = request->pNodes[i];
    if (definition.sin6_family != 0) {
      if (node.NodeState != QAVS_NODE_POLLED) node.Changed = 1;
      node.NodeState = QAVS_NODE_POLLED;
      node.Address.sin_family = AF_INET;
    } else if (node.NodeState == QAVS_NODE_POLLED) {
      node.NodeState = QAVS_NODE_TO_REMOVE;
      QAVS_DETAIL(build_trace, "Removing Managed Node %s address %s\n", node.pNodeName.c_str(),
                  node.pNodeAddrString.c_str());
    }
  }
  for (int i = oldCount; i < newCount; ++i)
    QAVS_InitializeManagedNodeNodeEntry(request->pNodes[i], &(*nodes)[static_cast<size_t>(i)]);
}

void QAVS_ManagedNodeListTask(ManagedNodeListEntry* request, NetworkConfigurationBlock* block) {
  if (request == nullptr || block == nullptr || block->pDPAB == nullptr) return;
  ListTask task(request, block);
  task.Run();
}

namespace qavsnmp {

void SetNodeListTiming(const NodeListTiming& timing) {
  std::lock_guard<std::mutex> hold(timing_lock);
  timing_now = timing;
}

NodeListTiming CurrentNodeListTiming() {
  std::lock_guard<std::mutex> hold(timing_lock);
  return timing_now;
}

int NodeListPause(int cycleTookSeconds, const NodeListTiming& timing) {
  int pause = timing.cycleSeconds - cycleTookSeconds;
  if (pause <= 0 || pause > timing.maxPauseSeconds) pause = timing.maxPauseSeconds;
  return pause;
}

std::string ShortNodeName(const std::string& resolved, const char* localDomain) {
  if (localDomain == nullptr || *localDomain == '\0') return resolved;
  if (strncasecmp(resolved.c_str(), "www.", 4) == 0) return resolved;
  std::string suffix = std::string(".") + localDomain;
  size_t at = resolved.find(suffix);
  if (at == std::string::npos || at == 0) return resolved;
  return resolved.substr(0, at);
}

std::string ListNodeName(const std::string& listName, const std::string& hostName) {
  if (listName.empty() || listName[0] != '*') return listName;
  if (strcasecmp(listName.c_str(), "*HOSTNAME") == 0) return hostName.substr(0, hostName.find('.'));
  return "";
}

std::string ManagedNodeRow(const ManagedNodeListNodeEntry& node, bool full, const char* stamp,
                           const std::vector<int>& lengths) {
  bool online = node.Online != 0;
  std::string type;
  std::string description;
  if (full) {
    type = node.pNodeType.has_value() ? *node.pNodeType : online ? "IP Node" : "Unknown";
    description = node.pNodeDesc.has_value() ? *node.pNodeDesc : "Unavailable";
  }
  const std::string values[kAttributeCount] = {node.pNodeName,
                                               node.pNodeAddrString,
                                               online ? "On-line " : "Off-line",
                                               stamp != nullptr ? stamp : "",
                                               type,
                                               description,
                                               std::to_string(online ? node.RespTime : 0)};
  return JoinRow(values, lengths);
}

std::string ManagedNodeDeleteRow(const ManagedNodeListNodeEntry& node,
                                 const std::vector<int>& lengths) {
  const std::string values[kAttributeCount] = {"", node.pNodeAddrString, "", "", "", "", ""};
  return JoinRow(values, lengths);
}

}  // namespace qavsnmp
