// The link's requests to the data collector: the exchange every request goes through and
// the register, online, offline, unregister, wait-for-action and name-list requests.
#include "xdpudp/collector_requests.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "qfn/bytes.h"
#include "runtime_settings.h"
#include "runtime_trace.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_messages.h"
#include "xdpudp/copies.h"
#include "xdpudp/data_field.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/host_handle.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/registration_message.h"
#include "xdpudp/release.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB requests_trace = {"collector_requests", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kBrokenPipeRetries = 300;
constexpr int kNameListBufferSize = 4096;

// Builds a request field by field; a field that does not fit marks the request failed.
class RequestWriter {
 public:
  RequestWriter(uint8_t* buffer, int32_t size) : message_(buffer), end_(buffer + size) {
    memset(buffer, 0, static_cast<size_t>(size));
    qfn::StoreBE32(buffer, 4);
  }
  template <typename... Values>
  void Add(int id, Values... values) {
    if (!ok_) return;
    int32_t written = QAV0_FormatDataField(message_, message_ + Length(), end_, id, values...);
    if (written < 0) ok_ = false;
  }
  void Short(int id, uint16_t value) { Add(id, static_cast<const void*>(&value)); }
  void Long(int id, uint32_t value) { Add(id, static_cast<const void*>(&value)); }
  void Text(int id, const char* text) {
    Add(id, static_cast<const void*>(text != nullptr ? text : ""));
  }
  int32_t Length() const { return static_cast<int32_t>(qfn::LoadBE32(message_)); }
  bool ok() const { return ok_; }
  uint8_t* message() { return message_; }

 private:
  uint8_t* message_;
  uint8_t* end_;
  bool ok_ = true;
};

int32_t Send(DCHcomm* comm, uint8_t* message, int32_t length) {
  if (comm->pTransport == nullptr || comm->pTransport->DCHsend == nullptr) {
    comm->IOstatus = ENOTCONN;
    return 0;
  }
  return comm->pTransport->DCHsend(comm, message, length);
}

// A request deadline set and passed.
bool PastRequestDeadline(const DCHcomm* comm) {
  return comm->RequestDeadline != std::chrono::steady_clock::time_point{} &&
         std::chrono::steady_clock::now() >= comm->RequestDeadline;
}

// Sends the request again while the collector asks for it, within a bound, so that a
// collector that never stops asking cannot hold the link.
void Exchange(DCHcomm* comm, uint8_t* message, int32_t length, int maxWaits,
              int32_t requestNumber) {
  for (int sends = 0;; ++sends) {
    comm->TransSeqNumb = requestNumber;
    QAVP_DCHsendAndReceive(length, message, comm, 0, maxWaits);
    if (comm->status != QAVP_DCH_SEND_AGAIN) return;
    if (sends + 1 >= xdpudp::kMaxSendAgain || PastRequestDeadline(comm)) {
      RUNTIME_ERROR(requests_trace,
                    "*** DCH asked %d times to send request %d again, request given up\n",
                    xdpudp::kMaxSendAgain, requestNumber);
      comm->status = QAVP_DCH_SEND_FAILED;
      return;
    }
  }
}

void SendFixed(DCHcomm* comm, RequestWriter& writer, int maxWaits, int32_t requestNumber,
               const char* what) {
  if (!writer.ok()) {
    RUNTIME_ERROR(requests_trace, "*** %s request does not fit the send buffer, not sent\n", what);
    comm->status = QAVP_DCH_SEND_FAILED;
    return;
  }
  Exchange(comm, writer.message(), writer.Length(), maxWaits, requestNumber);
}

const char* SourceName(const SourceEntry* source) {
  return source->pSourceNodeName != nullptr ? source->pSourceNodeName : "";
}

ApplicationEntry* ApplicationOf(const SourceEntry* source) {
  return source->pOwnTable != nullptr ? source->pOwnTable->pAE : nullptr;
}

