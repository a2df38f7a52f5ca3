// The MIB table monitor: polls every target agent of an SNMP worker at the worker's
// interval, a scalar table with one GET per attribute, a tabular table row by row (one
// GETNEXT for the next instance, then one GET per column), and hands each completed row
// to filters, internal routing, the summary and the data collector.
#include <errno.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "lock_hold.h"
#include "snmp_decoders.h"
#include "snmp_trace.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/attribute_filters.h"
#include "xdpudp/ber.h"
#include "xdpudp/copies.h"
#include "xdpudp/delimiters.h"
#include "xdpudp/entries.h"
#include "xdpudp/internal_routing.h"
#include "xdpudp/local_host.h"
#include "xdpudp/model.h"
#include "xdpudp/no_data_status.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_mib_interest.h"
#include "xdpudp/snmp_mib_table.h"
#include "xdpudp/snmp_request.h"
#include "xdpudp/snmp_worker.h"
#include "xdpudp/storage.h"
#include "xdpudp/summary_tables.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB monitor_trace = {"snmp_mib_monitor", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kStartLogMessage = 108;
constexpr int kEndLogMessage = 109;
constexpr int kNoSuchName = 2;
// Answers carrying an older request id are waited past at most this often per request.
constexpr int kMaxRewaits = 5;
constexpr int kRowsBeforePause = 10;
constexpr size_t kInternalLineLimit = 4999;
constexpr size_t kOidTextSize = 1024;
constexpr char kNoSample[] = "0000000000000000";

using Hold = xdpudp::snmp::Hold;

bool IsDerived(const AttributeEntry* a) {
  return a->AttrOper1 != nullptr && a->AttrOper2 != nullptr;
}

bool IsNumericType(char type) { return QAVP_IsNumericAttributeType(type) != 0; }

bool NameIs(const AttributeEntry* a, const char* name) { return strcmp(a->AttrName, name) == 0; }

bool SummaryOnlyName(const AttributeEntry* a) {
  static const char* const kNames[] = {
      "LocalTimeStamp", "_Interval_Unit",      "_Interval",      "_Occurrences",
      "_Date_Time",     "_Interval_Unit_Name", "_Summary_Total", "_Total_Summary_Rows"};
  for (const char* name : kNames)
    if (NameIs(a, name)) return true;
  return false;
}

bool ReservedName(const AttributeEntry* a, bool summary) {
  return NameIs(a, "Agent_Info") || NameIs(a, "Agent_Name") || NameIs(a, "_LocalTimeStamp") ||
         NameIs(a, "_DataSourceName") || NameIs(a, "_ObjectInstance") ||
         (summary && SummaryOnlyName(a));
}

bool YesSetting(const char* name, bool byDefault) {
  const char* text = QAV0_GetEnv(name, nullptr);
  if (text == nullptr || text[0] == '\0') return byDefault;
  return text[0] == 'Y' || text[0] == 'y';
}

void Clear(AttributeEntry* a) {
  memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize));
  a->ActualAttrValueSize = 0;
}

void Store(AttributeEntry* a, const char* text, size_t length) {
  Clear(a);
  if (length > static_cast<size_t>(a->MaxAttrValueSize))
    length = static_cast<size_t>(a->MaxAttrValueSize);
  memcpy(a->AttrValue, text, length);
  a->ActualAttrValueSize = static_cast<int32_t>(length);
}

// The process's own domain name, looked up once.
const std::string& LocalDomain() {
  static const std::string domain = [] {
    const char* name = QAV0_GetLocalDomainName();
    return std::string(name != nullptr ? name : "");
  }();
  return domain;
}

// Agent_Name: the node name without the process's own domain and the dot before it. The
// domain counts only where it ends the name after a dot (a trailing root dot allowed):
// "host.otherlab.example" or "host.lab.example.net" are not in "lab.example".
std::string AgentName(const char* node) {
  std::string name = node != nullptr ? node : "";
  const std::string& domain = LocalDomain();
  if (domain.empty()) return name;
  std::string base = name;
  if (!base.empty() && base.back() == '.') base.pop_back();
  const std::string suffix = "." + domain;
  if (base.size() <= suffix.size() ||
      base.compare(base.size() - suffix.size(), suffix.size(), suffix) != 0)
    return name;
  base.resize(base.size() - suffix.size());
  return base;
}

