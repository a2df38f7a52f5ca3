/*
 * Carries one export from its data source to the warehouse proxy and waits for the proxy's
 * verdict. routeExportRequest opens the source, creates the request at the proxy, sends the rows
 * buffer by buffer, destroys the request and closes the source. Calls to the proxy for an export
 * go through CallProxy, which brackets them with the use of a shared connection. The final status
 * comes back on another path: DeliverPostStatus finds the export by its client handle in a table
 * and wakes it. A second list of live clients lets the shutdown wake them too.
 */
#include "export_client.h"

#include <sys/random.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <map>
#include <random>

#include "client_calls.h"
#include "client_state.h"
#include "clock.h"
#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qrp/lb.h"
#include "qys/settings.h"

namespace qyslink {

namespace {

// Every live export client, for the shutdown; its flag once set stays set.
struct ExportList {
  // Guards clients. The shutdown notifies under it and the destructor removes under it, so a
  // client cannot go away while it is being notified.
  std::mutex mutex;
  std::list<JQDataExporterClient*> clients;
  // Atomic so that exports can poll it before a call without taking the mutex.
  std::atomic<bool> shutdown{false};
};
ExportList& Exports() {
  // Allocated once and never deleted, so that clients destroyed late in the process still find a
  // valid list and mutex.
  static ExportList* list = new ExportList();
  return *list;
}

// Exports that wait for their posted status, by client handle. A handle is drawn at
// random for each export and resolves only while its export waits; the lock is held
// while a post is delivered, and an export leaves the table under it before it goes.
struct WaitingExports {
  std::mutex mutex;
  // Does not own the clients; an entry lives from just before the final buffer is sent until the
  // wait for the status is over.
  std::map<uint32_t, JQDataExporterClient*> byHandle;
};
WaitingExports& Waiting() {
  static WaitingExports* table = new WaitingExports();
  return *table;
}

// Zero is kept to mean "no handle drawn", which the destructor tests, so a drawn 0 becomes 1. A
// short or failed getrandom falls back to random_device.
uint32_t DrawClientHandle() {
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, 0) != sizeof value) value = std::random_device{}();
  return value != 0 ? value : 1;
}

// The network address (host part) of a socket address.
std::vector<uint8_t> HostOf(const uint8_t* address, uint32_t length) {
  // An empty result means failure. DeliverPostStatus depends on this: it refuses an empty caller
  // address, so two failed conversions never count as equal hosts.
  uint8_t net[128] = {};
  uint32_t netLength = sizeof net;
  status__t st = 0;
  socket__inq_netaddr(address, length, net, &netLength, &st);
  if (st != 0 || netLength > sizeof net) return {};
  return std::vector<uint8_t>(net, net + netLength);
}

std::string AddressText(const uint8_t* address, uint32_t length) {
  char host[128] = {};
  uint32_t hostLength = sizeof host;
  uint32_t port = 0;
  status__t st = 0;
  socket__to_numeric_name(address, length, host, &hostLength, &port, &st);
  if (st != 0) return {};
  char family[32] = {};
  uint32_t familyLength = sizeof family;
  uint16_t f = 0;
  std::memcpy(&f, address, sizeof f);
  socket__family_to_name(f, family, &familyLength, &st);
  if (st != 0) return {};
  // The numeric name may carry the family and a "#" before the address.
  std::string numeric(host, strnlen(host, std::min<size_t>(hostLength, sizeof host)));
  // Only a single colon is taken as the end of a family prefix. A text with two or more, such as
  // "fe80::1", is an address in itself and stays whole.
  size_t colon = numeric.find(':');
  if (colon != std::string::npos && numeric.find(':', colon + 1) == std::string::npos)
    numeric.erase(0, colon + 1);
  if (!numeric.empty() && numeric[0] == '#') numeric.erase(0, 1);
  return std::string(family, strnlen(family, std::min<size_t>(familyLength, sizeof family))) + ":" +
         numeric + "[" + std::to_string(port) + "]";
}

// Passing null for %s is undefined, so the traces print an empty string instead.
const char* Text(const char* s) { return s ? s : ""; }

}  // namespace

// Touching the list here creates it before the first client registers.
void initJQDataExporterClient() { Exports(); }

void shutdownJQDataExporterClient() {
  RAS1_DECLARE("QYS");
  ExportList& list = Exports();
  std::lock_guard<std::mutex> hold(list.mutex);
  // Set before the clients are notified: an export that is between calls then stops at its next
  // check of the flag, and one that is already waiting is woken by the post.
  list.shutdown.store(true);
  RAS1_TRACE(RAS1_FLOW, "%u objects on shutdown list", static_cast<unsigned>(list.clients.size()));
  for (JQDataExporterClient* client : list.clients) client->Shutdown();
}

bool ClientShutdownStarted() { return Exports().shutdown.load(); }

