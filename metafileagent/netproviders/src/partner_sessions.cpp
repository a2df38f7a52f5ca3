// Partner sessions of the socket server: which I/O entry a partner's data belongs to, the
// association record a new partner names its metafile with, the sources made for
// partners, TCP connections and their first read, and the naming of partner sources.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "qfn/path.h"
#include "socket_server_state.h"
#include "socket_support.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/attribute_order.h"
#include "xdpudp/codepage.h"
#include "xdpudp/compiler.h"
#include "xdpudp/copies.h"
#include "xdpudp/entries.h"
#include "xdpudp/files.h"
#include "xdpudp/lookups.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/release.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/socket_provider.h"
#include "xdpudp/socket_records.h"
#include "xdpudp/trace_component.h"

namespace {

// Ties each socket partner to an I/O entry and its source. A UDP datagram is matched against known
// entries first, and failing that its association record names a metafile on whose table a source
// is found or made. A TCP connection is accepted into state.pending, and ProcessFirstRead later
// binds it to an entry, names the source, acknowledges the data and brings the source online. Both
// ways share LoadPartnerMetafile, LookUpPartner and SourceForNewPartner. The chains are walked
// under their locks, and a session is claimed under the entry's EntryLock.
RAS1_EPB sessions_trace = {"partner_sessions", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

using namespace xdpudp::sock;

// The EBCDIC code page the model gives an EBCDIC partner's source.
constexpr const char* kEbcdicCodepage = "IBM-037";

// The port stays in network byte order, as the entries hold it, so values are compared raw and go
// through ntohs just for messages.
uint16_t Port(const sockaddr_in6& address) { return address.sin6_port; }

bool SameText(const std::string& a, const char* b) {
  return b != nullptr && strcasecmp(a.c_str(), b) == 0;
}

// The partner matches the I/O entry's address: the same numeric text, or the host name
// the metafile gave for the entry is the partner's whole name (its domain may follow):
// "web" is not "webserver1".
bool AddressMatches(DP_Anchor* anchor, IOEntry* io, const sockaddr_in6& partner,
                    const std::string& partnerText, bool waitForName) {
  // The numeric comparison comes first because it needs no name lookup; a family of 0 means the
  // entry has no address yet.
  if (io->sourceAddr.sin6_family != 0 && AddressText(io->sourceAddr) == partnerText) return true;
  SourceEntry* source = io->pSSE;
  const char* given = source != nullptr ? source->pSourceString : nullptr;
  // A source string that is itself a numeric address was settled by the comparison above and is
  // not tried as a host name.
  if (given == nullptr || QAV0_IsThisAddressString(given) != QAV_NOT_ADDRESS) return false;
  // Whatever follows a bracket is cut off before the comparison, so "db1.lab[5000]" is compared as
  // "db1.lab".
  std::string host(given, strcspn(given, "["));
  std::optional<std::string> name = PartnerHostName(anchor, partner, waitForName);
  if (!name.has_value() || name->empty()) return false;
  // The partner's name comes without its domain. A given "db1.lab" matches the partner "db1"
  // because a dot follows the first three characters, while "db10" does not.
  return SameText(host, name->c_str()) ||
         (host.size() > name->size() && host[name->size()] == '.' &&
          strncasecmp(host.c_str(), name->c_str(), name->size()) == 0);
}

int SourcesOf(TableEntry* table) {
  LockHold hold(&table->TableSourceLock);
  int count = 0;
  for (SourceEntry* s = table->pSE; s != nullptr; s = s->pNext) ++count;
  return count;
}

// A socket source for the partner on the table, Ready, or null.
IOEntry* MakeSocketSource(xdpudp::sock::SocketServerState& state, TableEntry* table,
                          const std::string& name, bool translate) {
  // The cap counts every source on the table, those from the metafile included, and is tested
  // before anything is allocated.
  if (SourcesOf(table) >= kMaxPartnerSources) {
    SOCK_ERROR(sessions_trace, "*** table <%s> takes no more than %d partner sources\n",
               table->TableName, kMaxPartnerSources);
    return nullptr;
  }
  SourceEntry* source =
      QAVP_InitializeSourceEntry(state.anchor, table, "SOCK", name.c_str(), nullptr, nullptr);
  if (source == nullptr || source->pIOEntry == nullptr) {
    SOCK_ERROR(sessions_trace, "*** unable to initialize socket source <%s> for table <%s>\n",
               name.c_str(), table->TableName);
    return nullptr;
  }
  {
    LockHold hold(&table->EntryLock);
    ++table->SourceCount;
    // Each partner is a node of its own at the collector.
    table->MultipleSources = 1;
  }
  // The table's definition is brought up to date with the added source before that source is
  // marked Ready.
  QAVP_CheckCopySourceAttributes(table, table->pSE);
  QAVP_CompleteSummaryTableDefinition(state.anchor, table, 0, 0);
  QAVP_ConstructAttributeOrderLinkList(nullptr, table, 0);
  QAVP_UpdateSourceEntryState(source, QAVP_Ready);
  source->CodeTransRequired = translate ? 1 : 0;
  // A code page the source already has is kept; the default fills in for a missing or empty one.
  if (translate && (source->pCodepage == nullptr || *source->pCodepage == '\0')) {
    QAV0_FreeStorage(&source->pCodepage);
    source->pCodepage = CopyText(kEbcdicCodepage);
  }
  return source->pIOEntry;
}

// The metafile an association record names, loaded or found; null when the name leads
// out of the metafile directory or the metafile cannot be compiled.
ApplicationEntry* LoadPartnerMetafile(DP_Anchor* anchor, const std::string& name,
                                      bool* loadedHere) {
  *loadedHere = false;
  std::string directory;
  if (anchor->MetaPath != nullptr) {
    directory = anchor->MetaPath;
  } else {
    char* work = QAV0_ConstructFullyQualifiedName(nullptr, "");
    if (work != nullptr) directory = work;
    QAV0_FreeStorage(&work);
  }
  // A partner names a metafile of the metafile directory, never a path elsewhere nor an
  // in-memory metafile text.
  std::string native = qfn::NativePath(name);
  // The name comes from the partner, so it is checked before any lookup or load. An empty name,
  // and a directory that could not be determined, are refused too.
  if (name.empty() || name[0] == '&' || directory.empty() ||
      !qfn::ResolveUnder(native, directory, nullptr)) {
    SOCK_ERROR(sessions_trace, "*** metafile name <%s> is not in the metafile directory\n",
               name.c_str());
    return nullptr;
  }
  std::string path = directory + (directory.back() == '/' ? "" : "/") + native;
  // An application may be registered under its full path or under the name as given, so both are
  // tried before compiling.
  ApplicationEntry* existing = QAVP_CheckApplicationExistence(anchor, path.c_str());
  if (existing == nullptr) existing = QAVP_CheckApplicationExistence(anchor, name.c_str());
  // An application found here may serve other partners; loadedHere stays false so that a later
  // failure does not release it.
  if (existing != nullptr) return existing;
  int reason = 0;
  int already = 0;
  ApplicationEntry* application =
      QAVP_ConstructApplDataModel(anchor, name.c_str(), -1, 0, &reason, &already, 1);
  *loadedHere = application != nullptr && already == 0;
  return application;
}

// A new partner's source on the application's only table, else on its first table whose
// routing has an output table.
IOEntry* SourceForNewPartner(SocketServerState& state, ApplicationEntry* application,
                             const std::string& name, bool translate, TableEntry** tried) {
  TableEntry* table = application->pTE;
  // This return does not touch *tried, so callers start it at null.
  if (table == nullptr) return nullptr;
  if (table->pNext != nullptr) {
    table = nullptr;
    for (TableEntry* t = application->pTE; t != nullptr; t = t->pNext)
      if (t->pIRB != nullptr && t->pIRB->pOutputTable != nullptr) {
        table = t;
        break;
      }
  }
  *tried = table;
  // A null result has two meanings, told apart by *tried: null there means that no table could be
  // chosen, otherwise making the source on that table failed.
  return table != nullptr ? MakeSocketSource(state, table, name, translate) : nullptr;
}

void SendLog(DP_Anchor* anchor, int number, const char* a, const char* b, const char* c,
             const char* d, SourceEntry* source) {
  QAVP_SendDPlogMessage(anchor, number, a, b, c, d, source);
}

// Zero and negative values are ignored, which makes the -1 that ProcessFirstRead leaves behind
// harmless.
void CloseConnection(int socket) {
  if (socket > 0) close(socket);
}

}  // namespace

IOEntry* QAVP_LookUpPartnerByAddr(const sockaddr_in6* partner, BSS1_Lock* chainLock, IOEntry* first,
                                  ApplicationEntry* application) {
  // With a null anchor PartnerHostName finds no cache, so entries match by numeric address alone.
  return xdpudp::sock::LookUpPartner(nullptr, partner, chainLock, first, application);
}

namespace xdpudp::sock {

// Searches either one application's tables or, without an application, the whole chain from first.
// The application search also accepts a match by host name; the chain search compares numeric
// addresses and ranks its matches by port.
IOEntry* LookUpPartner(DP_Anchor* anchor, const sockaddr_in6* partner, BSS1_Lock* chainLock,
                       IOEntry* first, ApplicationEntry* application, bool waitForNames) {
  if (partner == nullptr) return nullptr;
  std::string text = AddressText(*partner);
  if (application != nullptr) {
    // The table lock is taken before each source lock, and both are held while names are compared.
    // A caller that passes waitForNames as false avoids a resolver wait under them.
    LockHold hold(&application->ApplTableLock);
    for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
      LockHold sources(&table->TableSourceLock);
      for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext) {
        IOEntry* io = source->pIOEntry;
        if (io == nullptr || io->IOtype != QAVP_SOURCE_SOCK ||
            !AddressMatches(anchor, io, *partner, text, waitForNames))
          continue;
        // An entry with a fixed port or an open session belongs to one port. If its session came
        // from port 5000, a partner on port 5001 is passed over, while an idle entry without a
        // port takes either.
        bool portBound = io->SourcePortSpec != 0 || io->sock != 0 || io->FlowEnable != 0;
        if (portBound && Port(*partner) != io->SourcePortSpec &&
            Port(*partner) != io->sourceAddr.sin6_port)
          continue;
        return io;
      }
    }
    return nullptr;
  }
  LockHold hold(chainLock);
  IOEntry* exact = nullptr;
  IOEntry* candidate = nullptr;
  IOEntry* free = nullptr;
  int candidates = 0;
  for (IOEntry* io = first; io != nullptr && exact == nullptr; io = io->pNextOfType) {
    if (io->sourceAddr.sin6_family == 0 || AddressText(io->sourceAddr) != text) continue;
    // An entry with a fixed port matches on that port or not at all; it is neither a candidate nor
    // free for a partner on another one.
    if (io->SourcePortSpec != 0) {
      if (io->SourcePortSpec == Port(*partner)) exact = io;
      continue;
    }
    // Without a fixed port, the port of the entry's last known address marks it as this partner's.
    if (io->sourceAddr.sin6_port != 0 && io->sourceAddr.sin6_port == Port(*partner)) {
      candidate = io;
      ++candidates;
    } else if (free == nullptr && io->sock == 0 && io->FlowEnable == 0) {
      // The first idle entry of the address is remembered but used just when no entry matches the
      // port.
      free = io;
    }
  }
  if (exact != nullptr) return exact;
  if (candidates == 1) return candidate;
  // Two entries with the same address and port cannot be told apart, so the partner gets none of
  // them.
  if (candidates > 1) {
    SOCK_ERROR(sessions_trace,
               "*****Error: More than one IO Entry found for exact address %s[%d]\n", text.c_str(),
               ntohs(Port(*partner)));
    return nullptr;
  }
  // Taking an idle entry marks its table as having several sources, and the lookup itself does
  // this, before any session is bound.
  if (free != nullptr && free->pSSE != nullptr && free->pSSE->pOwnTable != nullptr)
    free->pSSE->pOwnTable->MultipleSources = 1;
  return free;
}