// One monitor run's sockets: requests start on IPv4; an address family the socket does
// not support switches to the other one for the rest of the run. Linux refuses an IPv4
// address on an IPv6-only socket with another error than EAFNOSUPPORT, so a send whose
// address is not of the current socket's family counts as one too: otherwise the IPv4
// agents after an IPv6 one would get no answers for the rest of the run.
class RunSockets {
 public:
  bool Open() {
    sockaddr_in6 local{};
    int error = 0;
    v4_ = QAV0_OpenLocalSocket(AF_INET, SOCK_DGRAM, 0, reinterpret_cast<sockaddr*>(&local), 0,
                               &error, 1);
    if (v4_ < 0) {
      SNMP_ERROR(monitor_trace,
                 "*****Unable to open IPv4 socket, errno %d. SNMP MIB monitoring impossible\n",
                 error);
      return false;
    }
    v6_ = QAV0_OpenLocalSocket(AF_INET6, SOCK_DGRAM, 0, reinterpret_cast<sockaddr*>(&local), 0,
                               &error, 1);
    if (v6_ < 0) SNMP_NOTE(monitor_trace, "No IPv6 socket, errno %d\n", error);
    current_ = v4_;
    return true;
  }
  ~RunSockets() {
    if (v4_ >= 0) close(v4_);
    if (v6_ >= 0) close(v6_);
  }
  int current() const { return current_; }
  bool Unsupported(int error, const sockaddr* to) const {
    const int family = current_ == v6_ ? AF_INET6 : AF_INET;
    return error == EAFNOSUPPORT || to->sa_family != family;
  }
  // false when there is no other socket to switch to.
  bool Switch() {
    int other = current_ == v4_ ? v6_ : v4_;
    if (other < 0 || other == current_) return false;
    current_ = other;
    SNMP_NOTE(monitor_trace, "Requests switched to the IPv%d socket\n", current_ == v4_ ? 4 : 6);
    return true;
  }

 private:
  int v4_ = -1;
  int v6_ = -1;
  int current_ = -1;
};

// An encoded identifier in engine storage.
class EncodedOid {
 public:
  EncodedOid() = default;
  ~EncodedOid() { QAV0_FreeStorage(&field_); }
  EncodedOid(const EncodedOid&) = delete;
  EncodedOid& operator=(const EncodedOid&) = delete;
  bool Encode(const char* dotted) {
    QAV0_FreeStorage(&field_);
    length_ = 0;
    return QAV0_FormatOIDfromString(dotted, &field_, &length_) == 1;
  }
  const uint8_t* data() const { return field_; }
  int32_t length() const { return length_; }

 private:
  uint8_t* field_ = nullptr;
  int32_t length_ = 0;
};

enum class Answer { kLoaded, kEmpty, kEndRow, kEndWalk };

struct Run {
  DP_Anchor* anchor;
  ActionWorkerTaskEntry* worker;
  SNMPWorkerTaskExtension* extension;
  TableEntry* table;
  ProcessEntry* process;
  RunSockets sockets;
  bool keyRequired = false;
  bool noDataStatuses = true;
  bool tabular = false;
  int32_t requestId = 0;
  uint8_t buffer[QAVP_SNMP_UDP_BUFFER_SIZE] = {};
  char instance[QAVP_SNMP_INSTANCE_SIZE] = {};
  int rowsOfAgent = 0;

  bool Stop() const {
    return worker->ActionWorkerStatus == AWshutdown || anchor->ShutdownInProgress != 0 ||
           anchor->JobTermination != 0;
  }
};