JQDataExporterClient::JQDataExporterClient(int32_t type, JQExporterParameters* parameters)
    : JQDataExporterCommon(type, parameters) {
  // A configured time-out below kMinStatusTimeout is raised to it. Without parameters or global
  // settings the member keeps its initial value.
  if (parameters != nullptr && TheGlobalParms != nullptr)
    statusTimeout_ = std::max(kMinStatusTimeout, TheGlobalParms->getClientStatusTimeout());
  routeAddressList_.reset(JQRPCAddressList::CreateSocketList());
  notifyAddressList_.reset(JQRPCAddressList::CreateSocketList());
  ExportList& list = Exports();
  // Registered last, when the members that a shutdown touches have been constructed.
  std::lock_guard<std::mutex> hold(list.mutex);
  list.clients.push_back(this);
}

JQDataExporterClient::~JQDataExporterClient() {
  RAS1_DECLARE("QYS");
  {
    ExportList& list = Exports();
    std::lock_guard<std::mutex> hold(list.mutex);
    // Leaving the list comes first and under its mutex, so a shutdown in progress finishes with
    // this object before the rest of it is taken down.
    list.clients.remove(this);
  }
  {
    // Taken before the handle goes, so that no post is being delivered to this object.
    WaitingExports& waiting = Waiting();
    std::lock_guard<std::mutex> hold(waiting.mutex);
    if (clientHandle_ != 0) waiting.byHandle.erase(clientHandle_);
  }
  if (use_.handle != nullptr) {
    RAS1_TRACE(RAS1_DETAIL, "Freeing rpc handle 0x%p", use_.handle);
    status__t st = 0;
    rpc__free_handle(use_.handle, &st);
  }
}

JQXCode JQDataExporterClient::Error(JQXCode code, const char* text, int line) {
  return setError(code, JQX_Error, "JQDataExporterClient", line, text);
}

// The route is chosen in this order: the caller's text, the well-known address if that mode is on,
// else a keyword that resolveServerAddress interprets. The other arguments are stored only when
// not null, so a later call can leave earlier values in place.
JQXCode JQDataExporterClient::specifyRouteParameters(const char* route, const char* ipSocket,
                                                     const char* localLBHost,
                                                     const char* localHalvexName,
                                                     const char* originnode) {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_FLOW,
             "Input parms: route = <%s>, ipSocket = <%s>, originnode = <%s>, localLBHost = <%s>, "
             "localHalvexName = <%s>",
             Text(route), Text(ipSocket), Text(originnode), Text(localLBHost), Text(localHalvexName));
  if (route != nullptr && *route != '\0') {
    routeNode_ = route;
  } else if (WellKnownMode()) {
    char buffer[500] = {};
    int status = JQRPCAddressList::GetWellKnownExporterAddress(buffer, sizeof buffer);
    // Returns before the notify socket and the other names are stored, so a failed call leaves
    // those as they were.
    if (status != 0) {
      RAS1_TRACE(RAS1_ERROR, "Can't determine well known route address, status %d", status);
      return static_cast<JQXCode>(status);
    }
    // An empty address is no error here; if routeNode_ is still empty when the export runs,
    // routeExportRequest refuses it.
    if (buffer[0] != '\0') {
      routeNode_ = buffer;
      if (routeAddressList_) routeAddressList_->AddUsingAddressList(buffer, true);
      RAS1_TRACE(RAS1_FLOW, "routeNode using well known addr %s", routeNode_.c_str());
    }
  } else {
    routeNode_ = (parameters_ != nullptr && (parameters_->getOptions() & kParmLookup)) ? "*LOOKUP"
                                                                                    : "*NOVEM";
    RAS1_TRACE(RAS1_FLOW, "Using default routeNode %s", routeNode_.c_str());
  }
  if (ipSocket != nullptr) {
    notifySocket_ = ipSocket;
    if (notifyAddressList_) {
      // The list parses a copy, so the caller's string is left alone.
      std::string copy = ipSocket;
      notifyAddressList_->AddUsingAddressList(copy.data(), false);
    }
  }
  if (localLBHost != nullptr) localLBHost_ = localLBHost;
  if (localHalvexName != nullptr) localHalvexName_ = localHalvexName;
  if (originnode != nullptr) originnode_ = originnode;
  return 0;
}