void LogPartnerMessage(DP_Anchor* anchor, int number, const char* kind, SourceEntry* source,
                       const sockaddr_in6& partner, bool addressForName) {
  TableEntry* table = source != nullptr ? source->pOwnTable : nullptr;
  if (table == nullptr || table->pAE == nullptr) return;
  std::string text = AddressText(partner);
  std::optional<std::string> host = PartnerHostName(anchor, partner);
  // Without a host name the message is dropped, unless the caller accepts the numeric address in
  // its place.
  if (!host && !addressForName) return;
  std::string name = host.value_or(text);
  std::string port = std::to_string(ntohs(partner.sin6_port));
  // The two forms order their inserts differently: with a kind it leads and the numeric address is
  // left out, without one the address follows the name.
  if (kind != nullptr)
    QAVP_SendDPlogMessage5(anchor, number, kind, name.c_str(), port.c_str(), table->pAE->ApplName,
                           table->TableName);
  else
    QAVP_SendDPlogMessage5(anchor, number, name.c_str(), text.c_str(), port.c_str(),
                           table->pAE->ApplName, table->TableName);
}

// A table whose name begins with a tilde is invisible. The search starts behind the given table,
// and null in gives null out.
TableEntry* NextVisibleTable(TableEntry* invisible) {
  for (TableEntry* t = invisible != nullptr ? invisible->pNext : nullptr; t != nullptr;
       t = t->pNext)
    if (t->TableName[0] != '~') return t;
  return nullptr;
}