// The source an agent's rows go to: its own by node name, else the last of the local
// host's name, else the first.
SourceEntry* ChooseSource(TableEntry* table, const SNMPMonitorNodeEntry* agent) {
  if (table->SourceCount <= 1) return table->pSE;
  Hold hold(&table->TableSourceLock);
  SourceEntry* local = nullptr;
  const char* host = QAV0_LocalHostNameString();
  for (SourceEntry* s = table->pSE; s != nullptr; s = s->pNext) {
    const char* name = s->pSourceNodeName;
    if (name == nullptr) continue;
    if (agent->NodeName != nullptr && strcasecmp(name, agent->NodeName) == 0) return s;
    if (host != nullptr && strcasecmp(name, host) == 0) local = s;
  }
  return local != nullptr ? local : table->pSE;
}

AttributeEntry* FindNamed(SourceEntry* source, const char* name) {
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
    if (NameIs(a, name)) return a;
  return nullptr;
}

// The first attribute after Agent_Info and Agent_Name; in a summary source the first
// accessible, non-derived one that is not reserved.
AttributeEntry* FirstMibAttribute(SourceEntry* source) {
  if (source->SMB != nullptr) {
    for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
      if (a->AttrAccessible != 0 && !IsDerived(a) && !ReservedName(a, true)) return a;
    return nullptr;
  }
  AttributeEntry* a = source->pATR;
  if (a != nullptr) a = a->pNext;
  return a != nullptr ? a->pNext : nullptr;
}

// One GET (or its re-waits) of the identifier; the value loaded into the attribute.
Answer Get(Run& run, SNMPMonitorNodeEntry* agent, SourceEntry* source, AttributeEntry* a,
           const uint8_t* oid, int32_t oidLength, int32_t* lastStatus, int* loaded) {
  const auto* address = reinterpret_cast<const sockaddr*>(&agent->SocketAddress);
  ++run.requestId;
  bool switched = false;
  for (;;) {
    int length =
        QAVP_SNMPconstructPDUbuffer(run.buffer, sizeof run.buffer, QAVP_SNMP_GET, oid, oidLength,
                                    nullptr, 0, run.requestId, agent->Community);
    if (length <= 0) return Answer::kEndRow;
    for (int waits = 0; waits <= kMaxRewaits; ++waits) {
      if (waits == kMaxRewaits) {
        SNMP_ERROR(monitor_trace,
                   "*****Agent <%s> kept answering older requests, attribute <%s> left empty\n",
                   agent->NodeName, a->AttrName);
        return Answer::kEmpty;
      }
      int error = 0;
      int received =
          QAVP_SNMPsendAndReceivePDU(run.sockets.current(), run.buffer, length, sizeof run.buffer,
                                     address, waits > 0 ? 1 : 0, 0, agent->pAlternates, &error);
      if (received == 0) return Answer::kEmpty;
      if (received < 0) {
        if (run.sockets.Unsupported(error, address) && !switched && run.sockets.Switch()) {
          switched = true;
          break;  // resend on the other socket
        }
        return Answer::kEndRow;
      }
      int32_t status = 0;
      int32_t index = 0;
      int32_t answered = 0;
      uint8_t* binding = QAVP_SNMPverifyResponsePDU(run.buffer, received, run.requestId, &status,
                                                    &index, &answered);
      if (binding != nullptr) {
        uint8_t* cursor = binding;
        int stored = QAVP_SNMPloadAttributeFromBER(&cursor, run.buffer + received, source, a, oid,
                                                   oidLength, run.instance);
        *loaded += stored;
        if (stored != 0 && !IsNumericType(a->AttrType)) QAVP_ApplyAttributeEndDelimiter(a);
        return Answer::kLoaded;
      }
      if (answered > 0 && answered < run.requestId) {
        SNMP_DETAIL(monitor_trace, "Answer to older request %d while waiting for %d\n", answered,
                    run.requestId);
        continue;
      }
      if (answered == run.requestId) *lastStatus = status;
      return *lastStatus == kNoSuchName ? Answer::kEmpty : Answer::kEndWalk;
    }
  }
}