// Once the source is open, every path below reaches source->close, whatever failed in between. The
// proxy's request is destroyed only if it was created. rows receives the count also when the
// export fails.
JQXCode JQDataExporterClient::routeExportRequest(JQDataSource* source, int32_t exportType,
                                                 int32_t* rows) {
  RAS1_DECLARE("QYS");
  source_ = source;
  type_ = exportType;
  rowsExported_ = 0;
  if (source != nullptr) {
    specifyTarget(source->getObjectName(), source->getApplName(), source->getTableName());
    // The source's origin node is only a fallback for one given through specifyRouteParameters.
    if (originnode_.empty() && *source->getOriginnode()) originnode_ = source->getOriginnode();
  }
  // A null source ends here with JQX_InvalidParameter, which is why the code after this block may
  // use source unchecked.
  JQXCode status = source ? source->open(&schema_) : JQX_InvalidParameter;
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR,
               "sourceObject open() failed, status = %d, for object <%s> table %s appl %s", status,
               object_.c_str(), table_.c_str(), appl_.c_str());
    *rows = 0;
    return status;
  }
  // The schema's output row of the exporter's own gives the layout of the rows in the
  // buffers and holds the columns that are converted one by one before they are copied.
  if (schema_ != nullptr && row_.empty()) {
    // Done once per object; a further export finds row_ filled and keeps the same buffer and
    // binding.
    row_.assign(kRowBufferSize + 1, 0);
    schema_->bindOutputColumns(row_.data());
  }
  // The checks run from cheap to costly. The row length test also protects routeData, which
  // divides the buffer size by that length: it must be at least 1, and at most one buffer so that
  // a buffer holds at least one row.
  if (schema_ == nullptr || schema_->getPropertyCount() < 1) {
    status = JQX_NoProperties;
    RAS1_TRACE(RAS1_ERROR,
               "No Valid Property Names found! Export for object <%s> (table %s appl %s) failed, "
               "status = %d",
               object_.c_str(), table_.c_str(), appl_.c_str(), status);
  } else if (routeNode_.empty()) {
    status = JQX_InvalidParameter;
    RAS1_TRACE(RAS1_ERROR,
               "routeNode is NULL! Export for object <%s> (table %s appl %s) failed, status = %d",
               object_.c_str(), table_.c_str(), appl_.c_str(), status);
  } else if (schema_->getOutputRowLength() < 1 ||
             schema_->getOutputRowLength() > static_cast<int32_t>(kRowBufferSize)) {
    // A row that does not fit one buffer is refused before anything reaches the proxy.
    status = JQX_InvalidParameter;
    RAS1_TRACE(RAS1_ERROR, "rowSize value %d is invalid! Unable to continue export, object %s!",
               schema_->getOutputRowLength(), object_.c_str());
  } else if ((status = createRouteRequest()) != 0) {
    RAS1_TRACE(RAS1_ERROR,
               "Export for object <%s> (table %s appl %s) failed in createRouteRequest, Status = "
               "%d.  ",
               object_.c_str(), table_.c_str(), appl_.c_str(), status);
  } else {
    status = routeData();
    if (status == QYS_STATUS_NO_ROWS)
      RAS1_TRACE(RAS1_FLOW, "No rows to export for object %s (table %s appl %s), status %d",
                 object_.c_str(), table_.c_str(), appl_.c_str(), status);
    else if (status != 0)
      RAS1_TRACE(RAS1_ERROR, "Export Request  for object %s  (table %s appl %s) failed with status %d  ",
                 object_.c_str(), table_.c_str(), appl_.c_str(), status);
    else
      RAS1_TRACE(RAS1_FLOW, "Export request for object %s table %s appl %s), %d rows, is successful.",
                 object_.c_str(), table_.c_str(), appl_.c_str(), rowsExported_);
    // The result is dropped on purpose of the order of errors: the status of routeData is the one
    // that tells the caller how the export went.
    destroyRouteRequest();
  }
  // The source sees the raw status, QYS_STATUS_NO_ROWS included, before that is turned into
  // success for the caller. A close error shows only if the export itself was fine: no rows and a
  // close status of 5 give 5, while a failed send hides the 5.
  JQXCode closeStatus = source->close(status);
  if (status == QYS_STATUS_NO_ROWS) status = 0;
  if (status == 0) status = closeStatus;
  *rows = rowsExported_;
  return status;
}

// Fills routeAddressList_ and succeeds as soon as it holds one address, even if a step on the way
// failed. A host for the local lookup is tried first; routeNode_ is considered only while the list
// is still empty.
uint32_t JQDataExporterClient::resolveServerAddress() {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_FLOW, "Resolving routeNode %s", routeNode_.c_str());
  if (!routeAddressList_) {
    RAS1_TRACE(RAS1_ERROR, "JQRPCAddressList object not available.\n");
    return JQX_NoMemory;
  }
  JQXCode status = 0;
  if (!localLBHost_.empty()) {
    RAS1_TRACE(RAS1_FLOW, "Local lookup requested: %s\n", localLBHost_.c_str());
    uint8_t address[104] = {};
    uint32_t length = sizeof address;
    status__t st = 0;
    // Cut to 99 characters before the runtime resolves it.
    std::string host = localLBHost_.substr(0, 99);
    socket__from_name(0, host.c_str(), static_cast<uint32_t>(host.size()), 0, address, &length, &st);
    if (st != 0) {
      RAS1_TRACE(RAS1_ERROR, "socket__from_name(%08lX): %s\n", static_cast<unsigned long>(st),
                 host.c_str());
      status = JQX_RPCError;
    } else {
      status = resolveServerUsingLB(address, length);
    }
  }
  if (routeAddressList_->count() == 0 && !routeNode_.empty()) {
    if (strcasecmp(routeNode_.c_str(), "*LOOKUP") == 0) {
      status = resolveServerUsingLB(nullptr, 0);
    } else if (strcasecmp(routeNode_.c_str(), "*NOVEM") != 0) {
      // Any text other than the two keywords is taken as an address list. "*NOVEM" adds nothing,
      // so without addresses from elsewhere the result is an error.
      RAS1_TRACE(RAS1_FLOW, "Agent request using current route address string: \"%s\".",
                 routeNode_.c_str());
      std::string copy = routeNode_;
      routeAddressList_->AddUsingAddressList(copy.data(), true);
    }
  }
  if (routeAddressList_->count() > 0) return 0;
  // Keeps the more precise error of a failed lookup; the general one is used only when no step
  // reported anything.
  if (status == 0) status = JQX_WarehouseProxyNotRegistered;
  RAS1_TRACE(RAS1_ERROR, "Warehouse proxy not registered");
  return status;
}