// The end of one wait period (3 s) on, or the request deadline when that comes first.
BSS1_Time PeriodEnd(const DCHcomm* comm) {
  int64_t ms = comm->ReplyWaitPeriodMs.load();
  if (comm->RequestDeadline != std::chrono::steady_clock::time_point{}) {
    // Rounded up, so that a wait cut short by the deadline ends past it.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(comm->RequestDeadline -
                                                             std::chrono::steady_clock::now());
    ms = std::clamp<int64_t>(left.count() + 1, 0, ms);
  }
  BSS1_Time end{};
  BSS1_GetTime(&end);
  int64_t nanoseconds = end.nanoseconds + ms % 1000 * 1000000;
  end.seconds += static_cast<int32_t>(ms / 1000 + nanoseconds / 1000000000);
  end.nanoseconds = static_cast<uint32_t>(nanoseconds % 1000000000);
  return end;
}

// The provider's stop, or the link's own: no reply is waited for any longer, except in the
// link's sign-off, whose requests have their own total deadline.
bool StopAsked(const DCHcomm* comm) {
  const DP_Anchor* anchor = comm->pDPAB;
  if (anchor == nullptr || comm->RequestDeadline != std::chrono::steady_clock::time_point{})
    return false;
  if (anchor->ShutdownInProgress != 0 || anchor->JobTermination != 0) return true;
  const ProcessEntry* link = anchor->pDCHclientPE;
  return link != nullptr && link->ThreadControl == QAVP_SHUTDOWN_PROCESS;
}

void WaitForReply(DCHcomm* comm, int maxWaits) {
  for (int period = 0;; ++period) {
    BSS1_Time deadline = PeriodEnd(comm);
    if (!StopAsked(comm))
      qth::pthread_cond_timedwait(&comm->DCHClientSignalCondition, &comm->DCHClientSignalMutex,
                                  &deadline);
    BSS1_GetLock(&comm->HandleLock);
    bool answered = comm->ReceiveOutstanding == 0;
    bool stopped = !answered && StopAsked(comm);
    bool overdue = (maxWaits > 0 && period + 1 >= maxWaits) || PastRequestDeadline(comm);
    if (answered || overdue || stopped) {
      // No reply within the waits is no acceptance: the callers know what -2 means.
      if (stopped) {
        comm->status = QAVP_DCH_TIMED_OUT;
        RUNTIME_ERROR(requests_trace,
                      "*** Wait for the DCH reply to request %d ended by the %s DP's stop\n",
                      comm->TransSeqNumb, comm->pDPAB->DPtypeName);
      } else if (!answered) {
        comm->status = QAVP_DCH_TIMED_OUT;
        RUNTIME_ERROR(requests_trace, "*** No DCH reply to request %d within %d seconds\n",
                      comm->TransSeqNumb, maxWaits * comm->ReplyWaitPeriodMs.load() / 1000);
      }
      comm->ReceiveOutstanding = 0;
      BSS1_ReleaseLock(&comm->HandleLock);
      return;
    }
    BSS1_ReleaseLock(&comm->HandleLock);
  }
}

bool NonZeroPeer(const IOEntry* io) {
  if (io == nullptr) return false;
  if (io->sourceAddr.sin6_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&io->sourceAddr);
    return v4->sin_addr.s_addr != 0;
  }
  if (io->sourceAddr.sin6_family == AF_INET6) {
    for (uint8_t byte : io->sourceAddr.sin6_addr.s6_addr)
      if (byte != 0) return true;
  }
  return false;
}

std::string Formatted(const char* format, const char* a, int b, const char* c, int cLength) {
  char text[600];
  if (cLength >= 0)
    snprintf(text, sizeof text, format, a, cLength, c);
  else
    snprintf(text, sizeof text, format, a, b, c);
  return text;
}

int UpToDot(const char* name) {
  const char* dot = strchr(name, '.');
  return dot != nullptr ? static_cast<int>(dot - name) : static_cast<int>(strlen(name));
}

// The IPv4 text of a host name, or "" when it does not convert.
std::string IPv4Of(const char* name) {
  sockaddr_in6 address{};
  if (QAV0_ConvertNameToAddr(name, AF_INET, 0, reinterpret_cast<sockaddr*>(&address)) == 0)
    return "";
  if (address.sin6_family != AF_INET) return "";
  const char* text = QAV0_ntoa(reinterpret_cast<sockaddr*>(&address));
  return text != nullptr ? text : "";
}

const char* VexoHostname() {
  static const std::string value = [] {
    const char* v = xdpudp::ReadRuntimeSetting(xdpudp::settings::kVexoHostname);
    return std::string(v != nullptr ? v : "");
  }();
  return value.c_str();
}

