// Admission of API partners: a UDP partner's first request must be a begin input that
// names a known application and table, a TCP partner gets a source of its own when it
// connects, and the sources made for partners are bounded per anchor.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "api_server_state.h"
#include "socket_server_state.h"
#include "socket_support.h"
#include "xdpudp/anchor.h"
#include "xdpudp/api_protocol.h"
#include "xdpudp/api_provider.h"
#include "xdpudp/attribute_order.h"
#include "xdpudp/codepage.h"
#include "xdpudp/copies.h"
#include "xdpudp/entries.h"
#include "xdpudp/lookups.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/socket_provider.h"
#include "xdpudp/socket_records.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB admission_trace = {"api_admission", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

using xdpudp::sock::AddressText;
using xdpudp::sock::LockHold;
using xdpudp::sock::PartnerHostName;
namespace api = xdpudp::api;

int CountPartnerSources(DP_Anchor* anchor) {
  LockHold chain(&anchor->GlobalBaseIOLock);
  int count = 0;
  for (IOEntry* io = anchor->pFirstBaseIO; io != nullptr; io = io->pNextOfType)
    if (io->pSSE != nullptr && io->pSSE->APIpartnerSource != 0) ++count;
  return count;
}

// The source's attributes from the first source of its table that has some.
void CopyTableAttributes(DP_Anchor* anchor, TableEntry* table, SourceEntry* source) {
  SourceEntry* model = nullptr;
  {
    LockHold hold(&table->TableSourceLock);
    for (SourceEntry* s = table->pSE; s != nullptr && model == nullptr; s = s->pNext)
      if (s != source && s->pATR != nullptr) model = s;
  }
  if (model == nullptr) return;
  QAVP_CheckCopySourceAttributes(table, model);
  QAVP_CompleteSummaryTableDefinition(anchor, table, 0, 0);
  QAVP_ConstructAttributeOrderLinkList(nullptr, table, 0);
}

// The source a new partner's begin input takes on the table: a free API source of the
// metafile (one whose name override, if any, is the name given), else a new one.
SourceEntry* ChooseSource(DP_Anchor* anchor, TableEntry* table, const std::string& name) {
  {
    LockHold hold(&table->TableSourceLock);
    for (SourceEntry* s = table->pSE; s != nullptr; s = s->pNext) {
      if (s->SourceType != QAVP_SOURCE_BASE || s->DynamicSource != 0) continue;
      if (!QAVP_CheckSourceState(s, QAVP_Initial) && !QAVP_CheckSourceState(s, QAVP_Ready))
        continue;
      if (s->pIOEntry == nullptr || s->pIOEntry->FlowEnable != 0) continue;
      if (!name.empty() && s->APInameOverride != 0 &&
          (s->pSourceNodeName == nullptr || strcasecmp(s->pSourceNodeName, name.c_str()) != 0))
        continue;
      return s;
    }
  }
  return api::MakePartnerSource(anchor, table);
}

void Reply(DP_Anchor* anchor, int socket, const sockaddr_in6& partner, int status) {
  QAVP_SendAPIreply(anchor, socket, &partner, status, nullptr, 0);
}

}  // namespace