// Looks up the export interface under the local name, if there is one, and then under the general
// name. Both are asked, with at most 10 entries each, and the specific one goes first so that its
// addresses are added ahead of the others.
JQXCode JQDataExporterClient::resolveServerUsingLB(const uint8_t* address, uint32_t length) {
  RAS1_DECLARE("QYS");
  uuid__t id{};
  status__t st = 0;
  uuid__decode(kExportInterfaceUuid, &id, &st);
  if (st != 0) return JQX_RPCError;
  std::vector<std::string> annotations;
  if (!localHalvexName_.empty()) annotations.push_back(localHalvexName_.substr(0, 63));
  annotations.push_back("Quendal_Warehouse_Proxy");
  for (const std::string& annotation : annotations) {
    // Zero-filled and given at most 63 characters, so the field always ends in a null byte.
    char field[64] = {};
    std::memcpy(field, annotation.data(), std::min<size_t>(annotation.size(), 63));
    lb__entry_t entries[10] = {};
    uint32_t handle = 0, count = 0;
    st = 0;
    lb__lookup_range(&uuid__nil, &uuid__nil, &id, field, address, length, &handle, 10, &count,
                     entries, &st);
    RAS1_TRACE(RAS1_FLOW, "looking up annotation \"%s\": %lu, %u found\n", field, static_cast<unsigned long>(st), count);
    // A failed lookup does not end the search, since the other name may still be found; the count
    // at the end decides.
    if (st != 0) continue;
    for (uint32_t i = 0; i < count && i < 10; ++i) {
      uint16_t family = 0;
      std::memcpy(&family, entries[i].saddr, sizeof family);
      status__t vst = 0;
      // An entry is used only if its length is non-zero and fits the address field and its family
      // is supported here. This must precede AddressText, which reads the address by that length.
      if (entries[i].saddr_len == 0 || entries[i].saddr_len > sizeof entries[i].saddr ||
          !socket__valid_family(family, &vst))
        continue;
      std::string text = AddressText(entries[i].saddr, entries[i].saddr_len);
      if (!text.empty()) routeAddressList_->AddSocket(text.c_str(), true);
    }
  }
  // Judges the whole list, not just this lookup, so addresses that were there before also make it
  // succeed.
  return routeAddressList_->count() == 0 ? static_cast<JQXCode>(JQX_RPCError) : 0u;
}