// The HOSTADDR of dp_online: the source's own, its partner's, VEXO_HOSTNAME's, or empty.
std::string HostAddr(const SourceEntry* source) {
  if (source->pHostAddr != nullptr && source->pHostAddr[0] != '\0') return source->pHostAddr;
  IOEntry* io = source->pIOEntry;
  if (NonZeroPeer(io) && source->pHostInfo != nullptr && source->pHostInfo[0] != '\0') {
    sockaddr_in6 peer = io->sourceAddr;
    const char* text = QAV0_ntoa(reinterpret_cast<sockaddr*>(&peer));
    std::string address = text != nullptr ? text : "";
    int port = ntohs(peer.sin6_port);
    char* name = QAV0_ResolveAddressToName(address.c_str());
    std::string host;
    if (name == nullptr) {
      RUNTIME_ERROR(requests_trace, "Note: Address <%s> cannot be resolved to a hostname\n",
                    address.c_str());
      host = address;
    } else {
      host = name;
      QAV0_FreeStorage(&name);
    }
    return Formatted("ip:#%s[%d]<NM>%s</NM>", address.c_str(), port, host.c_str(), -1);
  }
  const char* vexo = VexoHostname();
  if (vexo[0] == '\0') return "";
  if (QAV0_IsThisAddressString(vexo) != 0) {
    char* name = QAV0_ResolveAddressToName(vexo);
    std::string host = name != nullptr ? name : "";
    QAV0_FreeStorage(&name);
    if (!host.empty() && host != vexo)
      return Formatted("ip:#%s[10000]<NM>%.*s</NM>", vexo, 0, host.c_str(), UpToDot(host.c_str()));
    RUNTIME_ERROR(requests_trace, "VEXO_HOSTNAME [%s] does not resolve to hostname\n", vexo);
    return Formatted("ip:#%s[10000]<NM>%s</NM>", vexo, 0, vexo, -1);
  }
  std::string address = IPv4Of(vexo);
  if (address.empty()) {
    char computer[32] = {};
    QAV0_GetLocalComputerName(computer);
    address = IPv4Of(computer);
  }
  if (address.empty()) return "";
  return Formatted("ip:#%s[10000]<NM>%.*s</NM>", address.c_str(), 0, vexo, UpToDot(vexo));
}

std::string HostInfo(const SourceEntry* source) {
  if (source->pHostInfo != nullptr && source->pHostInfo[0] != '\0') return source->pHostInfo;
  char system[128] = {};
  QAV0_GetLocalHostInfo(system, sizeof system);
  return std::string(system) + "~";
}

// The source whose handle the in-process collector numbers for this source.
SourceEntry* HandleSource(SourceEntry* source) {
  TableEntry* table = source->pOwnTable;
  SourceEntry* first = table != nullptr ? table->pSE : nullptr;
  if (first == nullptr || first == source) return source;
  if (source->SourceNameAssigned != 0 || table->MultipleSources != 0) return source;
  return first;
}

// Sources of one table that share a host handle are one node at the host: while another
// of them is online, an offline of one must neither tell the host the node went away nor
// free the number the others still send under. A parked copy's own source does not count.
bool AnotherSourceHoldsHandle(const SourceEntry* source) {
  const TableEntry* table = source->pOwnTable;
  if (table == nullptr) return false;
  for (const SourceEntry* s = table->pSE; s != nullptr; s = s->pNext) {
    if (s == source || s == source->CopySource || s->Handle != source->Handle) continue;
    int state = s->SourceState;
    if (state >= QAVP_Active && state <= QAVP_Reply) return true;
  }
  return false;
}

bool HandleIsLive(const DP_Anchor* anchor, uint32_t handle) {
  if (anchor == nullptr || handle == 0) return false;
  for (const GNXhandleEntry* entry = anchor->pFirstGNXhandle; entry != nullptr;
       entry = entry->pNext)
    if (entry->GNXhandle == handle) return true;
  return false;
}

void FreeRateLists(SourceEntry* source) {
  AttributeEntry* list = xdpudp::TakeKeyRateLists(source);
  while (list != nullptr) {
    AttributeEntry* nextList = list->pNextRate;
    while (list != nullptr) {
      AttributeEntry* next = list->pNext;
      QAVP_FreeAttributeEntry(list);
      list = next;
    }
    list = nextList;
  }
}

}  // namespace