// The next instance of the first MIB column; false at the end of the table or without
// an answer. Answers to older requests (an agent that was slow in an earlier cycle) are
// waited past as for a GET.
bool NextInstance(Run& run, SNMPMonitorNodeEntry* agent, AttributeEntry* first) {
  std::string text = std::string(first->AttrOIDstring) + run.instance;
  if (text.size() >= kOidTextSize) return false;
  EncodedOid oid;
  if (!oid.Encode(text.c_str())) return false;
  const auto* address = reinterpret_cast<const sockaddr*>(&agent->SocketAddress);
  ++run.requestId;
  bool switched = false;
  for (;;) {
    int length =
        QAVP_SNMPconstructPDUbuffer(run.buffer, sizeof run.buffer, QAVP_SNMP_GETNEXT, oid.data(),
                                    oid.length(), nullptr, 0, run.requestId, agent->Community);
    if (length <= 0) return false;
    bool resend = false;
    for (int waits = 0; waits < kMaxRewaits && !resend; ++waits) {
      int error = 0;
      int received =
          QAVP_SNMPsendAndReceivePDU(run.sockets.current(), run.buffer, length, sizeof run.buffer,
                                     address, waits > 0 ? 1 : 0, 0, agent->pAlternates, &error);
      if (received < 0 && run.sockets.Unsupported(error, address) && !switched &&
          run.sockets.Switch()) {
        switched = true;
        resend = true;  // on the other socket
        continue;
      }
      if (received <= 0) return false;
      char next[QAVP_SNMP_INSTANCE_SIZE] = {};
      if (xdpudp::snmp::InstanceOfAnswer(run.buffer, received, run.requestId, first->AttrOIDstring,
                                         next) == 1) {
        memcpy(run.instance, next, sizeof run.instance);
        return true;
      }
      int32_t status = 0;
      int32_t index = 0;
      int32_t answered = 0;
      QAVP_SNMPverifyResponsePDU(run.buffer, received, run.requestId, &status, &index, &answered);
      if (!(answered > 0 && answered < run.requestId)) return false;
      SNMP_DETAIL(monitor_trace, "Answer to older request %d while waiting for %d\n", answered,
                  run.requestId);
    }
    if (!resend) return false;
  }
}

void FillTimeStamp(AttributeEntry* a) {
  char stamp[32] = {};
  QAV0_GetQuendalTime(stamp);
  if (a->TimeStampFormat == 'Y') {
    char text[64] = {};
    QAV0_QuendalTimeToString(stamp, text);
    Store(a, text, strlen(text));
    return;
  }
  Clear(a);
  memcpy(a->AttrValue, stamp, std::min<size_t>(16, static_cast<size_t>(a->MaxAttrValueSize)));
  a->ActualAttrValueSize = a->MaxAttrValueSize;
}

// The row as one text line (at most kInternalLineLimit bytes) for the tables that read
// this table's output.
void RouteRow(DP_Anchor* anchor, SourceEntry* source) {
  std::string line;
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
    std::string value;
    if (IsNumericType(a->AttrType)) {
      int32_t number = 0;
      if (a->ActualAttrValueSize == 2) {
        int16_t small = 0;
        memcpy(&small, a->AttrValue, sizeof small);
        number = small;
      } else {
        memcpy(&number, a->AttrValue, sizeof number);
      }
      value = std::to_string(number);
    } else {
      value.assign(a->AttrValue, static_cast<size_t>(a->ActualAttrValueSize));
    }
    if (a->AttrDelimiterEnd != nullptr && a->AttrDelimiterEndSize > 0) {
      if (NameIs(a, "Agent_Info") && a->AttrDelimiterEnd[0] == ' ')
        value += ";";
      else
        value.append(a->AttrDelimiterEnd, static_cast<size_t>(a->AttrDelimiterEndSize));
    }
    if (line.size() + value.size() > kInternalLineLimit) break;
    line += value;
  }
  QAVP_DispatchInternalOutput(anchor, source, source->pOwnTable->pIRB, line.data(),
                              static_cast<int32_t>(line.size()));
}