// Walks the route addresses until one can be bound, has a notify address of the same family,
// answers a server query and is accepted by SetPrefRouteAddr. Any failure moves on to the next
// address, and status keeps the last error.
uint32_t JQDataExporterClient::bindServer() {
  RAS1_DECLARE("QYS");
  if (!routeAddressList_) {
    RAS1_TRACE(RAS1_ERROR, "routeAddressList object not available. Exit with error\n");
    return JQX_InternalError;
  }
  if (!notifyAddressList_) {
    RAS1_TRACE(RAS1_ERROR, "notifyAddressList object not available. Exit with error\n");
    return JQX_InternalError;
  }
  RAS1_TRACE(RAS1_FLOW, "Found %d entries in routeAddressList.\n",
             static_cast<int>(routeAddressList_->count()));
  // What the caller gets if the list has no entries and the loop never runs.
  JQXCode status = JQX_WarehouseProxyNotRegistered;
  bool connected = false;
  const JQRPCAddress* cursor = nullptr;
  const uint8_t* socket = nullptr;
  uint32_t length = 0, family = 0;
  const char* name = nullptr;
  while (!connected && routeAddressList_->GetNextSocket(&cursor, &socket, &length, &family, &name) == 0) {
    status__t st = 0;
    handle_t h = rpc__bind(&uuid__nil, socket, length, &st);
    if (st != 0 || h == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "rpc__bind failed for route address %s, continuing", name);
      status = Error(JQX_RPCError, "rpc__bind", __LINE__);
      continue;
    }
    RAS1_TRACE(RAS1_FLOW, "New rpc handle bound to %s, handle 0x%p", name, h);
    std::string notify;
    const JQRPCAddress* ncursor = nullptr;
    const uint8_t* nsocket = nullptr;
    uint32_t nlength = 0, nfamily = 0;
    const char* nname = nullptr;
    while (notifyAddressList_->GetNextSocket(&ncursor, &nsocket, &nlength, &nfamily, &nname) == 0) {
      // The proxy has to call back over the same protocol, so the first notify address of the
      // route's family is taken. For a route of family 2 and notify families 10 and 2, that is the
      // second address.
      if (nfamily == family) {
        notify = nname;
        RAS1_TRACE(RAS1_FLOW, "Setting single notify socket to \"%s\" ", nname);
        break;
      }
    }
    if (!notify.empty()) {
      ServerInfo info;
      // Binding alone proves no contact with a server; this query is the first call made on the
      // handle.
      status = queryServerInfo(h, &info);
      if (status == 0) {
        RAS1_TRACE(RAS1_FLOW, "We have a server connection using route %s, notify %s, handle 0x%p",
                   name, notify.c_str(), h);
        connected = true;
        // On success the handle is not freed here, as it now belongs to the stored connection. If
        // the call fails, connected is reset so that the handle is released below.
        status = SetPrefRouteAddr(h, notify, name, std::vector<uint8_t>(socket, socket + length), info);
        if (status != 0) connected = false;
      }
    } else {
      char text[100];
      std::snprintf(text, sizeof text, "Can't match export route & client notify protocols, family %u.",
                    family);
      status = Error(88, text, __LINE__);
      RAS1_TRACE(RAS1_ERROR, "Contents of warehouse proxy route address list:");
      routeAddressList_->PrintList();
      RAS1_TRACE(RAS1_ERROR, "Contents of warehouse proxy notify address list:");
      notifyAddressList_->PrintList();
    }
    // Every bound handle that did not become the connection is freed here, before the next address
    // is tried.
    if (!connected) {
      RAS1_TRACE(RAS1_DETAIL, "Freeing rpc handle 0x%p", h);
      rpc__free_handle(h, &st);
    }
  }
  RAS1_TRACE(RAS1_FLOW, "At Exit, connected=%d, status=%d", connected ? 1 : 0, status);
  return connected ? status : (status != 0 ? status : JQX_WarehouseProxyNotRegistered);
}

// Fills info only when the call and the operation both succeeded; on failure it is left untouched.
// A fault raised by the runtime is caught by PFM1_Run and reported as JQX_RPCError like the other
// failures.
JQXCode JQDataExporterClient::queryServerInfo(handle_t handle, ServerInfo* info) {
  uint16_t level = 0;
  uint32_t i1 = 0, i2 = 0, i3 = 0, status = 0, result = 0;
  std::string text;
  uint32_t fault = PFM1_Run(
      [&] { result = QYS_QueryServerInfo(handle, &level, &i1, &i2, &i3, &text, &status); });
  if (fault != 0 || result != 0) return Error(JQX_RPCError, "RPC Error: QYS_QueryServerInfo", __LINE__);
  if (status != 0) return Error(JQX_RPCError, "RPC Function Error: QYS_QueryServerInfo", __LINE__);
  // The level is read as signed: 0xFFFF becomes -1, which createRouteRequest then rejects as
  // unknown.
  info->level = static_cast<int16_t>(level);
  info->info1 = i1;
  info->info2 = i2;
  info->info3 = i3;
  info->name = text;
  return 0;
}

JQXCode JQDataExporterClient::createRouteRequest() {
  RAS1_DECLARE("QYS");
  // The connection is fetched for the first export of this object and reused by later ones.
  // connected_ is set only after success, so a failed attempt is repeated next time.
  if (!connected_) {
    JQXCode status = GetPrefRouteAddr(*this, &use_, routeNode_);
    if (status != 0) return status;
    connected_ = true;
  } else {
    RAS1_TRACE(RAS1_FLOW,
               "Using existing connection: object 0x%p, id %ld, rpc handle 0x%p, notify \"%s\", "
               "route \"%s\" ",
               static_cast<void*>(this), static_cast<long>(use_.id), use_.handle,
               use_.notify.c_str(), use_.route.c_str());
  }
  notifyAddress_ = use_.notify;
  // Picks the request layout by the server's level: 610 and anything above use k610, exactly 101
  // uses k101, and a level such as 300 ends the export before a request is sent.
  if (use_.info.level >= 610) return createRequest(PropertyVersion::k610);
  if (use_.info.level == 101) return createRequest(PropertyVersion::k101);
  char text[100];
  std::snprintf(text, sizeof text, "Unknown warehouse server level <%d> found. Aborting request.",
                use_.info.level);
  return Error(JQX_InternalError, text, __LINE__);
}

JQXCode JQDataExporterClient::checkNameCompat() {
  RAS1_DECLARE("QYS");
  std::string current, converted;
  JQXCode status = schema_->checkDownLevelServer(&current, &converted);
  // Only 92 asks for a rename. Any other value goes straight back, so 0 lets the export proceed
  // with its present name and an error stops it.
  if (status != 92) return status;
  if (converted.empty()) {
    RAS1_TRACE(RAS1_ERROR, "Error: Empty object name from checkDownLevelServer(), curr name=\"%s\".",
               current.c_str());
    RAS1_TRACE(RAS1_ERROR, "Export can't proceed without converted object name.");
    return JQX_InternalError;
  }
  // Exporter and source are renamed together, so that both go on with the same object name.
  setObjectName(converted.c_str());
  if (source_) source_->setObjectName(converted.c_str());
  return 0;
}