namespace xdpudp {

int32_t MessageLength(const uint8_t* message) {
  return static_cast<int32_t>(qfn::LoadBE32(message));
}

}  // namespace xdpudp

void QAVP_DCHsendAndReceive(int32_t length, uint8_t* message, DCHcomm* comm, int noWait,
                            int maxWaits) {
  if (comm == nullptr) return;
  if (length <= 4 || message == nullptr) {
    RUNTIME_ERROR(requests_trace, "*** Invalid length of %d byte(s) in DCH send request %d\n",
                  length, comm->TransSeqNumb);
    comm->TransSeqNumb = 0;
    return;
  }
  int commType = comm->CommType;
  // Whether the send failed is known here: a reply may already have set the status by the
  // time the send returns.
  bool sentWhole = false;
  BSS1_GetLock(&comm->HandleLock);
  comm->ReceiveOutstanding = 1;
  for (int retries = 0;; ++retries) {
    comm->status = QAVP_DCH_OK;
    int32_t sent = Send(comm, message, length);
    if (sent >= length) {
      sentWhole = true;
      break;
    }
    comm->ReceiveOutstanding = 0;
    char text[64] = {};
    QAV0_GetCommStatusText(comm->IOstatus, text);
    if (comm->IOstatus == ECONNRESET) {
      BSS1_ReleaseLock(&comm->HandleLock);
      if (comm->pTransport->HandleDCHdisconnect != nullptr)
        comm->pTransport->HandleDCHdisconnect(comm);
      RUNTIME_ERROR(requests_trace,
                    "***** DP-to-DCH sending request %d, data length <%d>, socket %d, "
                    "communication error: %s, IOstatus: %d\n",
                    comm->TransSeqNumb, length, comm->socket, text, comm->IOstatus);
      comm->TransSeqNumb = 0;
      return;
    }
    if (comm->IOstatus != EPIPE) {
      comm->status = QAVP_DCH_SEND_FAILED;
      RUNTIME_ERROR(requests_trace,
                    "***** DP-to-DCH sending request %d, data length <%d>, socket %d, "
                    "communication error: %s, IOstatus: %d\n",
                    comm->TransSeqNumb, length, comm->socket, text, comm->IOstatus);
      break;
    }
    if (PastRequestDeadline(comm)) {
      comm->status = QAVP_DCH_SEND_FAILED;
      break;
    }
    if (retries >= kBrokenPipeRetries) {
      // The link ends, not the process: the next request connects again.
      RUNTIME_ERROR(requests_trace, "Error: DCH cannot send data; attempted maximum of %d times\n",
                    kBrokenPipeRetries);
      RUNTIME_ERROR(requests_trace,
                    "Possible cause: DP-to-DCH lost socket connectivity.  Closing the link\n");
      if (comm->socket > 0) {
        shutdown(comm->socket, SHUT_RDWR);
        close(comm->socket);
      }
      comm->socket = 0;
      comm->status = QAVP_DCH_CLOSED;
      break;
    }
    if (retries % 5 == 0) {
      RUNTIME_ERROR(requests_trace,
                    "***** DP-to-DCH sending request %d, sent data length <%d>;  communication "
                    "error: %s, IOstatus: %d\n",
                    comm->TransSeqNumb, sent, text, comm->IOstatus);
      BSS1_ReleaseLock(&comm->HandleLock);
      std::this_thread::yield();
      BSS1_Sleep(1);
      BSS1_GetLock(&comm->HandleLock);
    }
    comm->ReceiveOutstanding = 1;
  }
  BSS1_ReleaseLock(&comm->HandleLock);
  if (commType == QAVP_COMM_IN_PROCESS || noWait != 0 || !sentWhole) {
    BSS1_GetLock(&comm->HandleLock);
    comm->ReceiveOutstanding = 0;
    BSS1_ReleaseLock(&comm->HandleLock);
  } else {
    WaitForReply(comm, maxWaits);
  }
  comm->TransSeqNumb = 0;
}