void StartRouting(DP_Anchor* anchor, SourceEntry* source, bool withType) {
  TableEntry* table = source->pOwnTable;
  if (table == nullptr || table->pIRB == nullptr) return;
  const QAVP_RowHooks& rows = QAVP_RowHooksTable();
  // Both hooks are tested before the first call, so routing is not dispatched without its
  // dependent sources being activated. The type hook further down is optional.
  if (rows.DispatchInternalOutput == nullptr || rows.SetDependentSourceActive == nullptr) {
    SOCK_ERROR(sessions_trace, "*** the row path is not available; routing of <%s> not started\n",
               table->TableName);
    return;
  }
  rows.DispatchInternalOutput(anchor, source, table->pIRB, nullptr, 0);
  rows.SetDependentSourceActive(table, source);
  if (withType && rows.SetDependentSourceType != nullptr)
    rows.SetDependentSourceType(table, source, QAVP_SOURCE_SOCK);
}

// Builds the source's node name from the instance name and the partner's host name, or its numeric
// address when there is no host name. A name assigned otherwise is kept, and for UDP so is one
// already bound to a partner.
void NameSourceForPartner(SocketServerState& state, SourceEntry* source,
                          const sockaddr_in6& partner, bool tcp) {
  if (source == nullptr || source->SourceNameAssigned != 0) return;
  if (!tcp && source->PartnerNameBound != 0) return;
  std::string prefix =
      state.anchor->InstanceName[0] != '\0' ? std::string(state.anchor->InstanceName) + "_" : "";
  // The host name is fetched before the lock is taken, because the resolver may keep this thread
  // waiting.
  std::optional<std::string> host = PartnerHostName(state.anchor, partner);
  std::string name;
  LockHold hold(&source->EntryLock);
  bool setName = source->SockSetSource != 0;
  bool hasName = source->pSourceNodeName != nullptr && *source->pSourceNodeName != '\0';
  if (host) {
    if (!prefix.empty()) {
      // A TCP partner that names its own source keeps the name it has. Otherwise instance "prod"
      // and host "web1" give "prod_web1".
      if (tcp && setName && hasName) return;
      name = prefix + *host;
    } else {
      // Without an instance prefix, a self-named source is kept once its original name is
      // recorded; TCP also asks for a current name.
      bool keep = setName && source->pOriginalSourceNodeName != nullptr && (!tcp || hasName);
      if (keep) return;
      name = *host;
    }
  } else {
    // Dots in the address become hyphens: under instance "prod", a.b.c.d gives "prod_a-b-c-d". For
    // TCP the dotted form is first saved as the original name, if none is recorded.
    name = prefix + AddressText(partner);
    if (tcp && name.find('.') != std::string::npos && source->pOriginalSourceNodeName == nullptr)
      source->pOriginalSourceNodeName = CopyText(name);
    for (char& c : name)
      if (c == '.') c = '-';
  }
  // The new name is copied before the old one is freed, so a failed copy leaves the source with
  // its former name.
  char* copy = CopyText(name);
  if (copy == nullptr) return;
  QAV0_FreeStorage(&source->pSourceNodeName);
  source->pSourceNodeName = copy;
  source->SourceStringSize = static_cast<int32_t>(name.size());
}