// Runs one call on the shared connection and folds its three outcomes into one code: a raised
// fault, a non-zero result, or a status from the operation. UseConnection and DropConnection must
// stay paired; only a failed UseConnection may return early, because nothing was acquired then.
JQXCode JQDataExporterClient::CallProxy(const char* name,
                                        const std::function<uint32_t(uint32_t*)>& call) {
  RAS1_DECLARE("QYS");
  if (JQXCode status = UseConnection(use_.id)) {
    RAS1_TRACE(RAS1_ERROR, "UseConnection id %ld returned status %d", static_cast<long>(use_.id), status);
    return status;
  }
  uint32_t result = 0, status = 0;
  uint32_t fault = PFM1_Run([&] { result = call(&status); });
  JQXCode outcome = 0;
  char text[120];
  if (fault != 0 || result != 0) {
    // A fault or bad result puts the connection itself in doubt, so it is invalidated. A non-zero
    // operation status means that the proxy did answer, and the connection is kept.
    InvalidatePrefRouteAddr(use_.id);
    std::snprintf(text, sizeof text, "RPC Error: %s, status 0x%08X", name, fault ? fault : result);
    outcome = Error(JQX_RPCError, text, __LINE__);
  } else if (status != 0) {
    std::snprintf(text, sizeof text, "RPC Function Error: %s, status %u", name, status);
    outcome = Error(JQX_RPCError, text, __LINE__);
  }
  // Runs after failures too, and after the invalidation, which still needs the id in use.
  DropConnection(use_.id);
  return outcome;
}

JQXCode JQDataExporterClient::createRequest(PropertyVersion version) {
  RAS1_DECLARE("QYS");
  bool v610 = version == PropertyVersion::k610;
  RAS1_TRACE(RAS1_FLOW, v610 ? "Setting up version V610 interface" : "Setting up version V101 interface");
  // A new handle for each request, so a late post for an earlier export of this object does not
  // match this one.
  clientHandle_ = DrawClientHandle();
  if (!v610) {
    // Must come before the strings are gathered, because it may replace the object name that goes
    // into the request.
    if (JQXCode status = checkNameCompat()) return status;
  }
  CreateRequest request;
  request.version = version;
  request.clientHandle = clientHandle_;
  request.type = static_cast<uint16_t>(type_);
  request.format = static_cast<uint16_t>(format_);
  request.numColumns = static_cast<uint16_t>(schema_->getExportedColumnCount());
  request.rowSize = static_cast<uint16_t>(schema_->getOutputRowLength());
  // The order of the strings is their meaning on the wire. k610 carries 14 of them: these five,
  // the table and eight targets. k101 has no table entry and so carries 13.
  request.strings = {originnode_, notifyAddress_, "", v610 ? appl_ : "", object_};
  if (v610) request.strings.push_back(table_);
  std::vector<std::string> targets;
  if (JQXCode status = buildRouteParameters(&targets)) return status;
  // Pads or cuts to exactly eight, whatever an override of buildRouteParameters delivers.
  targets.resize(8);
  request.strings.insert(request.strings.end(), targets.begin(), targets.end());
  for (JQExporterColumn* column : schema_->columns()) {
    if (!column->exported()) continue;
    Property p;
    p.dataType = static_cast<uint16_t>(column->dsType);
    p.dataLength = static_cast<uint16_t>(column->dataLength);
    p.scale = static_cast<uint16_t>(column->scale);
    p.precision = static_cast<uint16_t>(column->precision);
    // Names are cut to 64 and 10 characters before they are sent.
    p.propertyName = column->propertyName.substr(0, 64);
    p.columnName = column->columnName.substr(0, 10);
    request.properties.push_back(p);
  }
  // Replaces the count set above with the number of properties actually loaded, so that the count
  // and the list in the request agree.
  request.numColumns = static_cast<uint16_t>(request.properties.size());
  RAS1_TRACE(RAS1_FLOW, "loaded property list, count is %d", static_cast<int>(request.properties.size()));
  if (ClientShutdownStarted()) {
    RAS1_TRACE(RAS1_ERROR, "Shutdown detected.");
    return QYS_STATUS_SHUTDOWN;
  }
  // The lambda may capture locals by reference because CallProxy runs it before returning. The
  // requestHandle_ it obtains is what the send and destroy calls use later.
  return CallProxy(v610 ? "QYS_CreateExportRequest_V610" : "QYS_CreateExportRequest_V101",
                   [&](uint32_t* status) {
                     return QYS_CreateExportRequest(use_.handle, request, &requestHandle_, status);
                   });
}