// Completes and sends the row; true when it was counted.
bool CompleteRow(Run& run, SNMPMonitorNodeEntry* agent, SourceEntry* source,
                 AttributeEntry* firstMib, int loaded) {
  bool skip = false;
  BSS1_GetLock(&source->SourceAttrLock);
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
    if (a->ActualAttrValueSize != 0 || IsDerived(a)) continue;
    if (a->KeyAttr != 0 && run.keyRequired) {
      SNMP_ERROR(monitor_trace,
                 "***** No MIB data returned for key attribute <%s> agent <%s>, skipping this "
                 "row...\n",
                 a->AttrName, agent->NodeName);
      skip = true;
      break;
    }
    if (a->AttrType == 'D' || a->AttrType == 'N') {
      a->AttrValue[0] = ' ';
      a->ActualAttrValueSize = 1;
    } else {
      memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize));
      a->ActualAttrValueSize = a->MaxAttrValueSize;
    }
  }
  BSS1_ReleaseLock(&source->SourceAttrLock);
  bool counted = false;
  if (!skip &&
      (source->UsingFilters == 0 || xdpudp::CheckAttributesPassFilters(run.anchor, source) != 0)) {
    if (run.table->pIRB != nullptr) RouteRow(run.anchor, source);
    bool ready = true;
    if (source->SMB != nullptr) {
      xdpudp::UpdateSummaryDataArray(run.anchor, source);
      ready = xdpudp::CheckDataSummaryReady(source) != 0;
    }
    if (loaded > 0) {
      counted = true;
      if (ready && run.table->TableName[0] != '~') {
        QAVP_UpdateSourceEntryState(source, QAVP_Output);
        QAVP_QueueAndWaitDCHstatus(run.anchor, run.process, source);
      }
    }
  }
  Hold hold(&source->SourceAttrLock);
  for (AttributeEntry* a = firstMib; a != nullptr; a = a->pNext) Clear(a);
  return counted;
}