// Finds an entry for a datagram without loading a metafile or making a source. An association
// record narrows the search to its application if that is loaded; other data, or an application
// not loaded, searches the whole socket chain.
IOEntry* FindUDPpartner(SocketServerState& state, const sockaddr_in6& partner, const char* data,
                        int length, bool waitForNames) {
  DP_Anchor* anchor = state.anchor;
  ApplicationEntry* application = nullptr;
  if (length > 2 && StartsWith(data, length, "//") && !IsInBandRecord(data, length, true)) {
    std::string name = UdpAssociationName(data, length);
    char* full = QAV0_ConstructFullyQualifiedName(anchor->MetaPath, name.c_str());
    if (full != nullptr) application = QAVP_CheckApplicationExistence(anchor, full);
    QAV0_FreeStorage(&full);
    if (application == nullptr) application = QAVP_CheckApplicationExistence(anchor, name.c_str());
  }
  IOEntry* io = LookUpPartner(anchor, &partner, &anchor->GlobalSockIOLock, anchor->pFirstSockIO,
                              application, waitForNames);
  // An entry with a dynamic source is reported as unknown, which sends CheckExistUDPpartner on to
  // its association record checks.
  return io != nullptr && io->pSSE != nullptr && io->pSSE->DynamicSource == 0 ? io : nullptr;
}