// Sends all full buffers as they fill, then one final buffer, and waits for the proxy to post the
// outcome. Success of the calls only means that the data was taken over; the posted status becomes
// the result of the export.
JQXCode JQDataExporterClient::routeData() {
  RAS1_DECLARE("QYS");
  const bool dumpRows = TheGlobalParms && TheGlobalParms->needDumpData(object_.c_str());
  if (dumpRows || (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)) {
    RAS1_TRACE(RAS1_DETAIL, "Export for object %s (table %s appl %s)\n", object_.c_str(),
               table_.c_str(), appl_.c_str());
    schema_->PrintSelf(true);
  }
  JQXCode status = source_->openSource();
  bool endOfData = false;
  // 89 means that the source has no data. It is handled as an immediate end of data, and
  // closeSource is not called for it.
  if (status == 89) {
    endOfData = true;
    status = JQX_EndOfData;
  } else if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "openSource returned error %d, application %s, object %s. Unable to continue!",
               status, appl_.c_str(), object_.c_str());
    return status;
  }
  // Tracks whether closeSource is still due, so that each path calls it once at most.
  bool open = !endOfData;
  const uint32_t rowSize = static_cast<uint32_t>(schema_->getOutputRowLength());
  // Rows are converted straight into the body of the call that carries them.
  SendDataPacket packet(use_.handle, kRowBufferSize);
  if (packet.rows() == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate %ld bytes, object %s!",
               static_cast<long>(kRowBufferSize), object_.c_str());
    if (open) source_->closeSource();
    return Error(JQX_NoMemory, "Unable to Allocate Storage", __LINE__);
  }
  uint8_t* buffer = packet.rows();
  std::memset(buffer, 0, kRowBufferSize);
  // At least 1, since routeExportRequest has checked the row length. The remainder of the buffer
  // is unused: 1000 bytes with rows of 300 would take 3 rows.
  const uint32_t rowsPerBuffer = kRowBufferSize / rowSize;
  RAS1_TRACE(RAS1_FLOW, "Rowsize = %d, Rows per buffer = %d", rowSize, rowsPerBuffer);
  uint32_t count = 0;
  while (!endOfData) {
    status = source_->fetch();
    if (status != 0) break;
    JQXCode keep = source_->filterRecord();
    // Three answers: 0 keeps the row, JQX_EndOfData ends the export early as if the source had run
    // out, and anything else skips this row only.
    if (keep == JQX_EndOfData) {
      status = JQX_EndOfData;
      break;
    }
    if (keep != 0) continue;
    if (dumpRows) source_->dumpFetchBuffer();
    // A row that can't be converted does not advance count, so the next one overwrites its slot
    // and no gap is sent.
    if (schema_->transferRowTo(buffer + count * rowSize) != 0) continue;
    // With 10 rows per buffer, 25 rows go out as 10, 10 and a final 5. With 20 rows the final
    // buffer carries none, but it is still sent because its flag is what ends the data.
    if (++count == rowsPerBuffer) {
      status = routeDataBuffer(packet, count * rowSize, count, false);
      count = 0;
      if (status != 0) break;
    }
  }
  if (source_->getCorruptedRows() > 0)
    RAS1_TRACE(RAS1_ERROR, "Found %u rows corrupted data for %s. Rows were ignored.",
               static_cast<unsigned>(source_->getCorruptedRows()), object_.c_str());
  rowsExported_ = source_->getRowsFetched() - source_->getRowsSkipped();
  // JQX_EndOfData is the normal way out of the loop. Any other status is an error, for which no
  // final buffer is sent and no post awaited.
  if (status == JQX_EndOfData) {
    status = 0;
    if (rowsExported_ <= 0) {
      status = QYS_STATUS_NO_ROWS;
    } else {
      // Posts are taken from the moment the final buffer may reach the proxy.
      {
        WaitingExports& waiting = Waiting();
        std::lock_guard<std::mutex> hold(waiting.mutex);
        // Entered before the send, not after it: the proxy may post before the call has even
        // returned, and such a post would find no export.
        waiting.byHandle[clientHandle_] = this;
      }
      status = routeDataBuffer(packet, count * rowSize, count, true);
      if (status == 0) {
        // The source is closed before the wait, so that it is not held open for up to the whole
        // status time-out.
        if (open) source_->closeSource();
        open = false;
        Clock& clock = TheClock();
        int64_t deadline = clock.Now() + statusTimeout_;
        std::unique_lock<std::mutex> guard(eventMutex_);
        // A post that came before this point has already set posted_, so the wait returns at once
        // instead of missing it.
        bool arrived = clock.WaitUntil(guard, eventCondition_, deadline, [this] { return posted_; });
        uint32_t code = postedStatus_;
        // Cleared under the mutex so that a further export by this object waits for a post of its
        // own.
        posted_ = false;
        guard.unlock();
        RAS1_TRACE(RAS1_FLOW, "VEM_TimedWaitForEvent exited for 0x%.08X, code %ld, waitStatus %d",
                   clientHandle_, static_cast<long>(code), arrived ? 0 : 11);
        // No post within the time-out counts as a dead server, although the data was sent.
        if (!arrived) {
          RAS1_TRACE(RAS1_ERROR, "No Response from Export Server for object <%s>", object_.c_str());
          status = JQX_ServerDied;
        } else {
          RAS1_TRACE(RAS1_FLOW, "Export Status %ld Received from Server for object  <%s>",
                     static_cast<long>(code), object_.c_str());
          status = code;
        }
      }
      WaitingExports& waiting = Waiting();
      // Taken only after eventMutex_ has been released. DeliverPostStatus locks the table first
      // and then eventMutex_, so holding both here in the opposite order could deadlock.
      std::lock_guard<std::mutex> hold(waiting.mutex);
      waiting.byHandle.erase(clientHandle_);
    }
  }
  if (open) source_->closeSource();
  return status;
}