void QAVP_DoDPregister(SourceEntry* source, DCHcomm* comm) {
  if (source == nullptr || comm == nullptr) return;
  comm->status = QAVP_DCH_SEND_FAILED;
  ApplicationEntry* application = ApplicationOf(source);
  uint8_t* message = QAVP_ConstructRegistrationBuffer(comm->pDPAB, application);
  if (message == nullptr) {
    if (application != nullptr && application->SNMPappl != 0) {
      RUNTIME_ERROR(requests_trace,
                    "Warning: setting DCHcomm status to OK for SNMP application <%s>\n",
                    application->ApplName);
      comm->status = QAVP_DCH_OK;
    }
    return;
  }
  Exchange(comm, message, xdpudp::MessageLength(message), xdpudp::kRegisterWaits,
           source->DCHrequest);
  QAV0_FreeStorage(&message);
}

void QAVP_DoDPonline(SourceEntry* source, DCHcomm* comm) {
  if (source == nullptr || comm == nullptr) return;
  TableEntry* table = source->pOwnTable;
  ApplicationEntry* application = ApplicationOf(source);
  RequestWriter writer(comm->SendBuffer, kDCHsendBufferSize);
  writer.Short(QAVP_FIELD_REQUEST_TYPE, QAVP_DP_ONLINE);
  writer.Text(QAVP_FIELD_APPL_NAME, application != nullptr ? application->ApplName : "");
  writer.Text(QAVP_FIELD_TABLE_NAME, table != nullptr ? table->TableName : "");
  writer.Text(QAVP_FIELD_SOURCE_NAME, SourceName(source));
  writer.Short(QAVP_FIELD_MULTIPLE_SOURCES, table != nullptr ? table->MultipleSources : 0);
  writer.Text(QAVP_FIELD_HOSTADDR, HostAddr(source).c_str());
  writer.Text(QAVP_FIELD_HOSTINFO, HostInfo(source).c_str());
  SendFixed(comm, writer, xdpudp::kOnlineWaits, source->DCHrequest, "dp_online");

  BSS1_GetLock(&comm->HandleLock);
  if (comm->status == QAVP_DCH_OK) {
    if (comm->CommType == QAVP_COMM_IN_PROCESS) {
      SourceEntry* numbered = HandleSource(source);
      auto allocate = QAVP_RowHooksTable().AllocateGNXhandleEntry;
      uint32_t handle = 0;
      if (numbered != source && HandleIsLive(comm->pDPAB, numbered->Handle)) {
        // The host knows the table as one node: keep the first source's entry.
        handle = numbered->Handle;
      } else if (allocate != nullptr) {
        handle = allocate(comm->pDPAB, application, table, numbered);
      } else {
        RUNTIME_ERROR(requests_trace, "*** No host handle table: source @%p gets no handle\n",
                      static_cast<void*>(source));
      }
      numbered->Handle = handle;
      // A source without a handle of its own sends its rows under the shared one; with 0
      // they would be accepted here and never reach the host.
      if (numbered != source && source->Handle == 0) source->Handle = handle;
    } else {
      source->Handle = comm->handle;
    }
  } else {
    RUNTIME_ERROR(requests_trace, "*** dp_online failed, status %d\n", comm->status);
  }
  BSS1_ReleaseLock(&comm->HandleLock);
}