IOEntry* CheckExistUDPpartner(SocketServerState& state, const sockaddr_in6& partner,
                              int /*listenSocket*/, const char* data, int length) {
  if (IOEntry* known = FindUDPpartner(state, partner, data, length, true)) return known;
  DP_Anchor* anchor = state.anchor;
  std::string copy(data, static_cast<size_t>(length));
  ApplicationEntry* application = nullptr;
  IOEntry* io = nullptr;
  std::string text = AddressText(partner);
  bool ebcdic = BeginsWithEbcdicSlashes(copy.data(), length);
  bool slashes = length >= 2 && copy.compare(0, 2, "//") == 0;
  // A partner not yet known must begin with an association record, in ASCII or EBCDIC. Plain data
  // and in-band records are refused before anything is loaded.
  if ((!slashes && !ebcdic) || IsInBandRecord(copy.data(), length, false)) {
    std::optional<std::string> host = PartnerHostName(anchor, partner);
    if (host) SendLog(anchor, 56, "UDP", host->c_str(), nullptr, nullptr, nullptr);
    SOCK_ERROR(sessions_trace,
               "*** New UDP connection from %s rejected. No Explicit Application Association "
               "record found in received data <%.*s>\n",
               text.c_str(), length < 64 ? length : 64, copy.c_str());
    return nullptr;
  }
  if (ebcdic) {
    // The converter may clear one byte beyond the capacity it is given, hence the extra byte
    // behind the text.
    std::vector<char> area(copy.begin(), copy.end());
    area.push_back('\0');
    int converted =
        QAVP_ConvertBufferToLocal(kEbcdicCodepage, nullptr, area.data(), length, length);
    copy.assign(area.data(), static_cast<size_t>(converted));
  }
  std::string name = UdpAssociationName(copy.data(), static_cast<int>(copy.size()));
  bool loadedHere = false;
  application = LoadPartnerMetafile(anchor, name, &loadedHere);
  if (application == nullptr) {
    std::optional<std::string> host = PartnerHostName(anchor, partner);
    if (host) SendLog(anchor, 30, "UDP", host->c_str(), copy.c_str(), nullptr, nullptr);
    SOCK_ERROR(sessions_trace, "*** Invalid metafile name <%s>\n", name.c_str());
    return nullptr;
  }
  // With the metafile loaded, the search is repeated within its tables, so a source defined there
  // for this partner is used before a new one is made.
  io =
      LookUpPartner(anchor, &partner, &anchor->GlobalSockIOLock, anchor->pFirstSockIO, application);
  if (io != nullptr && io->pSSE != nullptr && io->pSSE->SourceType == QAVP_SOURCE_SOCK) {
    // The flag follows the present record, so a partner that changes between ASCII and EBCDIC is
    // read correctly from here on.
    io->pSSE->CodeTransRequired = ebcdic ? 1 : 0;
    return io;
  }
  TableEntry* table = nullptr;
  io = SourceForNewPartner(state, application, text, ebcdic, &table);
  if (table == nullptr || io == nullptr) {
    std::optional<std::string> host = PartnerHostName(anchor, partner);
    if (host)
      SendLog(anchor, 29, host->c_str(), application->ApplName, host->c_str(), nullptr, nullptr);
    SOCK_ERROR(sessions_trace, "*** dynamic inbound data definition error for %s\n", text.c_str());
    // An application loaded by this call is released again when it offered no table to try; one
    // found loaded stays.
    if (loadedHere && table == nullptr) QAVP_ReleaseApplResources(anchor, application, 0);
    return nullptr;
  }
  return io;
}