// The rows of one agent.
void Walk(Run& run, SNMPMonitorNodeEntry* agent, SourceEntry* source) {
  const bool summary = source->SMB != nullptr;
  AttributeEntry* firstMib = FirstMibAttribute(source);
  run.instance[0] = '\0';
  run.rowsOfAgent = 0;
  for (bool firstRow = true; !run.Stop(); firstRow = false) {
    BSS1_GetLock(&source->SourceAttrLock);
    AttributeEntry* info = summary ? FindNamed(source, "Agent_Info") : source->pATR;
    AttributeEntry* name =
        summary ? FindNamed(source, "Agent_Name") : (info != nullptr ? info->pNext : nullptr);
    if (firstRow && info != nullptr && NameIs(info, "Agent_Info"))
      Store(info, "Input Only", strlen("Input Only"));
    if (firstRow && name != nullptr) {
      const std::string agentName = AgentName(agent->NodeName);
      Store(name, agentName.data(), agentName.size());
    }
    if (run.table->InternalInput != 0 || source->RedirectedSource != 0 || firstMib == nullptr) {
      BSS1_ReleaseLock(&source->SourceAttrLock);
      return;
    }
    if (run.tabular && !NextInstance(run, agent, firstMib)) {
      BSS1_ReleaseLock(&source->SourceAttrLock);
      return;
    }
    int loaded = 0;
    int32_t lastStatus = kNoSuchName;
    bool endWalk = false;
    for (AttributeEntry* a = firstMib; a != nullptr && !run.Stop(); a = a->pNext) {
      const bool hasOid = a->AttrOIDstring != nullptr && a->AttrOIDstring[0] != '\0';
      const bool invisibleRead =
          a->AttrAccessible == 0 && hasOid && !IsDerived(a) && source->UsingDerivedAttributes != 0;
      if ((a->AttrAccessible == 0 || IsDerived(a)) && !invisibleRead) continue;
      if (NameIs(a, "_LocalTimeStamp")) {
        FillTimeStamp(a);
        continue;
      }
      if (NameIs(a, "_DataSourceName")) {
        const char* sourceName = source->pSourceNodeName != nullptr ? source->pSourceNodeName : "";
        Store(a, sourceName, strlen(sourceName));
        continue;
      }
      if (summary && (SummaryOnlyName(a) || NameIs(a, "Agent_Info") || NameIs(a, "Agent_Name")))
        continue;
      if (NameIs(a, "_ObjectInstance") && !hasOid) {
        if (run.tabular) {
          const char* text = run.instance[0] == '.' ? run.instance + 1 : run.instance;
          Store(a, text, strlen(text));
          if (!IsNumericType(a->AttrType)) QAVP_ApplyAttributeEndDelimiter(a);
        }
        continue;
      }
      Answer answer = Answer::kEmpty;
      if (run.tabular && hasOid) {
        std::string text = std::string(a->AttrOIDstring) + run.instance;
        EncodedOid oid;
        if (text.size() >= kOidTextSize || !oid.Encode(text.c_str())) continue;
        answer = Get(run, agent, source, a, oid.data(), oid.length(), &lastStatus, &loaded);
      } else if (a->AttrOID != nullptr && a->AttrOIDsize > 0) {
        answer = Get(run, agent, source, a, reinterpret_cast<const uint8_t*>(a->AttrOID),
                     a->AttrOIDsize, &lastStatus, &loaded);
      } else {
        continue;
      }
      if (answer == Answer::kEndRow) break;
      if (answer == Answer::kEndWalk) {
        endWalk = true;
        break;
      }
    }
    BSS1_ReleaseLock(&source->SourceAttrLock);
    if (run.Stop()) return;
    if (CompleteRow(run, agent, source, firstMib, loaded)) {
      ++run.rowsOfAgent;
      if (run.tabular && run.rowsOfAgent % kRowsBeforePause == 0)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (!run.tabular || endWalk) return;
  }
}

void NoDataStatus(Run& run, SNMPMonitorNodeEntry* agent, SourceEntry* source) {
  if (!run.noDataStatuses || source->SMB != nullptr) return;
  const char* application = run.table->pAE != nullptr ? run.table->pAE->ApplName : "";
  if (run.rowsOfAgent > 0 && agent->MonitorNodeNoDataSend == 1) {
    QAVP_EnqueueNoDataStatus(agent->NodeName, application, run.table->TableName, 1);
    agent->MonitorNodeNoDataSend = 0;
  } else if (run.rowsOfAgent == 0 && agent->MonitorNodeNoDataSend == 0) {
    QAVP_EnqueueNoDataStatus(agent->NodeName, application, run.table->TableName, 0);
    agent->MonitorNodeNoDataSend = 1;
  }
}

// Each agent of a table with rate attributes keeps its own previous values.
void GiveAttributeCopies(Run& run, AttributeEntry* ownList) {
  if (run.table->TableIncludeRateType == 0) return;
  SourceEntry* source = run.table->pSE;
  AttributeEntry* current = source->pATR;
  source->pATR = ownList;
  std::lock_guard<std::mutex> hold(run.extension->SNMPMonitorNodeLock);
  for (SNMPMonitorNodeEntry* agent = run.extension->pSMNE; agent != nullptr; agent = agent->pNext)
    if (agent->pAttrEntry == nullptr) agent->pAttrEntry = QAVP_CreateCopySourceAttrs(source);
  source->pATR = current;
}

// Waits up to the interval; a start or stop request cuts the wait short. The worker's
// mutex is held only for the wait itself: the provider's end takes it under
// GlobalActionTaskLock to wake each worker, and a pass takes that lock.
void WaitInterval(Run& run, int seconds) {
  for (int waited = 0; waited < seconds && !run.Stop(); ++waited) {
    {
      std::lock_guard<std::mutex> hold(run.extension->SWKEparameterLock);
      if (run.extension->WakeUp != 0) {
        run.extension->WakeUp = 0;
        return;
      }
    }
    qth::pthread_mutex_lock(&run.worker->WorkerMutex);
    QAV0_ConditionTimedWait(&run.worker->WorkerCondition, &run.worker->WorkerMutex, 1);
    qth::pthread_mutex_unlock(&run.worker->WorkerMutex);
  }
}

// Whether the worker still has agents to poll. Starts and stops on other workers' threads
// change the list under its node lock, so even the look at its head takes that lock.
bool HasAgents(Run& run) {
  std::lock_guard<std::mutex> hold(run.extension->SNMPMonitorNodeLock);
  return run.extension->pSMNE != nullptr;
}

void ReadParameters(Run& run, int* count, int* interval) {
  std::lock_guard<std::mutex> hold(run.extension->SWKEparameterLock);
  *count = run.extension->ActionInterestCount;
  *interval = run.extension->Interval;
}

// Whether the monitor may end for want of requests or agents. A start handled on another
// worker's thread finds this worker under GlobalActionTaskLock and holds it (Users) until
// its request is counted and its agents added: with no hold out, the count and the agents
// looked at again under that lock are final, and the worker leaves the table so that no
// later start joins a monitor that has ended.
bool LeaveTable(Run& run) {
  Hold tasks(&run.anchor->GlobalActionTaskLock);
  if (run.extension->Users > 0) return false;
  int count = 0;
  int interval = 0;
  ReadParameters(run, &count, &interval);
  if (count > 0 && HasAgents(run)) return false;
  run.extension->LeftTable = 1;
  return true;
}

void FreeAttributeCopies(Run& run) {
  Hold interest(&run.anchor->GlobalNodeInterestLock);
  std::lock_guard<std::mutex> hold(run.extension->SNMPMonitorNodeLock);
  for (SNMPMonitorNodeEntry* agent = run.extension->pSMNE; agent != nullptr; agent = agent->pNext)
    for (AttributeEntry* a = agent->pAttrEntry; a != nullptr;) {
      AttributeEntry* next = a->pNext;
      QAVP_FreeAttributeEntry(a);
      a = next;
      if (a == nullptr) agent->pAttrEntry = nullptr;
    }
}

// The monitor's process entry and worker on the table's first source, or taken off it,
// under the application's table lock: the application's offline walks the sources under
// that lock and leaves an entry a monitor owns to the monitor.
void AttachMonitor(TableEntry* table, ProcessEntry* process, ActionWorkerTaskEntry* worker) {
  SourceEntry* first = table->pSE;
  ApplicationEntry* application = table->pAE;
  if (application != nullptr) BSS1_GetLock(&application->ApplTableLock);
  first->pOwnTask = process;
  first->pActionWorkerTask = worker;
  if (application != nullptr) BSS1_ReleaseLock(&application->ApplTableLock);
}

}  // namespace