void QAVP_DoDPoffline(SourceEntry* source, DCHcomm* comm) {
  if (comm == nullptr) return;
  if (source == nullptr) {
    RUNTIME_ERROR(requests_trace, "SourceEntry is NULL, unable to perform dp_offline request %d\n",
                  comm->TransSeqNumb);
    comm->status = QAVP_DCH_SEND_FAILED;
    return;
  }
  bool shared = source->Handle != 0 && comm->CommType == QAVP_COMM_IN_PROCESS &&
                AnotherSourceHoldsHandle(source);
  if (source->Handle == 0 || shared) {
    if (shared) {
      RUNTIME_DETAIL(requests_trace,
                     "dp_offline of SEptr @%p not sent: handle %u stays with another source of "
                     "its table\n",
                     static_cast<void*>(source), source->Handle);
      source->Handle = 0;
    }
    comm->status = QAVP_DCH_OK;
  } else {
    RequestWriter writer(comm->SendBuffer, kDCHsendBufferSize);
    writer.Short(QAVP_FIELD_REQUEST_TYPE, QAVP_DP_OFFLINE);
    writer.Long(QAVP_FIELD_HANDLE, source->Handle);
    SendFixed(comm, writer, xdpudp::kOfflineWaits, source->DCHrequest, "dp_offline");
  }
  const QAVP_RowHooks& hooks = QAVP_RowHooksTable();
  if (comm->status == QAVP_DCH_OK) {
    if (source->Handle != 0) {
      if (comm->CommType == QAVP_COMM_IN_PROCESS)
        QAVP_FreeGNXhandleEntry(comm->pDPAB, source->Handle);
      source->Handle = 0;
      // The sources routing fed from this one follow another output source next time.
      if (hooks.ClearIRBinputSource != nullptr) hooks.ClearIRBinputSource(comm->pDPAB, source);
    }
  } else {
    RUNTIME_ERROR(requests_trace, "*** dp_offline failed, status %d\n", comm->status);
  }
  {
    BSS1_GetLock(&source->SourceAttrLock);
    FreeRateLists(source);
    BSS1_ReleaseLock(&source->SourceAttrLock);
  }
  if (source->SMB != nullptr && hooks.ResetSummaryInterval != nullptr)
    hooks.ResetSummaryInterval(source);
  source->SummaryOutputActive = 0;
}

void QAVP_DoDPunregister(SourceEntry* source, DCHcomm* comm) {
  if (source == nullptr || comm == nullptr) return;
  ApplicationEntry* application = ApplicationOf(source);
  RequestWriter writer(comm->SendBuffer, kDCHsendBufferSize);
  writer.Short(QAVP_FIELD_REQUEST_TYPE, QAVP_DP_UNREGISTER);
  writer.Text(QAVP_FIELD_APPL_NAME, application != nullptr ? application->ApplName : "");
  SendFixed(comm, writer, xdpudp::kUnregisterWaits, source->DCHrequest, "dp_unregister");
}

void QAVP_DoDPwaitForAction(SourceEntry* source, DCHcomm* comm, int kind) {
  if (source == nullptr || comm == nullptr) return;
  RequestWriter writer(comm->SendBuffer, kDCHsendBufferSize);
  writer.Short(QAVP_FIELD_REQUEST_TYPE, QAVP_DP_WAIT_FOR_ACTION);
  writer.Short(QAVP_FIELD_ACTION_KIND, static_cast<uint16_t>(kind));
  writer.Text(QAVP_FIELD_SOURCE_NAME, SourceName(source));
  SendFixed(comm, writer, xdpudp::kWaitForActionWaits, source->DCHrequest, "dp_waitForAction");
}

void QAVP_GetApplNameList(DP_Anchor* anchor) {
  if (anchor == nullptr) return;
  DCHcomm* comm = anchor->CommHandle;
  if (comm == nullptr) {
    RUNTIME_ERROR(requests_trace, "****Error: CommHandle has not been assigned for pDPAB @%p\n",
                  static_cast<void*>(anchor));
    return;
  }
  auto* buffer = static_cast<uint8_t*>(QAV0_GetStorage(kNameListBufferSize));
  if (buffer == nullptr) return;
  RequestWriter writer(buffer, kNameListBufferSize);
  writer.Short(QAVP_FIELD_REQUEST_TYPE, QAVP_DP_APPL_NAME_LIST);
  writer.Text(QAVP_FIELD_SOURCE_NAME, anchor->DPtypeName);
  if (writer.ok()) QAVP_DCHsendAndReceive(writer.Length(), buffer, comm, 1, 0);
  QAV0_FreeStorage(&buffer);
}

int32_t QAVP_ComputeDCHbufferSize(SourceEntry* source) {
  if (source == nullptr) return 1024;
  int64_t size = 32;
  BSS1_GetLock(&source->SourceAttrLock);
  bool summary = source->SMB != nullptr;
  for (AttributeEntry* a = summary ? source->pSummaryATR : source->pATR; a != nullptr;
       a = summary ? a->pNextSummary : a->pNext)
    size +=
        static_cast<int64_t>(a->MaxAttrValueSize) + static_cast<int64_t>(strlen(a->AttrName)) + 12;
  BSS1_ReleaseLock(&source->SourceAttrLock);
  if (size < 1024) size = 1024;
  if (size > INT32_MAX) size = INT32_MAX;
  return static_cast<int32_t>(size);
}