// Returns true when a connection was taken from the listen queue, even if it was then refused, and
// false when accept gave none.
bool AcceptTCPconnection(SocketServerState& state, int listenSocket) {
  sockaddr_in6 partner{};
  socklen_t length = sizeof partner;
  int socket = accept4(listenSocket, reinterpret_cast<sockaddr*>(&partner), &length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (socket < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      SOCK_ERROR(sessions_trace, "***** Accept for TCP socket %d failed, errno %d\n", listenSocket,
                 errno);
    return false;
  }
  // One read set of 512 sockets serves the listen sockets, the wake-up, the sessions and
  // the connections waiting for their first read.
  int inUse = 0;
  {
    // The sessions are counted anew for each connection by walking the chain under its lock, so no
    // separate counter has to be kept in step.
    LockHold hold(&state.anchor->GlobalSockIOLock);
    for (IOEntry* io = state.anchor->pFirstSockIO; io != nullptr; io = io->pNextOfType)
      if (io->TCPconnection != 0 && io->sock != 0) ++inUse;
  }
  // Connections still waiting for their first read hold a socket as well, so they count beside the
  // sessions; the final 1 is the connection just accepted.
  if (inUse + static_cast<int>(state.pending.size()) + QAV_SERVER_SLOTS + 1 >=
      QAV_SOCKET_SET_SIZE) {
    SOCK_ERROR(sessions_trace, "***** TCP connection from %s refused: the read set is full\n",
               AddressText(partner).c_str());
    close(socket);
    return true;
  }
  PendingConnection pending;
  pending.socket = socket;
  pending.partner = partner;
  // Without an application this searches the whole chain. The result may be null, and
  // ProcessFirstRead then depends on an association record in the first read.
  pending.found = LookUpPartner(state.anchor, &partner, &state.anchor->GlobalSockIOLock,
                                state.anchor->pFirstSockIO, nullptr);
  pending.deadline = std::chrono::steady_clock::now() + kFirstReadWait;
  state.pending.push_back(pending);
  return true;
}

// Decides by the first bytes whose connection this is, binds the socket to an entry and starts the
// source. The data buffer is changed in place and needs room for kMaxSocketRecord bytes and a
// terminator, since conversion and the cut after the last record both write there.
void ProcessFirstRead(SocketServerState& state, PendingConnection& pending, char* data,
                      int length) {
  DP_Anchor* anchor = state.anchor;
  const sockaddr_in6& partner = pending.partner;
  std::string text = AddressText(partner);
  IOEntry* found = pending.found;
  IOEntry* io = nullptr;
  bool translate = false;
  int dataOffset = 0;
  int dataLength = 0;
  bool loadedHere = false;
  ApplicationEntry* application = nullptr;

  bool slashes = length >= 2 && data[0] == '/' && data[1] == '/';
  bool ebcdic = BeginsWithEbcdicSlashes(data, length);
  if (length > 0 && (slashes || ebcdic) && !IsInBandRecord(data, length, true)) {
    translate = ebcdic;
    // The conversion is done in place and byte for byte, so the offset and length taken from the
    // record afterwards apply to this same buffer.
    if (ebcdic) QAV0_ConvertEBCDICtoASCII(data, length);
    TcpAssociation record = SplitTcpAssociation(data, length);
    dataOffset = record.dataOffset;
    dataLength = record.dataLength;
    application = LoadPartnerMetafile(anchor, record.name, &loadedHere);
    if (application == nullptr) {
      std::optional<std::string> host = PartnerHostName(anchor, partner);
      if (host) SendLog(anchor, 30, "TCP", host->c_str(), data, nullptr, nullptr);
      SOCK_ERROR(sessions_trace, "*** Invalid data definition file name %s\n", record.name.c_str());
    } else {
      io = LookUpPartner(anchor, &partner, &anchor->GlobalSockIOLock, anchor->pFirstSockIO,
                         application);
      if (io == nullptr) {
        std::optional<std::string> host = PartnerHostName(anchor, partner);
        // With a single table the source is named by host name when there is one; with several
        // tables the numeric address is used.
        std::string name = application->pTE != nullptr && application->pTE->pNext == nullptr
                               ? host.value_or(text)
                               : text;
        TableEntry* table = nullptr;
        io = SourceForNewPartner(state, application, name, translate, &table);
        // A null table tells that none could be chosen. If a source cannot be made on one of the
        // tables the loop stops, and the connection uses the last entry that was made.
        if (io == nullptr && table == nullptr && application->pTE != nullptr) {
          // Several tables and none routes: one source on every table, in order.
          for (TableEntry* t = application->pTE; t != nullptr; t = t->pNext) {
            IOEntry* made = MakeSocketSource(state, t, host.value_or(text), translate);
            if (made == nullptr) break;
            io = made;
          }
        }
        if (io == nullptr) {
          if (host)
            SendLog(anchor, 23, host->c_str(), application->ApplName, host->c_str(), nullptr,
                    nullptr);
          SOCK_ERROR(sessions_trace, "*** dynamic inbound data definition error for %s\n",
                     text.c_str());
          if (loadedHere) QAVP_ReleaseApplResources(anchor, application, 0);
        }
      }
    }
  } else if (found != nullptr) {
    // Data for a known partner: the whole read.
    translate = found->pSSE != nullptr && found->pSSE->CodeTransRequired != 0;
    if (translate)
      length = QAVP_ConvertBufferToLocal(kEbcdicCodepage, nullptr, data, length,
                                         xdpudp::kMaxSocketRecord);
    io = found;
    dataOffset = 0;
    dataLength = length;
  } else {
    std::optional<std::string> host = PartnerHostName(anchor, partner);
    if (host) {
      if (length > 0) SendLog(anchor, 56, "TCP", host->c_str(), nullptr, nullptr, nullptr);
      SendLog(anchor, 22, host->c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    SOCK_ERROR(sessions_trace,
               "***** TCP dynamic inbound connection rejected from <%s>, no explicit metafile "
               "named\n",
               text.c_str());
    CloseConnection(pending.socket);
    return;
  }
  // An association record that led to no entry does not cost a known partner its connection: the
  // entry found at accept time is used, and the whole read counts as data.
  if (io == nullptr && found != nullptr) {
    io = found;
    dataOffset = 0;
    dataLength = length;
  }
  if (io == nullptr || io->pSSE == nullptr) {
    SOCK_ERROR(sessions_trace,
               "*** TCP connection abandoned. Unable to initialize IO entry. Possibly missing "
               "SOURCE statement for connection partner or metafile not loaded.\n");
    CloseConnection(pending.socket);
    return;
  }
  {
    // The test for a live session and the claim of the entry happen under one hold, so a command
    // sender cannot see a half-set session.
    LockHold hold(&io->EntryLock);
    if (io->sock != 0 && io->FlowEnable != 0) {
      SOCK_ERROR(sessions_trace, "*** %s already has a session; new connection closed\n",
                 text.c_str());
      CloseConnection(pending.socket);
      return;
    }
    DropBacklogOf(state, io);
    io->sock = static_cast<uint32_t>(pending.socket);
    io->TCPconnection = 1;
    io->FlowEnable = 1;
    io->sourceAddr = partner;
    io->ReceiveSize = xdpudp::kMaxSocketRecord;
    // Acknowledgement numbers start afresh with each session.
    io->AckSequenceNumber = 0;
    io->InitialSockInput = 1;
    // The first read is the session's first: its line ends tell how the partner ends
    // its records.
    io->UsingNewlineTerminator =
        length > 0 && (memchr(data, '\n', static_cast<size_t>(length)) != nullptr ||
                       memchr(data, '\r', static_cast<size_t>(length)) != nullptr)
            ? 1
            : 0;
    // The remains of an unfinished record from an earlier session must go before the first read is
    // assembled, or they would be joined to it.
    xdpudp::ClearPartialRecord(io);
    if (io->pCurrentSource == nullptr) io->pCurrentSource = io->pSSE;
  }
  // The entry owns the socket from here on; -1 keeps the pending record from closing it as well.
  pending.socket = -1;
  SourceEntry* source = io->pSSE;
  source->pOwnTask = state.entry;
  // Data without leading slashes says nothing about the code page, so the flag from earlier stays.
  if (slashes || ebcdic) source->CodeTransRequired = translate ? 1 : 0;
  NameSourceForPartner(state, source, partner, true);
  // The acknowledgement needs the socket, the reset sequence number and the translation flag set
  // above. It counts the data behind the association record, so a record sent alone is not
  // acknowledged.
  if (dataLength > 0) QAVP_SendReceivedDataAck(io, dataLength);
  LogPartnerMessage(anchor, 21, nullptr, source, partner, true);

  TableEntry* table = source->pOwnTable;
  char* rest = data + dataOffset;
  // The first read's data are a read of the session like any other: a record it does
  // not finish waits for the next read.
  if (dataLength > 0) {
    xdpudp::AssembledRead read = xdpudp::AssembleNewlineRecords(io, rest, dataLength);
    rest += read.offset;
    dataLength = read.length;
    // After assembly the length covers what can be processed now, and the terminator cuts the text
    // there.
    rest[dataLength] = '\0';
  }
  // An invisible table with routing goes straight to Input without the wait for an online status,
  // provided that a visible table follows it.
  if (table != nullptr && table->TableName[0] == '~' && table->pIRB != nullptr) {
    TableEntry* visible = NextVisibleTable(table);
    if (visible == nullptr) {
      SOCK_ERROR(sessions_trace,
                 "*** dp_online failed for invisible table associated with source %s\n",
                 text.c_str());
      return;
    }
    QAVP_UpdateSourceEntryState(source, QAVP_Input);
    StartRouting(anchor, source, true);
    if (dataLength > 0)
      xdpudp::ProcessSockRequestByState(anchor, state.entry, io, dataLength, rest);
    return;
  }
  // A source that the partner names itself is not brought online here; its data still go through
  // the request step.
  if (source->SockSetSource != 0) {
    SOCK_DETAIL(sessions_trace, "Note: deferring online processing for source <%s> table <%s>\n",
                source->pSourceNodeName != nullptr ? source->pSourceNodeName : "",
                table != nullptr ? table->TableName : "");
    if (dataLength > 0)
      xdpudp::ProcessSockRequestByState(anchor, state.entry, io, dataLength, rest);
    return;
  }
  // A source already in Input, as after a reconnect, skips the online step and its routing is not
  // started twice.
  if (!QAVP_CheckSourceState(source, QAVP_Input)) {
    // The order matters: Ready is set before the status is queued and waited for, the source must
    // come back Active, and then it moves to Input and its routing starts.
    QAVP_UpdateSourceEntryState(source, QAVP_Ready);
    QAVP_QueueAndWaitDCHstatus(anchor, state.entry, source);
    if (!QAVP_CheckSourceState(source, QAVP_Active)) {
      SOCK_ERROR(sessions_trace, "*** dp_online failed for %s\n", text.c_str());
      return;
    }
    QAVP_UpdateSourceEntryState(source, QAVP_Input);
    StartRouting(anchor, source, false);
  }
  // Records are handed on last, once the source is in Input.
  if (dataLength > 0) HandOnRecords(state, io, rest, dataLength);
}

}  // namespace xdpudp::sock