void QAVP_SNMPmonitorMIBtable(DP_Anchor* anchor, ActionWorkerTaskEntry* worker) {
  SNMPWorkerTaskExtension* extension = worker != nullptr ? worker->pWorkerTaskExtension : nullptr;
  if (anchor == nullptr || extension == nullptr || extension->pSNMPmibGroup == nullptr ||
      extension->pSNMPmibGroup->pSE == nullptr)
    return;
  Run run{anchor, worker, extension, extension->pSNMPmibGroup, nullptr};
  run.keyRequired = YesSetting("QAVP_SNMP_KEYATTR_REQUIRED", false);
  const char* nodata = QAV0_GetEnv("QAVP_SNMP_MIBNODATA", nullptr);
  run.noDataStatuses = nodata == nullptr || (nodata[0] != 'N' && nodata[0] != 'n');
  if (!run.sockets.Open()) return;
  run.process = QAVP_InitializeProcessEntry(anchor);
  if (run.process == nullptr) return;

  SourceEntry* first = run.table->pSE;
  AttributeEntry* ownList = first->pATR;
  AttachMonitor(run.table, run.process, worker);
  AttributeEntry* firstMib = FirstMibAttribute(first);
  run.tabular = firstMib != nullptr && firstMib->AttrOID == nullptr;
  int count = 0;
  int interval = 0;
  ReadParameters(run, &count, &interval);
  const char* enterprise =
      extension->pSNMPmibAppl != nullptr && extension->pSNMPmibAppl->pEnterpriseName != nullptr
          ? extension->pSNMPmibAppl->pEnterpriseName
          : "";
  QAVP_SendDPlogMessage5(anchor, kStartLogMessage, enterprise, run.table->TableName, nullptr,
                         nullptr, nullptr);
  SNMP_NOTE(monitor_trace, "MIB monitor of <%s> started, %s table, interval %d\n",
            run.table->TableName, run.tabular ? "tabular" : "scalar", interval);

  while (!run.Stop() && worker->ActionWorkerStatus == AWbusy && (count > 0 || !LeaveTable(run))) {
    GiveAttributeCopies(run, ownList);
    bool lastRows = false;
    {
      std::lock_guard<std::mutex> hold(extension->SNMPMonitorNodeLock);
      for (SNMPMonitorNodeEntry* agent = extension->pSMNE; agent != nullptr && !run.Stop();
           agent = agent->pNext) {
        SourceEntry* source = ChooseSource(run.table, agent);
        {
          Hold attrs(&source->SourceAttrLock);
          if (source == first) {
            AttributeEntry* wanted = agent->pAttrEntry != nullptr ? agent->pAttrEntry : ownList;
            if (source->pATR != wanted) source->pATR = wanted;
          }
          for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) Clear(a);
        }
        Walk(run, agent, source);
        if (run.Stop()) break;
        NoDataStatus(run, agent, source);
        lastRows = run.rowsOfAgent > 0;
      }
    }
    if (run.Stop()) break;
    // The change flag is read under the interest lock its setters hold; the interest file
    // is rewritten after it, as its writer takes that lock itself.
    bool changed = false;
    {
      Hold interest(&anchor->GlobalNodeInterestLock);
      if (extension->pSMNE != nullptr) {
        char stamp[32] = {};
        QAV0_GetQuendalTime(stamp);
        if (lastRows || strcmp(extension->LastSampleStamp, kNoSample) != 0)
          snprintf(extension->LastSampleStamp, sizeof extension->LastSampleStamp, "%.16s", stamp);
        QAVP_UpdateMIBstatusToDCH(anchor, extension);
      } else {
        QAVP_DeleteMIBstatusFromDCH(anchor, extension);
      }
      changed = extension->ChangeFlag != 0;
    }
    if (changed) QAVP_UpdateMIBinterestExt(anchor);
    ReadParameters(run, &count, &interval);
    if ((count < 1 || !HasAgents(run)) && LeaveTable(run)) break;
    WaitInterval(run, interval);
    ReadParameters(run, &count, &interval);
  }

  // Nobody wants the table any more (its last start request stopped): the collection
  // leaves the collector's MIB status and the interest file, or a restarted provider
  // would take it up again. At the provider's end both stay for the next start.
  if (!run.Stop()) {
    bool changed = false;
    {
      Hold interest(&anchor->GlobalNodeInterestLock);
      if (extension->pSMNE == nullptr) QAVP_DeleteMIBstatusFromDCH(anchor, extension);
      changed = extension->ChangeFlag != 0;
    }
    if (changed) QAVP_UpdateMIBinterestExt(anchor);
  }
  QAVP_SendDPlogMessage5(anchor, kEndLogMessage, enterprise, run.table->TableName, nullptr, nullptr,
                         nullptr);
  SNMP_NOTE(monitor_trace, "MIB monitor of <%s> ended\n", run.table->TableName);
  {
    Hold attrs(&first->SourceAttrLock);
    first->pATR = ownList;
  }
  AttachMonitor(run.table, nullptr, nullptr);
  FreeAttributeCopies(run);
  // The run's entry was never chained nor counted among the provider's processes.
  QAVP_ReleaseProcessResources(nullptr, run.process);
}