// Expects length to be rows times the row size, with the rows already in the packet. The same
// packet serves all buffers of the export, so the call must be over before new rows are written to
// it.
JQXCode JQDataExporterClient::routeDataBuffer(SendDataPacket& packet, uint32_t length,
                                              uint32_t rows, bool isLast) {
  RAS1_DECLARE("QYS");
  // Checked before every buffer, so a long export stops at the next one after a shutdown begins.
  if (ClientShutdownStarted()) {
    RAS1_TRACE(RAS1_ERROR, "Shutdown detected.");
    return QYS_STATUS_SHUTDOWN;
  }
  SendBuffer send;
  send.flags = isLast ? kFinalBuffer : 0;
  send.requestHandle = requestHandle_;
  send.rows = rows;
  send.data = packet.rows();
  send.length = length;
  return CallProxy("QYS_SendData", [&](uint32_t* status) {
    return QYS_SendData(use_.handle, packet, send, status);
  });
}

// Does not look at the shutdown flag, unlike the create and send calls, so that the proxy can
// still release the request during a shutdown.
JQXCode JQDataExporterClient::destroyRouteRequest() {
  return CallProxy("QYS_DestroyExportRequest", [&](uint32_t* status) {
    return QYS_DestroyExportRequest(use_.handle, requestHandle_, status);
  });
}

// Called from another thread than the export's, by DeliverPostStatus or by Shutdown. The status is
// written before posted_ and both under eventMutex_, so the waiter sees them together.
JQXCode JQDataExporterClient::postRouteStatus(uint32_t status) {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_FLOW, "Posted route status for 0x%.08X to %d", clientHandle_, status);
  {
    std::lock_guard<std::mutex> guard(eventMutex_);
    postedStatus_ = status;
    posted_ = true;
  }
  // Notifying after the unlock touches the object once more. That holds because both callers keep
  // a lock that the destructor must take first: the table's or the list's.
  eventCondition_.notify_all();
  return 0;
}

// Runs with the list's mutex held, so nothing called from here may create or destroy an export
// client. An export that is not waiting yet finds the post when it starts to wait.
void JQDataExporterClient::Shutdown() {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_FLOW, "Notifying export object 0x%p of shutdown", static_cast<void*>(this));
  postRouteStatus(QYS_STATUS_SHUTDOWN);
}

// Delivers a post only if its handle belongs to a waiting export and it comes from the host that
// export is connected to. Otherwise it is logged and dropped, and the export goes on waiting.
void DeliverPostStatus(const uint8_t* callerAddress, uint32_t callerLength,
                       const PostStatusRequest& post) {
  RAS1_DECLARE("QYS");
  WaitingExports& waiting = Waiting();
  // Held to the end of the delivery, so the client can't leave the table or be destroyed
  // meanwhile. The handlers called below must therefore not take this mutex themselves.
  std::lock_guard<std::mutex> hold(waiting.mutex);
  auto it = waiting.byHandle.find(post.clientHandle);
  if (it == waiting.byHandle.end()) {
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Unable to resolve clientRequestHandle %d", post.clientHandle);
    return;
  }
  JQDataExporterClient* client = it->second;
  std::vector<uint8_t> caller = HostOf(callerAddress, callerLength);
  const std::vector<uint8_t>& route = client->routeSocket();
  std::vector<uint8_t> proxy = HostOf(route.data(), static_cast<uint32_t>(route.size()));
  // Only hosts are compared, as HostOf leaves out the port: the proxy may post from a different
  // port than the one it listens on.
  if (caller.empty() || caller != proxy) {
    std::string text = callerLength ? AddressText(callerAddress, callerLength) : std::string();
    RAS1_Printf(&RAS1__EPB_, __LINE__,
                "Status post for clientRequestHandle %u from %s ignored: not the export's proxy",
                post.clientHandle, text.c_str());
    return;
  }
  // Kind 0 is the export's outcome and wakes it. Any other kind is server information, which does
  // not end the wait.
  if (post.kind == 0)
    client->postRouteStatus(post.status);
  else
    client->postServerInfo(post.kind, post.value3, post.value4, post.value5, post.status,
                           post.value7, post.value8, post.text);
}

}  // namespace qyslink