namespace xdpudp::api {

std::string UdpSenderKey(int listenSocket, const sockaddr_in6& partner) {
  return "u" + std::to_string(listenSocket) + "/" + AddressText(partner) + "/" +
         std::to_string(ntohs(partner.sin6_port));
}

std::string TcpSenderKey(int connection) { return "t" + std::to_string(connection); }

SourceEntry* MakePartnerSource(DP_Anchor* anchor, TableEntry* table) {
  if (CountPartnerSources(anchor) >= kMaxPartnerSources) {
    SOCK_ERROR(admission_trace, "*** %d API partner sources exist already; no further one made\n",
               kMaxPartnerSources);
    return nullptr;
  }
  SourceEntry* source =
      QAVP_InitializeSourceEntry(anchor, table, "BASE", nullptr, nullptr, nullptr);
  if (source == nullptr || source->pIOEntry == nullptr) {
    SOCK_ERROR(admission_trace, "*** dp_OpenSession failed. SourceEntry initialization error\n");
    return nullptr;
  }
  source->DynamicSource = 1;
  source->APIpartnerSource = 1;
  return source;
}

void NameApiSource(DP_Anchor* anchor, SourceEntry* source, const sockaddr_in6& partner) {
  if (source == nullptr || source->SourceNameAssigned != 0 || source->APInameOverride != 0) return;
  std::string prefix =
      anchor->InstanceName[0] != '\0' ? std::string(anchor->InstanceName) + "_" : "";
  std::optional<std::string> host = PartnerHostName(anchor, partner);
  std::string name;
  if (host) {
    name = prefix + *host;
  } else {
    name = prefix + AddressText(partner);
    for (char& c : name)
      if (c == '.') c = '-';
  }
  char* copy = xdpudp::sock::CopyText(name);
  if (copy == nullptr) return;
  LockHold hold(&source->EntryLock);
  QAV0_FreeStorage(&source->pSourceNodeName);
  source->pSourceNodeName = copy;
  source->SourceStringSize = static_cast<int32_t>(name.size());
}

IOEntry* CheckExistAPIpartner(ApiServerState& state, const sockaddr_in6& partner, int listenSocket,
                              const char* data, int length, int* status) {
  DP_Anchor* anchor = state.anchor;
  *status = 0;
  IOEntry* io = xdpudp::sock::LookUpPartner(anchor, &partner, &anchor->GlobalBaseIOLock,
                                            anchor->pFirstBaseIO, nullptr);
  // A partner's own dynamic source serves it while its session is open.
  if (io != nullptr && io->pSSE != nullptr &&
      (io->pSSE->DynamicSource == 0 || (io->sock != 0 && io->FlowEnable != 0)))
    return io;
  std::string text = AddressText(partner);
  if (!QAVP_ValidateAPIversion(data, length)) {
    *status = kWrongVersion;
    SOCK_ERROR(admission_trace, "*** API request rejected from %s[%d], incorrect version <%.*s>\n",
               text.c_str(), ntohs(partner.sin6_port), length < 10 ? length : 10, data);
    return nullptr;
  }
  std::vector<char> copy(data, data + length);
  copy.push_back('\0');
  char* parameters = nullptr;
  if (!QAVP_ValidateAPIrequest(anchor, "BGNINP", copy.data(), length, &parameters)) {
    *status = kSequenceError;
    SOCK_ERROR(admission_trace,
               "*** API request rejected, sequence error %d, did not receive expected "
               "dp_BeginInput API\n",
               kSequenceError);
    Reply(anchor, listenSocket, partner, *status);
    return nullptr;
  }
  BeginInput begin = ParseBeginInput(Parameters(copy.data(), length));
  ApplicationEntry* application =
      begin.application.empty()
          ? nullptr
          : QAVP_LocateApplicationByName(anchor, begin.application.c_str(),
                                         static_cast<int>(begin.application.size()));
  TableEntry* table = nullptr;
  if (application == nullptr) {
    *status = kUnknownApplication;
  } else {
    table = begin.table.empty() ? nullptr
                                : QAVP_LocateTableByName(application, begin.table.c_str(),
                                                         static_cast<int>(begin.table.size()));
    if (table == nullptr) *status = kUnknownTable;
  }
  SourceEntry* source = nullptr;
  if (table != nullptr) {
    source = ChooseSource(anchor, table, begin.source);
    if (source == nullptr) {
      *status = kNoSourceEntry;
      SOCK_ERROR(admission_trace, "*** no API source could be set up for %s; status 53\n",
                 text.c_str());
    }
  }
  if (source != nullptr) {
    if (source->pATR == nullptr) CopyTableAttributes(anchor, table, source);
    {
      LockHold hold(&table->EntryLock);
      ++table->SourceCount;
    }
    QAVP_UpdateSourceEntryState(source, QAVP_Ready);
    source->APInameOverride = 0;
    if (!begin.source.empty()) {
      if (!QAV0_IsSourceASCII(begin.source.data(), static_cast<int>(begin.source.size()))) {
        SOCK_ERROR(admission_trace,
                   "*** Non-ASCII source name <%s> is invalid. API source name not changed.\n",
                   begin.source.c_str());
        *status = kSourceNameNotAscii;
      } else if (char* name = xdpudp::sock::CopyText(begin.source)) {
        LockHold hold(&source->EntryLock);
        QAV0_FreeStorage(&source->pSourceNodeName);
        source->pSourceNodeName = name;
        source->SourceStringSize = static_cast<int32_t>(begin.source.size());
        source->APInameOverride = 1;
        source->DynamicSource = 0;
      }
    }
  }
  if (*status != 0) {
    Reply(anchor, listenSocket, partner, *status);
    if (source != nullptr && source->DynamicSource != 0) {
      // The source made for a refused partner is not kept.
      {
        LockHold hold(&table->TableSourceLock);
        for (SourceEntry** link = &table->pSE; *link != nullptr; link = &(*link)->pNext)
          if (*link == source) {
            *link = source->pNext;
            break;
          }
      }
      {
        LockHold hold(&table->EntryLock);
        --table->SourceCount;
      }
      xdpudp::ReleaseSourceEntry(anchor, source);
    }
    return nullptr;
  }
  return source->pIOEntry;
}

IOEntry* AdmitTCPconnection(ApiServerState& state, int socket, const sockaddr_in6& partner) {
  DP_Anchor* anchor = state.anchor;
  std::string text = AddressText(partner);
  IOEntry* io = xdpudp::sock::LookUpPartner(anchor, &partner, &anchor->GlobalBaseIOLock,
                                            anchor->pFirstBaseIO, nullptr);
  if (io == nullptr) {
    SourceEntry* source = MakePartnerSource(anchor, nullptr);
    if (source != nullptr) io = source->pIOEntry;
    if (std::optional<std::string> host = PartnerHostName(anchor, partner))
      QAVP_SendDPlogMessage(anchor, 25, host->c_str(), nullptr, nullptr, nullptr, nullptr);
  }
  if (io == nullptr || io->pSSE == nullptr) {
    SOCK_ERROR(admission_trace,
               "*** TCP connection abandoned. Unable to initialize IO entry. Possibly missing "
               "SOURCE statement for connection partner or metafile not loaded.\n");
    close(socket);
    return nullptr;
  }
  {
    LockHold hold(&io->EntryLock);
    if (io->sock != 0 && io->FlowEnable != 0) {
      SOCK_ERROR(admission_trace, "*** %s already has a session; new connection closed\n",
                 text.c_str());
      close(socket);
      return nullptr;
    }
    io->sock = static_cast<uint32_t>(socket);
    io->TCPconnection = 1;
    io->FlowEnable = 1;
    io->InitialSockInput = 1;
    io->sourceAddr = partner;
    io->ReceiveSize = xdpudp::kMaxSocketRecord;
    io->AckSequenceNumber = 0;
    io->RequestCount = 0;
    if (io->pCurrentSource == nullptr) io->pCurrentSource = io->pSSE;
  }
  SourceEntry* source = io->pSSE;
  source->pOwnTask = state.entry;
  NameApiSource(anchor, source, partner);
  QAVP_UpdateSourceEntryState(source, QAVP_Connected);
  return io;
}

}  // namespace xdpudp::api
